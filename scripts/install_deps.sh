#!/usr/bin/env bash
# Installs what the builds and the tests need on a Debian machine, as root; does nothing for
# what is already there (and then needs no root). The parts, all of them when none is named:
#   build    the Linux build: compiler, CMake, OpenSSL, GoogleTest, npm (which fetches
#            SQLite's amalgamation, scripts/fetch_sqlite.sh)
#   crash    the crash test: strace
#   fuzz     the fuzzers: clang and its libFuzzer and sanitizer runtimes
#   windows  the Windows build and its tests: the mingw-w64 cross compiler (i686, POSIX
#            threads), wine with its 32-bit part (the i386 architecture), a virtual display,
#            the GoogleTest sources, the zh_CN.UTF-8 locale (code page 936 under wine) and a
#            Chinese font for the window's text
set -euo pipefail
parts=("$@")
((${#parts[@]})) || parts=(build crash fuzz windows)

packages=()
for part in "${parts[@]}"; do
  case $part in
    build) packages+=(build-essential cmake libssl-dev libgtest-dev libgmock-dev) ;;
    crash) packages+=(strace) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    windows) packages+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32:i386 xvfb
                        x11-apps googletest locales fonts-wqy-microhei) ;;
    *) echo "install_deps: unknown part $part (build, crash, fuzz, windows)" >&2; exit 2 ;;
  esac
done
# npm fetches the SQLite amalgamation; Debian's package only where no npm is installed (a
# Node.js installed otherwise brings its own).
command -v npm >/dev/null || packages+=(npm)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
need_i386=0
if [[ " ${parts[*]} " == *" windows "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
need_locale=0
if [[ " ${parts[*]} " == *" windows "* ]] && ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  need_locale=1
fi
((${#missing[@]} + need_i386 + need_locale)) || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install_deps: run as root to install: ${missing[*]}" \
       "$( ((need_i386)) && echo "(and the i386 architecture)")" \
       "$( ((need_locale)) && echo "(and the zh_CN.UTF-8 locale)")" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
((need_i386)) && dpkg --add-architecture i386
if ((${#missing[@]} + need_i386)); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ((need_locale)); then
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen zh_CN.UTF-8 >/dev/null
fi
