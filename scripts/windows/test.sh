#!/usr/bin/env bash
# Builds the Windows program (scripts/windows/build.sh) and runs its tests under wine, in
# a fresh 32-bit wine prefix inside the build directory, with the zh_CN locale (code page
# 936) and a virtual display of its own. ctest runs windows_tests.exe through wine (one
# group in a locale of code page 1252). Then the crash test's kill mode runs update.exe
# under wine at a sample of points, when a Linux build is there for its checks.
# VANDREL_WINDOWS_SCREENSHOT=<file.png> also saves a picture of the busy window.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${WIN_BUILD_DIR:-$root/build-win}
"$root/scripts/windows/install_deps.sh"
WIN_BUILD_DIR=$build "$root/scripts/windows/build.sh"

export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompts for Mono or Gecko

# A virtual display on the first free number.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

rm -rf "$WINEPREFIX"
timeout 300 wineboot -i >"$build/wineboot.log" 2>&1
wineserver -w

if [ -n "${VANDREL_WINDOWS_SCREENSHOT:-}" ]; then
  "$root/scripts/windows/screenshot.sh" "$build" "$VANDREL_WINDOWS_SCREENSHOT"
fi

(cd "$build" && ctest --output-on-failure --timeout 600)

# The crash test's kill mode on update.exe under wine, at a sample of points, with the
# checks of the Linux crash test (tests/crash), which the Linux build's crash_tests makes.
linux_build=$(realpath -m "${BUILD_DIR:-$root/build}")
if [ -f "$linux_build/CMakeCache.txt" ]; then
  cmake --build "$linux_build" --target crash_tests update_test_build -j "${JOBS:-2}" >/dev/null
  VANDREL_WIN_BIN_DIR="$build/bin" VANDREL_BIN_DIR="$linux_build/bin" VANDREL_SOURCE_DIR="$root" \
    VANDREL_CRASH_KEEP_DIR="${VANDREL_CRASH_KEEP_DIR:-$build/crash-failed}" \
    "$linux_build/bin/crash_tests" --gtest_brief=1 --gtest_filter='*KilledUnderWine*'
else
  echo "windows test: no Linux build in $linux_build (scripts/build.sh makes it): the crash" \
    "test's sample under wine is left out"
fi
