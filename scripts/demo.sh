#!/usr/bin/env bash
# The README's demo: installs what is missing, builds the updater and the database client,
# lays out a small old installation in demo/ (or $DEMO_DIR), runs `update 9800` on it as a
# release would, and shows what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
demo=${DEMO_DIR:-$root/demo}

"$root/scripts/install_deps.sh" build
(cd "$root" && cmake --preset default -B "$build" >/dev/null)
cmake --build "$build" --target update dbsql -j 2 >/dev/null
dbsql=$build/bin/dbsql

# The demo directory is replaced on every run, but only when this script made it.
if [ -e "$demo" ]; then
  if [ ! -f "$demo/.vandrel-demo" ]; then
    echo "demo: $demo exists and was not made by this script; set DEMO_DIR" >&2
    exit 1
  fi
  rm -rf "$demo"
fi
mkdir -p "$demo/app" "$demo/config/Vandrel"
touch "$demo/.vandrel-demo"
app=$demo/app
cp "$build/bin/update" "$app/update"

# backup.dba is made with the password the updater will use: the environment variable
# when set, else the build's default.
password=${VANDREL_BACKUP_PASSWORD:-$(sed -n 's/^VANDREL_BACKUP_PASSWORD:STRING=//p' \
  "$build/CMakeCache.txt")}

# The old installation is the one the tests use (tests/fixtures/full_run): its databases
# made by dbsql from their scripts, one statement a line, and its settings files written
# in code page 936 with CRLF line ends, as the application keeps them.
fixture=$root/tests/fixtures/full_run
statements() { grep -v -e '^--' -e '^[[:space:]]*$' "$1" | sed 's/;[[:space:]]*$//'; }
statements "$fixture/order.dba.sql" | "$dbsql" --create "$app/order.dba"
statements "$fixture/backup.dba.sql" | DBSQL_PASSWORD="$password" "$dbsql" --create "$app/backup.dba"
statements "$fixture/report.dbn.sql" | "$dbsql" --create "$app/report.dbn"
statements "$fixture/code.dbn.sql" | "$dbsql" --create "$app/code.dbn"
ini() { sed 's/$/\r/' "$1" | iconv -f UTF-8 -t CP936 >"$2"; }
for f in notice.ini noticet.ini vsxut.dba; do
  ini "$fixture/files/$f" "$app/$f"
done
ini "$fixture/files/international.ini" "$demo/config/Vandrel/international.ini"

# The main application: the running old one, and the delivered new one that records its
# start. print.dll is the library it needs beside it.
standin() {
  printf '#!/bin/sh\necho "%s started with [$*] in $(pwd)" >>"%s"\n' "$2" "$demo/started.txt" >"$1"
  chmod +x "$1"
}
standin "$app/vandex.exe" "old vandex"
standin "$app/vandex.dll" "new vandex"
echo print >"$app/print.dll"

snapshot() {
  local out=$1
  {
    echo "files: $(cd "$app" && ls | tr '\n' ' ')"
    for table in report shou; do
      echo "order.dba $table columns:"
      "$dbsql" --columns "$table" "$app/order.dba" | sed 's/^/  /'
    done
    echo "order.dba tables itemp, itemlt, sendn:"
    for table in itemp itemlt sendn; do
      if "$dbsql" "$app/order.dba" "select count(*) from $table" >/dev/null 2>&1; then
        echo "  $table present"
      else
        echo "  $table absent"
      fi
    done
    echo "order.dba template ids:"
    "$dbsql" "$app/order.dba" "select id from report order by id" | sed 's/^/  /' 
    echo "order.dba orders:"
    "$dbsql" "$app/order.dba" "select 订单号 from shou order by 订单号" | sed 's/^/  /'
    echo "backup.dba shou columns:"
    DBSQL_PASSWORD="$password" "$dbsql" --columns shou "$app/backup.dba" | sed 's/^/  /'
    echo "backup.dba orders:"
    DBSQL_PASSWORD="$password" "$dbsql" "$app/backup.dba" "select 订单号 from shou order by 订单号" |
      sed 's/^/  /'
    for f in notice.ini vsxut.dba; do
      echo "$f:"
      iconv -f CP936 -t UTF-8 "$app/$f" | tr -d '\r' | sed 's/^/  /'
    done
    echo "user's short date format:"
    iconv -f CP936 -t UTF-8 "$demo/config/Vandrel/international.ini" | tr -d '\r' | sed 's/^/  /'
  } >"$out" 2>&1
}

snapshot "$demo/before.txt"
echo "== running: update 9800 in $app"
start=$(date +%s%N)
(cd "$app" && XDG_CONFIG_HOME="$demo/config" ./update 9800)
end=$(date +%s%N)
echo "== the updater ended after $(((end - start) / 1000000)) ms"
for _ in $(seq 50); do [ -s "$demo/started.txt" ] && break; sleep 0.1; done
snapshot "$demo/after.txt"

echo "== what changed (before -> after)"
diff -u "$demo/before.txt" "$demo/after.txt" | tail -n +3 || true
echo "== the main application's record of its start"
cat "$demo/started.txt" 2>/dev/null || echo "(not started)"
echo "== the demo installation is in $demo"
