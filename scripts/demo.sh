#!/usr/bin/env bash
# The README's demo: installs what is missing, builds the updater and the database client,
# lays out a small old installation in demo/ (or $DEMO_DIR), runs `update 9800` on it as a
# release would, and shows what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
demo=${DEMO_DIR:-$root/demo}

"$root/scripts/install_deps.sh"
(cd "$root" && cmake --preset default -B "$build" >/dev/null)
cmake --build "$build" --target update dbsql -j "${JOBS:-$(nproc)}" >/dev/null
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

"$dbsql" --create "$app/order.dba" <<'SQL'
CREATE TABLE report (id varchar(20) primary key, name varchar(50), code varchar(10), numbo varchar(10), gname varchar(10), group varchar(20), sort int)
INSERT INTO report (id, name, code, numbo, gname, group, sort) VALUES ('pddymdd0', '拼多多圆通', 'YTO', 'PD', '圆通', '普通', 10)
INSERT INTO report (id, name, code, numbo, gname, group, sort) VALUES ('ky0', '跨越', 'KYE', NULL, '跨越', '普通', 11)
INSERT INTO report (id, name, code, numbo, gname, group, sort) VALUES ('ht-1', '百世一联', 'HT', 'PD', '百世', '普通', 12)
INSERT INTO report (id, name, code, numbo, gname, group, sort) VALUES ('sure0', '速尔', 'SURE', NULL, '速尔', '普通', 14)
CREATE TABLE userid (id varchar(20) primary key, name varchar(50))
INSERT INTO userid (id, name) VALUES ('u1', '张三')
CREATE TABLE tuser (用户名 varchar(50), 密码 varchar(50), type varchar(10), sess varchar(100), pv int)
INSERT INTO tuser (用户名, 密码, type, sess, pv) VALUES ('shop1', 'secret', NULL, 'token1', 0)
CREATE TABLE shou (编号 autoincrement(1,1) primary key, 订单号 varchar(50), 快递单号 varchar(50), 固话 varchar(20), 商家编码 varchar(20), 品名 varchar(100), 规格 varchar(100), 店铺 varchar(50), printime datetime, outb int, creatime varchar(20))
INSERT INTO shou (编号, 订单号, 快递单号, 店铺, printime, outb, creatime) VALUES (1, 'A001', 'YT100', '小店', '2012-03-04 05:06:07', 2, '2012-03-01 00:00:00')
CREATE TABLE code (代码 varchar(20), 省份 varchar(20), 城市 varchar(20), 地区 varchar(20), 邮编 varchar(6), 更新日期 datetime)
INSERT INTO code VALUES ('110101', '北京', '北京', '东城区', '100010', '2010-01-01')
INSERT INTO code VALUES ('210101', '辽宁省', '沈阳', '和平区', '110001', '2010-01-01')
INSERT INTO code VALUES ('210101', '辽宁省', '沈阳', '和平区', '110001', '2010-01-01')
SQL

DBSQL_PASSWORD="$password" "$dbsql" --create "$app/backup.dba" <<'SQL'
CREATE TABLE shou (编号 autoincrement(1,1) primary key, 订单号 varchar(50), 快递单号 varchar(50), 固话 varchar(20), 商家编码 varchar(20), 品名 varchar(100), 规格 varchar(100), 店铺 varchar(50), printime datetime, outb int, creatime varchar(20))
INSERT INTO shou (编号, 订单号, 快递单号, 店铺, printime, outb, creatime) VALUES (1001, 'B001', 'YT001', '小店', '2015-03-02 08:15:00', 1, '2015-03-02 08:15:00')
INSERT INTO shou (编号, 订单号, 快递单号, 店铺, printime, outb, creatime) VALUES (1002, 'B002', 'YT002', '小店', '2009-05-05 12:00:00', 2, '2009-05-01 10:00:00')
CREATE TABLE jxc_citem (id autoincrement(1,1) primary key, name varchar(50), type int)
INSERT INTO jxc_citem (name, type) VALUES ('茶杯', 1)
CREATE TABLE sheng (省 varchar(50))
INSERT INTO sheng (省) VALUES ('北京市')
INSERT INTO sheng (省) VALUES ('内蒙古')
SQL

"$dbsql" --create "$app/report.dbn" <<'SQL'
CREATE TABLE report (id varchar(20) primary key, name varchar(50), code varchar(20), numbo varchar(10), gname varchar(16), group varchar(20), sort int, typtext3 varchar(50), did varchar(32), cmid varchar(32), zjid tinyint, pturl varchar(128), wpid varchar(32))
INSERT INTO report (id, name, code, numbo, gname, group, sort) VALUES ('srky0', '速尔快运', 'SRKY', NULL, '速尔', '普通', 1500)
INSERT INTO report (id, name, code, numbo, gname, group, sort) VALUES ('jtht0', '极兔快递', 'JTSD', NULL, '极兔(百世)', '普通', 1600)
SQL

"$dbsql" --create "$app/code.dbn" <<'SQL'
CREATE TABLE code (代码 varchar(20), 省份 varchar(20), 城市 varchar(20), 地区 varchar(20), 邮编 varchar(6), 更新日期 datetime)
INSERT INTO code VALUES ('110101', '北京市', '北京', '东城区', '100010', '2014-12-29')
INSERT INTO code VALUES ('130102', '河北省', '石家庄', '长安区', '050000', '2016-05-01')
SQL

# Settings files as the application keeps them: code page 936, CRLF line ends.
ini() { sed 's/$/\r/' | iconv -f UTF-8 -t CP936 >"$1"; }
ini "$app/notice.ini" <<'INI'
[news]
item=100
[login]
update=0
INI
ini "$app/noticet.ini" <<'INI'
[news]
item=120
[login]
update=0
INI
ini "$app/vsxut.dba" <<'INI'
[secm]
count=2
item0=包含-全国
item1=自定义
[grid]
col9=1
col10=2
col24=5
col25=6
[sec]
count=2
item0=顺丰
item1=圆通电子
INI
ini "$demo/config/Vandrel/international.ini" <<'INI'
[International]
sShortDate=yyyy/M/d dddd
INI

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
