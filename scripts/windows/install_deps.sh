#!/usr/bin/env bash
# Installs what the Windows build and its tests need on a Debian machine, as root: the
# mingw-w64 cross compiler (i686, POSIX threads), wine with its 32-bit part (the i386
# architecture), a virtual display, the GoogleTest sources, the zh_CN.UTF-8 locale (code
# page 936 under wine), a Chinese font for the window's text, and npm for the SQLite
# amalgamation. Does nothing for what is already there.
set -euo pipefail
packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32:i386 xvfb x11-apps
          googletest locales fonts-wqy-microhei)
# npm fetches the SQLite amalgamation; Debian's package only where no npm is installed
# (a Node.js installed otherwise brings its own).
command -v npm >/dev/null || packages+=(npm)
if [ "$(id -u)" -ne 0 ]; then
  echo "windows install_deps: run as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
added_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  added_arch=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
elif ((added_arch)); then
  apt-get update -qq
fi
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen zh_CN.UTF-8 >/dev/null
fi
