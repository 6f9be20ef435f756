# shellcheck shell=bash
# Sourced by the scripts that install what they need on a Debian machine.

# install_packages WHO PACKAGE...: installs the Debian packages named, as root; anyone
# else is told, under the name WHO, to run as root, and the script ends with a failure.
install_packages() {
  local who=$1
  shift
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: run as root to install: $*" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "$@"
}
