#!/usr/bin/env bash
# The crash test, on two installations (order tables with the counter key and without it):
# the built updater is killed (strace, SIGKILL at the entry of each system call that
# changes files), refused the disk (ENOSPC from a write on), or cut off by a power loss (a
# whole run recorded with the data of every write and replayed, at every sync, rename and
# deletion, into the states a power cut allows: unsynced data and names dropped, kept or
# torn), then run again to completion; the end state must equal an uninterrupted run's,
# every order exactly once (a multiset of whole rows), both databases passing SQLite's
# integrity check. Installs strace when missing (as root), builds the test program when
# the build directory lacks it, and prints per installation and mode the points or states
# run, converged, and orders lost and doubled. The kill mode on the Windows program under
# wine (CrashTest.KilledUnderWine*) needs a wine session and the Windows build, and is
# skipped here: scripts/windows/test.sh runs it.
#   VANDREL_CRASH_POINTS    kill points per system call (default: every call; 8 for a quick
#                           look)
#   VANDREL_POWER_STATES    power-loss states per installation besides those always run
#                           (after a rename, a folder's fsync, a sync or deletion of a
#                           settings file, and at the end of the run), spread evenly over
#                           the others (default 150; "all" runs every state)
#   VANDREL_CRASH_KEEP_DIR  where the last failing point of each installation and mode is
#                           kept (default: $BUILD_DIR/crash-failed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
. "$root/scripts/lib/install.sh"
command -v strace >/dev/null || install_packages crash_test strace
if [ ! -x "$build/bin/crash_tests" ] || [ ! -x "$build/bin/update_test_build" ]; then
  cmake --build "$build" --target crash_tests update_test_build -j "${JOBS:-2}"
fi
VANDREL_BIN_DIR="$build/bin" VANDREL_SOURCE_DIR="$root" \
  VANDREL_CRASH_POINTS="${VANDREL_CRASH_POINTS:-100000}" \
  VANDREL_POWER_STATES="${VANDREL_POWER_STATES:-150}" \
  VANDREL_CRASH_KEEP_DIR="${VANDREL_CRASH_KEEP_DIR:-$build/crash-failed}" "$build/bin/crash_tests"
