#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, as root; does nothing
# for a package that is already there.
set -euo pipefail
. "$(dirname "$0")/lib/install.sh"
packages=(build-essential cmake pkg-config libsqlite3-dev libssl-dev libgtest-dev libgmock-dev
          libbenchmark-dev sqlite3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  install_packages install_deps "${missing[@]}"
fi
