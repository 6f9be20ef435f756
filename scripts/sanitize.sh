#!/usr/bin/env bash
# Builds the Linux program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (the "sanitize" preset of CMakePresets.json, no benchmarks) into build-sanitize/ (or
# $SANITIZE_BUILD_DIR) and runs every test; a sanitizer report fails the test that caused it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${SANITIZE_BUILD_DIR:-$root/build-sanitize}")
jobs=${JOBS:-$(nproc)}
"$root/scripts/install_deps.sh"
cd "$root"
cmake --preset sanitize -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
