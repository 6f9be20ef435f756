#!/usr/bin/env bash
# Configures (the "default" preset of CMakePresets.json) and builds into build/ (or
# $BUILD_DIR). Programs land in build/bin. Arguments go to the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
jobs=${JOBS:-$(nproc)}
cd "$root"
cmake --preset default -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
