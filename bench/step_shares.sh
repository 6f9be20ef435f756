#!/usr/bin/env bash
# Where the whole run's time goes, step by step, as the installation grows: whether each
# step stays linear in its rows, so that no step's share of the run grows with scale.
#
#   bench/step_shares.sh BUILD [SCALES] [WORK]
#
# BUILD is a build directory holding bin/update_test_build and bin/bench_full_run. For
# each scale (SCALES, default "0.5 1 2 4") the installation is generated once with
# `bench_full_run --generate SCALE` (kept in WORK/gen, default /tmp/speed_table/gen, the
# same place bench/speed_table.sh keeps it) and laid out as a release leaves it. Then
# RUNS (3) times each: `update 9800` on a fresh copy with its trace on (VANDREL_TRACE),
# and again on a fresh copy of the state that first run left. Each step's time is read
# from the trace: from the step's line to the next step's, the last one to the end of the
# run; what comes before the first step (the gate and the rename) is "start".
#
# It prints, for the first run and the re-run, one table with a row per step: the median
# milliseconds at each scale, the step's share of the run at each scale, and its growth:
# milliseconds per unit of scale at the largest scale over the same at the smallest (1.00
# for a step linear in the installation's rows, below 1 for a fixed cost, above 1 for a
# step that grows faster than its rows). The trace writes a line per statement, which the
# test build's timings include.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
root=$(cd "$(dirname "$(realpath "$0")")/.." && pwd)
build=$(realpath "$1")
scales=${2:-0.5 1 2 4}
work=$(realpath -m "${3:-/tmp/speed_table}")
runs=${RUNS:-3}
for tool in "$build/bin/update_test_build" "$build/bin/bench_full_run"; do
  [ -e "$tool" ] || { echo "step_shares: $tool is missing" >&2; exit 1; }
done
mkdir -p "$work"
# shellcheck source=bench/lib/whole_runs.sh
source "$root/bench/lib/whole_runs.sh"

# traced_run DIR TRACE: one run of the updater in the laid-out copy DIR, traced to TRACE.
traced_run() {
  cp "$build/bin/update_test_build" "$1/app/update"
  (cd "$1/app" && XDG_CONFIG_HOME="$1/config" VANDREL_TIMER_INTERVAL_MS=1 \
    VANDREL_TRACE="$2" ./update 9800 >/dev/null 2>&1)
  rm -f "$1/app/update"
}

# steps TRACE: "STEP MILLISECONDS" lines, the run's total last as "run".
steps() {
  awk '$2 == "step" { if (name != "") print name, $1 - at; else print "start", $1
                      name = $3; at = $1; next }
       $2 == "end" && $3 == "of" && $4 == "run:" { print name, $1 - at; print "run", $1; exit }' "$1"
}

shares=$work/step_shares
rm -rf "$shares"
mkdir -p "$shares"
for scale in $scales; do
  gen=$(generated "$scale")
  base=$shares/scale-$scale
  lay_out "$gen" "$base/fresh"
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$base/first" "$base/rerun"
    cp -a "$base/fresh" "$base/first"
    sync
    traced_run "$base/first" "$base/first.$i.trace"
    cp -a "$base/first" "$base/rerun"
    sync
    traced_run "$base/rerun" "$base/rerun.$i.trace"
    steps "$base/first.$i.trace" | sed "s/^/first $scale /" >>"$shares/times.txt"
    steps "$base/rerun.$i.trace" | sed "s/^/rerun $scale /" >>"$shares/times.txt"
  done
  rm -rf "$base/fresh" "$base/first" "$base/rerun"
  echo "step_shares: scale $scale done" >&2
done

# The tables: medians over the runs, then each step's median over the run's median.
for situation in first rerun; do
  echo
  echo "== $situation run: median ms at scales $scales, share of the run, growth"
  awk -v situation="$situation" -v scales="$scales" '
    $1 != situation { next }
    { key = $3 SUBSEP $2; n[key]++; v[key, n[key]] = $4
      if (!($3 in seen)) { seen[$3] = 1; order[++steps] = $3 } }
    function median(key,   k, i, j, t, a) {
      k = n[key]; if (!k) return 0
      for (i = 1; i <= k; i++) a[i] = v[key, i]
      for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    END {
      count = split(scales, s, " ")
      line = "| step |"; rule = "|---|"
      for (c = 1; c <= count; c++) { line = line " ms at " s[c] " |"; rule = rule "---|" }
      for (c = 1; c <= count; c++) { line = line " share at " s[c] " |"; rule = rule "---|" }
      print line " growth |"; print rule "---|"
      for (r = 1; r <= steps; r++) {
        name = order[r]; line = "| " name " |"
        for (c = 1; c <= count; c++) line = line " " median(name SUBSEP s[c]) " |"
        for (c = 1; c <= count; c++) {
          total = median("run" SUBSEP s[c])
          line = line (name == "run" || !total ? " |" : sprintf(" %.1f%% |", 100 * median(name SUBSEP s[c]) / total))
        }
        small = median(name SUBSEP s[1]) / s[1]; large = median(name SUBSEP s[count]) / s[count]
        print line (small > 0 ? sprintf(" %.2f |", large / small) : " - |")
      }
    }' "$shares/times.txt"
done
