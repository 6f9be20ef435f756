#!/usr/bin/env bash
# The whole upgrade run against a reference program doing the same database work, as the
# shop runs it: whole processes on fresh copies of generated old installations, at several
# scales, for the first run and for a run started again over its end state.
#
#   bench/speed_table.sh BUILD REFERENCE [SCALES] [WORK]
#
# BUILD is a build directory holding bin/update_test_build (the test build, whose timers
# take VANDREL_TIMER_INTERVAL_MS; every run here sets it to 1 ms) and bin/bench_full_run,
# which generates the installations (--generate SCALE). REFERENCE is the program to
# compare with, run as `REFERENCE APPDIR` on a copy of the same installation; a REFERENCE
# ending in .py is started by the Python interpreter itself ($PYTHON, by default the
# binary that `python3` resolves to, so that no launcher shim is timed). SCALES defaults
# to "0.5 1 2 4"; WORK (default /tmp/speed_table) keeps the generated installations, so a
# second call at the same scales reuses them.
#
# For each scale:
#   - the installation is generated once and laid out as a release leaves it
#     (databases, settings files, stand-in vandex.exe and vandex.dll, print.dll, the
#     user's settings folder);
#   - first run: `update 9800` on a fresh copy of it, and REFERENCE on another;
#   - re-run: each side again, on a fresh copy of the state its own first run left;
#   - each is timed as RUNS pairs (after WARMUP uncounted ones), the two sides in turn,
#     every run on a fresh copy made before the timing starts and flushed to the disk.
# It prints the medians of wall and CPU seconds (the ratios taken pair by pair) and the
# peak resident memory of each side, as one table:
#
#   | scale | first run, wall (CPU) | re-run, wall (CPU) | peak memory, ours / reference |
#
# and checks that peak memory stays flat across the scales (largest / smallest).
#
# Environment:
#   RUNS (5), WARMUP (1)  counted and uncounted pairs per situation
#   PAIRED_TIMER          a timer of whole processes taking
#                         -n RUNS --warmup N --timeout S [--vs 'B'] -- A
#                         (A and B run in turn); without it each run is timed here with
#                         /usr/bin/time and bash's clock
#   TIMEOUT (3600)        bound in seconds on one PAIRED_TIMER call
#   PYTHON                the interpreter for a REFERENCE ending in .py
set -euo pipefail

self=$(realpath "$0")

# --take POOL: runs `update 9800` in the next unused copy of POOL.
# --take-reference POOL COMMAND...: runs COMMAND APPDIR on the next unused copy of POOL.
if [ "${1:-}" = --take ] || [ "${1:-}" = --take-reference ]; then
  for ((entry = 1; ; entry++)); do
    [ -d "$2/$entry" ] || break
    if mkdir "$2/$entry.taken" 2>/dev/null; then
      if [ "$1" = --take ]; then
        cd "$2/$entry/app"
        export XDG_CONFIG_HOME="$2/$entry/config" VANDREL_TIMER_INTERVAL_MS=1
        exec ./update 9800
      fi
      pool=$2
      shift 2
      exec "$@" "$pool/$entry/app"
    fi
  done
  echo "speed_table: no copy left in $2" >&2
  exit 97
fi

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
root=$(cd "$(dirname "$self")/.." && pwd)
build=$(realpath "$1")
reference=$(realpath "$2")
scales=${3:-0.5 1 2 4}
work=$(realpath -m "${4:-/tmp/speed_table}")
runs=${RUNS:-5}
warmup=${WARMUP:-1}
timeout=${TIMEOUT:-3600}
case $work in *[[:space:]]*)
  echo "speed_table: WORK must not contain blanks" >&2
  exit 2
  ;;
esac
for tool in "$build/bin/update_test_build" "$build/bin/bench_full_run" "$reference"; do
  [ -e "$tool" ] || { echo "speed_table: $tool is missing" >&2; exit 1; }
done
reference_command=$reference
if [[ $reference == *.py ]]; then
  python=${PYTHON:-$(python3 -c 'import os, sys; print(os.path.realpath(sys.executable))')}
  reference_command="$python $reference"
