#!/usr/bin/env bash
# Saves a picture of update.exe's busy window under wine: a stand-in main application
# runs and, once asked to quit, lingers with its executable locked, so the updater waits at
# its gate with the window up, in a wine session of its own (scripts/windows/wine.sh). Writes
# <out> as PNG when ImageMagick's convert is there, else as XWD.
set -euo pipefail
build=$(realpath "${1:?usage: screenshot.sh <build dir> <out.png>}")
out=$(realpath -m "${2:?usage: screenshot.sh <build dir> <out.png>}")
wine_sh=$(cd "$(dirname "$0")" && pwd)/wine.sh
app=$(mktemp -d)
"$wine_sh" start "$build"
trap '"$wine_sh" stop "$build"; rm -rf "$app"' EXIT
cp "$build/bin/update.exe" "$build/bin/vandex.exe" "$app/"
cp "$build/bin/vandex.exe" "$app/vandex.dll"
(cd "$app" && VANDEX_LINGER_MS=20000 "$wine_sh" run "$build" vandex.exe >/dev/null 2>&1 &)
sleep 3
(cd "$app" && "$wine_sh" run "$build" update.exe 9810 >/dev/null 2>&1 &)
sleep 4
DISPLAY=$(cat "$build/wine/display")
export DISPLAY
if command -v convert >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick; then
  xwd -root -silent | convert xwd:- "$out"
else
  xwd -root -silent -out "${out%.png}.xwd"
fi
echo "screenshot: ${out}"
