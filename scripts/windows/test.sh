#!/usr/bin/env bash
# The Windows program and its tests under wine: the "windows" workflow preset (build-win/;
# the tests run in a fresh 32-bit wine prefix with the zh_CN locale, code page 936, and a
# virtual display of their own, scripts/windows/wine.sh; one group in a locale of code page
# 1252; the crash test's kill mode on update.exe at a sample of points, when the Linux
# build in build/ is there for its checks).
# VANDREL_WINDOWS_SCREENSHOT=<file.png> also saves a picture of the busy window.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/install_deps.sh windows
cmake --workflow --preset windows
if [ -n "${VANDREL_WINDOWS_SCREENSHOT:-}" ]; then
  scripts/windows/screenshot.sh build-win "$VANDREL_WINDOWS_SCREENSHOT"
fi

