#!/usr/bin/env bash
# The wine session of the Windows tests, kept in <build>/wine: a fresh 32-bit prefix with the
# zh_CN locale (code page 936) and a virtual display of its own. ctest starts it before the
# Windows tests and stops it after them (tests/windows/CMakeLists.txt), and runs each test
# program through "run".
#   wine.sh start <build>              a new prefix and display (a running session stopped)
#   wine.sh run <build> <program> ...  the program under wine in that session
#   wine.sh with <build> <command> ... a Linux command that starts wine itself, in that
#                                      session's environment
#   wine.sh stop <build>               ends the session's wine processes and its display
set -euo pipefail
command=${1:?usage: wine.sh start|run|stop <build> [program args...]}
build=$(realpath -m "${2:?usage: wine.sh start|run|stop <build> [program args...]}")
shift 2
session=$build/wine
export WINEPREFIX=$session/prefix WINEARCH=win32 WINEDEBUG=-all
# The locale gives wine its ANSI code page: zh_CN (936) unless VANDREL_WINE_LOCALE names another.
locale=${VANDREL_WINE_LOCALE:-zh_CN.UTF-8}
export LANG=$locale LC_ALL=$locale
export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompts for Mono or Gecko

stop() {
  wineserver -k 2>/dev/null || true
  if [ -s "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
    rm -f "$session/xvfb.pid"
  fi
}

case $command in
  start)
    stop
    rm -rf "$session"
    mkdir -p "$session"
    display=90
    while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
      display=$((display + 1))
    done
    # Detached, its output in a file, so that ctest does not wait for it.
    setsid Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp \
      </dev/null >"$session/xvfb.log" 2>&1 &
    echo ":$display" >"$session/display"
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X${display}" ] && [ -s "/tmp/.X${display}-lock" ] && break
      sleep 0.1
    done
    # The server's own process (setsid may have run it as a child): from its lock file.
    tr -d ' \n' <"/tmp/.X${display}-lock" >"$session/xvfb.pid"
    export DISPLAY=:$display
    timeout 300 wineboot -i </dev/null >"$session/wineboot.log" 2>&1
    wineserver -w
    ;;
  run)
    DISPLAY=$(cat "$session/display")
    export DISPLAY
    exec wine "$@"
    ;;
  with)
    DISPLAY=$(cat "$session/display")
    export DISPLAY
    exec "$@"
    ;;
  stop)
    stop
    ;;
  *)
    echo "wine.sh: unknown command $command" >&2
    exit 2
    ;;
esac
