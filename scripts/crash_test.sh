#!/usr/bin/env bash
# The crash test (tests/crash/crash_test.cc says what it does): builds what it needs in
# build/ and runs the "crash" test preset. Its kill mode on the Windows program under wine
# (CrashTest.KilledUnderWine*) needs the Windows build and a wine session, and is skipped
# here: scripts/windows/test.sh runs it. The environment steers it:
#   VANDREL_CRASH_POINTS    kill points per system call (default: every call; 8 for a quick
#                           look)
#   VANDREL_POWER_STATES    power-loss states per installation besides those always run
#                           (default 150; "all" runs every state)
#   VANDREL_CRASH_KEEP_DIR  where the last failing point of each installation and mode is
#                           kept (default: build/crash-failed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh build crash
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target crash_tests
ctest --preset crash
