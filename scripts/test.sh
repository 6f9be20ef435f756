#!/usr/bin/env bash
# The README's test command: installs what is missing, builds everything, runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
"$root/scripts/crash_test.sh"

# Half a minute of fuzzing each for the statement front end and the INI reader.
"$root/scripts/fuzz.sh"

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer (no benchmarks).
# VANDREL_SKIP_SANITIZE=1 leaves them out.
[ "${VANDREL_SKIP_SANITIZE:-0}" = 1 ] || "$root/scripts/sanitize.sh"

# The Windows program: a mingw-w64 cross build of update.exe and its tests under wine.
# VANDREL_SKIP_WINDOWS=1 leaves it out.
if [ "${VANDREL_SKIP_WINDOWS:-0}" != 1 ]; then
  "$root/scripts/windows/test.sh"
fi
