#!/usr/bin/env bash
# The README's test command: installs what is missing (as root on a fresh Debian machine),
# then runs the workflow presets of CMakePresets.json one after the other: the Linux build
# with its tests and the crash test, the fuzzers, the tests under the sanitizers
# (VANDREL_SKIP_SANITIZE=1 leaves them out) and the Windows build with its tests under wine
# (VANDREL_SKIP_WINDOWS=1 leaves it out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
workflows=(default fuzz)
parts=(build crash fuzz)
[ "${VANDREL_SKIP_SANITIZE:-0}" = 1 ] || workflows+=(sanitize)
[ "${VANDREL_SKIP_WINDOWS:-0}" = 1 ] || { workflows+=(windows); parts+=(windows); }
scripts/install_deps.sh "${parts[@]}"
for workflow in "${workflows[@]}"; do
  echo "== workflow $workflow"
  cmake --workflow --preset "$workflow"
done
