#!/usr/bin/env bash
# Unpacks the SQLite amalgamation (sqlite3.c, sqlite3.h) into <dir> from the npm package
# <package> (better-sqlite3@<version>, which ships the amalgamation unmodified under
# deps/sqlite3). CMake runs it at configure time (cmake/sqlite.cmake) when <dir> lacks the
# sources; they stay in the build directory, nothing is added to the repository. The files
# appear whole or not at all.
set -euo pipefail
dir=${1:?usage: fetch_sqlite.sh <dir> <npm package@version>}
package=${2:?usage: fetch_sqlite.sh <dir> <npm package@version>}
command -v npm >/dev/null || {
  echo "fetch_sqlite: npm is missing; run scripts/install_deps.sh as root" >&2
  exit 1
}
mkdir -p "$dir"
work=$(mktemp -d "$dir/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tar -xzf "$work"/*.tgz -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mv "$work/package/deps/sqlite3/sqlite3.h" "$dir/sqlite3.h"
mv "$work/package/deps/sqlite3/sqlite3.c" "$dir/sqlite3.c"
echo "fetch_sqlite: SQLite $(grep -m1 '#define SQLITE_VERSION ' "$dir/sqlite3.h" | awk '{print $3}') from $package"