fi
case $reference_command in *[[:space:]]*[[:space:]]*)
  echo "speed_table: the reference's path must not contain blanks" >&2
  exit 2
  ;;
esac

mkdir -p "$work"
# shellcheck source=bench/lib/whole_runs.sh
source "$root/bench/lib/whole_runs.sh"
: >"$work/report.txt"

# The updater, copied once so that a rebuild during the measurement changes nothing; every
# copy of an installation gets a hard link to it, its directory being the run's AppDir.
mkdir -p "$work/bin"
cp "$build/bin/update_test_build" "$work/bin/update"

# instance STATE SIDE DIR: a fresh copy of STATE in DIR, with the updater when SIDE is ours.
instance() {
  rm -rf "$3"
  cp -a "$1" "$3"
  [ "$2" != ours ] || ln "$work/bin/update" "$3/app/update"
}

# make_pool STATE SIDE POOL: WARMUP + RUNS fresh copies of STATE for SIDE.
make_pool() {
  rm -rf "$3"
  mkdir -p "$3"
  local i
  for ((i = 1; i <= warmup + runs; i++)); do instance "$1" "$2" "$3/$i"; done
}

# done_state FRESH OURS|REFERENCE OUT: the state one uninterrupted run leaves in a copy of
# FRESH, kept in OUT (without the updater).
done_state() {
  instance "$1" "$2" "$3"
  if [ "$2" = ours ]; then
    (cd "$3/app" && XDG_CONFIG_HOME="$3/config" VANDREL_TIMER_INTERVAL_MS=1 ./update 9800 \
      >/dev/null 2>&1)
  else
    # shellcheck disable=SC2086
    $reference_command "$3/app" >"$3.log" 2>&1
  fi
  rm -f "$3/app/update"
}

say "speed_table: A = update_test_build of $build, B = $reference_command;" \
  "$runs counted pairs (+$warmup warm-up) per figure"
table=$work/table.txt
: >"$table"
for scale in $scales; do
  gen=$(generated "$scale")
  base=$work/scale-$scale
  lay_out "$gen" "$base/fresh"
  done_state "$base/fresh" ours "$base/ours.done"
  done_state "$base/fresh" reference "$base/reference.done"

  declare -A figure=()
  for situation in first rerun; do
    ours_state=$base/fresh reference_state=$base/fresh
    if [ "$situation" = rerun ]; then
      ours_state=$base/ours.done reference_state=$base/reference.done
    fi
    say ""
    make_pool "$ours_state" ours "$work/pool.ours"
    make_pool "$reference_state" reference "$work/pool.reference"
    sync
    timed "scale $scale, $situation run (A ours, B reference)" \
      "bash $self --take $work/pool.ours" \
      "bash $self --take-reference $work/pool.reference $reference_command"
    read -r a_wall b_wall r_wall a_cpu b_cpu r_cpu a_peak b_peak <"$work/last_medians"
    figure[$situation]="$r_wall ($r_cpu)"
    figure[$situation.seconds]="$a_wall / $b_wall s"
    figure[$situation.peak]="$a_peak / $b_peak"
    rm -rf "$work/pool.ours" "$work/pool.reference"
  done
  printf '| %s | %s× | %s× | %s MiB |   first %s, re-run %s, re-run peak %s MiB\n' \
    "$scale" "${figure[first]}" "${figure[rerun]}" "${figure[first.peak]}" \
    "${figure[first.seconds]}" "${figure[rerun.seconds]}" "${figure[rerun.peak]}" >>"$table"
  unset figure
  rm -rf "$base"
done

say ""
say "== ours / reference: medians of whole processes, ratios taken pair by pair; peak" \
  "resident memory of the first run; after the table, the seconds (ours / reference)"
say "| scale | first run, wall (CPU) | re-run, wall (CPU) | peak memory, ours / reference |"
say "|---|---|---|---|"
while IFS= read -r line; do say "$line"; done <"$table"
say "peak memory of our first run, largest / smallest scale: $(awk -F'|' '
  { split($5, p, "/"); v = p[1] + 0; if (!n++ || v < lo) lo = v; if (v > hi) hi = v }
  END { if (lo > 0) printf "%.2f", hi / lo; else print "-" }' "$table")"
say "(report in $work/report.txt)"
