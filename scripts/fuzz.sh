#!/usr/bin/env bash
# Fuzzes the engine's statement front end, the INI reader, the courier list step on a whole
# vsxut.dba and the connection strings for a short while each, with
# clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (tests/fuzz/*.cc).
# Installs clang and its runtime libraries when missing (Debian, as root). Builds into
# $BUILD_DIR/fuzz (default build/fuzz); FUZZ_SECONDS (default 30) is each target's run.
# A finding ends the script with a failure and leaves the input that caused it there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${BUILD_DIR:-$root/build}/fuzz
seconds=${FUZZ_SECONDS:-30}

fuzzer_runtime() {
  local clang_dir
  clang_dir=$(clang -print-resource-dir 2>/dev/null) || return 1
  ls "$clang_dir"/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}

. "$root/scripts/lib/install.sh"
if ! command -v clang++ >/dev/null || ! fuzzer_runtime; then
  install_packages fuzz clang
  version=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)
  apt-get install -y -qq --no-install-recommends "libclang-rt-$version-dev" ||
    apt-get install -y -qq --no-install-recommends "libclang-common-$version-dev"
fi
"$root/scripts/install_deps.sh"

mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$root" $(pkg-config --cflags sqlite3))
clang++ "${flags[@]}" -o "$out/statement_fuzz" "$root/tests/fuzz/statement_fuzz.cc" \
  "$root"/engine/*.cc $(pkg-config --libs sqlite3) -lcrypto
ini_sources=("$root/platform/ini_file.cc" "$root/platform/text.cc" "$root/platform/trace.cc"
  "$root/platform/posix/trace_posix.cc" "$root/platform/posix/system_calls.cc"
  "$root/platform/posix/confinement_posix.cc")
clang++ "${flags[@]}" -o "$out/ini_fuzz" "$root/tests/fuzz/ini_fuzz.cc" "${ini_sources[@]}"
clang++ "${flags[@]}" -o "$out/courier_fuzz" "$root/tests/fuzz/courier_fuzz.cc" \
  "$root/settings/courier_list.cc" "${ini_sources[@]}"
clang++ "${flags[@]}" -o "$out/connection_fuzz" "$root/tests/fuzz/connection_fuzz.cc" \
  "$root"/engine/*.cc "$root"/platform/*.cc "$root"/platform/posix/*.cc \
  "$root"/platform/ado/*.cc "$root/upgrade/runner.cc" "$root/upgrade/run_trace.cc" \
  "$root/upgrade/external_db.cc" \
  $(pkg-config --libs sqlite3) -lcrypto

# Seeds: statements of the kinds the run issues, and INI texts with a section, key and
# value in front (separated by zero bytes).
mkdir -p "$out/statement_corpus" "$out/ini_corpus" "$out/courier_corpus" "$out/connection_corpus"
i=0
for s in "select 编号, 订单号 from shou where n > 0 and not (b = true) order by 订单号 desc" \
         "update shou set m = lcase(订单号) + mid(m, 2, 3) where d < :star or format(d,'yyyy-MM-dd HH:mm:ss') = m" \
         "insert into shou (订单号, n) values ('x', -1)" \
         "select 订单号 from shou group by 订单号 having count(订单号)>1" \
         "alter table shou alter column 订单号 varchar(20)" \
         "alter table shou add column cp logical default true" \
         "create table t (id autoincrement(1,1) primary key, a varchar(16) not null default 'x')" \
         "delete from shou where 订单号 like 'A%' and m is not null" \
         "insert into shou in 'o.dba' select * from shou where (d<:star) and 编号 not in (select 编号 from t where a=:k)"; do
  printf '%s' "$s" > "$out/statement_corpus/seed$i"
  i=$((i + 1))
done
printf 'news\0item\0731\0[news]\r\nitem=0x2DB\r\n[login]\r\nupdate=0\r\n' > "$out/ini_corpus/seed0"
printf 'grid\0col24\0-5\0; comment\n[Grid]\ncol9 = 2\ncol24=$FF\n[grid]\ncol24=1\n' > "$out/ini_corpus/seed1"
printf '[sec]\r\ncount=3\r\nitem0=a\r\nitem1=b\xB5\xE7\xD7\xD3\r\nitem2=c\r\n' > "$out/courier_corpus/seed0"
printf '[sec]\r\ncount=2147483647\r\nitem0=\xB5\xE7\xD7\xD3\r\n' > "$out/courier_corpus/seed1"
printf '/srv/shop;one/\0backup.dba\0 s3;\x27c"t \0Provider=Microsoft.Jet.OLEDB.4.0;Data Source="a;b";Jet OLEDB:Database Password=\x27x\x27\x27y\x27' > "$out/connection_corpus/seed0"

cd "$out"
for target in statement_fuzz ini_fuzz courier_fuzz connection_fuzz; do
  corpus=${target%_fuzz}_corpus
  echo "fuzz: $target for ${seconds}s"
  "./$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus" 2>"$target.log" || {
    tail -n 40 "$target.log" >&2
    echo "fuzz: $target found a fault; the input is in $out" >&2
    exit 1
  }
  grep -E '^#[0-9]+.*DONE' "$target.log" || tail -n 2 "$target.log"
done
