#!/usr/bin/env bash
# The crash test: the built updater is killed (strace, SIGKILL at the entry of each system
# call that changes files) or refused the disk (ENOSPC from a write on) at every such
# point of a whole run, then run again to completion; the end state must equal an
# uninterrupted run's, every order exactly once. Installs strace when missing (as root),
# builds the test program when the build directory lacks it, and prints the number of
# points run, converged, and orders lost and duplicated.
#   VANDREL_CRASH_POINTS  points per system call (default: every call; 8 for a quick look)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
. "$root/scripts/lib/install.sh"
command -v strace >/dev/null || install_packages crash_test strace
if [ ! -x "$build/bin/crash_tests" ] || [ ! -x "$build/bin/update_test_build" ]; then
  cmake --build "$build" --target crash_tests update_test_build -j "${JOBS:-2}"
fi
VANDREL_BIN_DIR="$build/bin" VANDREL_SOURCE_DIR="$root" \
  VANDREL_CRASH_POINTS="${VANDREL_CRASH_POINTS:-100000}" "$build/bin/crash_tests"
