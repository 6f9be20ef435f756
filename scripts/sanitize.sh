#!/usr/bin/env bash
# The tests under AddressSanitizer and UndefinedBehaviorSanitizer: the "sanitize" workflow
# preset (build-sanitize/, no benchmarks); a sanitizer report fails the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh build
cmake --workflow --preset sanitize
