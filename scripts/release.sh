#!/usr/bin/env bash
# The release artifact: builds update.exe for Windows with the "release" preset of
# CMakePresets.json (i686, static runtime, the VERSION file's version in its version
# resource, no tests) into build-release/ and packs it with the README and the third-party
# notices into dist/vandrel-update-<version>.zip. Installs what is missing
# (scripts/install_deps.sh); run as root on a fresh machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
version=$(head -n 1 "$root/VERSION")
name=vandrel-update-$version

cd "$root"
scripts/install_deps.sh windows
cmake --workflow --preset release

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
cp "$build/bin/update.exe" "$root/README.md" "$work/$name/"
# The notices, then the complete licences of the runtime the toolchain linked in.
{
  cat "$root/THIRD_PARTY_NOTICES.txt"
  printf '\n\nmingw-w64 runtime\n=================\n\n'
  cat /usr/share/doc/mingw-w64-i686-dev/copyright
  printf '\n\nGCC runtime\n===========\n\n'
  cat /usr/share/doc/gcc-mingw-w64-base/copyright
} >"$work/$name/THIRD_PARTY_NOTICES.txt"
(cd "$work" && cmake -E tar cf "$name.zip" --format=zip "$name")

# Into dist/ whole or not at all: a half-written zip never takes the release's name.
mkdir -p "$root/dist"
mv "$work/$name.zip" "$root/dist/.$name.zip.partial"
mv "$root/dist/.$name.zip.partial" "$root/dist/$name.zip"
echo "release: dist/$name.zip"
