#!/usr/bin/env bash
# Cross-builds the 32-bit Windows program with mingw-w64, the "windows" preset of
# CMakePresets.json, into build-win/: update.exe, its test build update_test_build.exe
# (timers from VANDREL_TIMER_INTERVAL_MS), the stand-in vandex.exe and windows_tests.exe, in
# bin/. Arguments go to the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/install_deps.sh windows
cmake --preset windows "$@" >/dev/null
cmake --build --preset windows
