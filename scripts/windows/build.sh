#!/usr/bin/env bash
# Cross-builds the 32-bit Windows program with mingw-w64 into build-win/ (or
# $WIN_BUILD_DIR): update.exe, the stand-in vandex.exe and windows_tests.exe, in bin/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${WIN_BUILD_DIR:-$root/build-win}
jobs=${JOBS:-$(nproc)}
"$root/scripts/windows/fetch_sqlite.sh" "$build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target update vandex $(
  grep -q windows_tests "$build/Makefile" 2>/dev/null && echo windows_tests)
