#!/usr/bin/env bash
# Cross-builds the 32-bit Windows program with mingw-w64 into build-win/ (or
# $WIN_BUILD_DIR) with the "windows" preset of CMakePresets.json: update.exe, its test
# build update_test_build.exe (timers from VANDREL_TIMER_INTERVAL_MS), the stand-in
# vandex.exe and windows_tests.exe, in bin/. Arguments go to the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${WIN_BUILD_DIR:-$root/build-win}")
jobs=${JOBS:-$(nproc)}
"$root/scripts/windows/fetch_sqlite.sh" "$build"
cd "$root"
cmake --preset windows -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target update update_test_build vandex $(
  grep -q windows_tests "$build/Makefile" 2>/dev/null && echo windows_tests)
