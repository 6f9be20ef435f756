#!/usr/bin/env bash
# The fuzzers of tests/fuzz, each for FUZZ_SECONDS (default 30): the "fuzz" workflow preset
# (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer, build-fuzz/). A finding
# fails its test and leaves the input that caused it in build-fuzz/fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh build fuzz
cmake --workflow --preset fuzz
