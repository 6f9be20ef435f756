#!/usr/bin/env bash
# Configures and builds the "default" preset of CMakePresets.json into build/ (programs,
# tests and benchmarks in build/bin). Arguments go to the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh build
cmake --preset default "$@" >/dev/null
cmake --build --preset default
