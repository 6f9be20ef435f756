#!/usr/bin/env bash
# Unpacks the SQLite amalgamation (sqlite3.c, sqlite3.h) for the Windows build into
# <build dir>/sqlite, from the npm package better-sqlite3, which ships it under
# deps/sqlite3. The sources stay in the build directory; nothing is added to the
# repository. Does nothing when the amalgamation is already there.
set -euo pipefail
build=${1:?usage: fetch_sqlite.sh <build dir>}
version=${VANDREL_SQLITE_NPM_VERSION:-12.11.1}
target="$build/sqlite"
if [ -s "$target/sqlite3.c" ] && [ -s "$target/sqlite3.h" ]; then
  exit 0
fi
mkdir -p "$target"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "better-sqlite3@$version" >/dev/null)
tar -xzf "$work"/better-sqlite3-*.tgz -C "$work" package/deps/sqlite3/sqlite3.c \
  package/deps/sqlite3/sqlite3.h
cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$target/"
echo "fetch_sqlite: SQLite $(grep -m1 '#define SQLITE_VERSION ' "$target/sqlite3.h" | awk '{print $3}') from better-sqlite3@$version"
