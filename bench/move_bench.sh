#!/usr/bin/env bash
# The order move measured as whole `update` processes, one build against another: the
# first run, the re-run, and the complete run that follows a run killed inside the move's
# copy and one killed inside its deletion, on a generated installation without and with
# the counter key 编号 in shou.
#
#   bench/move_bench.sh BEFORE_BUILD AFTER_BUILD [SCALE] [WORK]
#
# BEFORE_BUILD and AFTER_BUILD are build directories holding bin/update_test_build (the
# test build, whose timers take VANDREL_TIMER_INTERVAL_MS). The installations are
# generated once, with AFTER_BUILD's bin/bench_full_run (--generate, --generate-keyed), in
# WORK (default /tmp/move_bench; kept, so a second call at the same scale reuses them).
# Each run is `update 9800` in its own copy of an installation laid out as a release
# leaves it (databases, settings files, stand-in vandex.exe and vandex.dll, print.dll),
# with the user's settings folder beside it. Every timed run gets a fresh copy, made
# before the timing starts and flushed to the disk, so neither the copy nor its write-back
# is in the figures; the copy is timed on its own.
#
# For each kind of installation (plain, keyed) and each side (before, after):
#   - an uninterrupted traced run gives the end state to compare with, and from its
#     trace the statement before the move's copy that moves the rows, the copy's and the
#     deletion's durations;
#   - a run is killed (SIGKILL) halfway through the copy, and one halfway through the
#     deletion, watching the trace; the killed state is kept and copied for every timed
#     recovery run;
#   - each situation (first, rerun, after-kill-in-copy, after-kill-in-delete) is timed
#     as RUNS pairs, the two sides in turn, each on a fresh copy; fsync and fdatasync
#     calls of one run are counted under strace; after each run from a killed state the
#     orders of both shou tables (whole rows, as a multiset) are compared with the
#     uninterrupted run's, and the rows lost and doubled are printed (after the first run
#     and the re-run, for the last run of each side only, unless VERIFY_ALL is set).
#
# Environment:
#   RUNS (5), WARMUP (1)  counted and uncounted pairs per situation
#   KINDS ("plain keyed"), SITUATIONS ("first rerun kill-copy kill-delete")
#   PAIRED_TIMER          a timer of whole processes taking
#                         -n RUNS --warmup N --timeout S [--vs 'B'] -- A
#                         (A and B run in turn); without it each run is timed here with
#                         /usr/bin/time and bash's clock, and medians are printed
#   TIMEOUT (3600)        bound in seconds on one PAIRED_TIMER call
#   VERIFY_ALL            compare the orders after every first run and re-run too
#   VANDREL_BACKUP_PASSWORD  backup.dba's password (default: AFTER_BUILD's configured one)
#
# Needs strace, iconv and AFTER_BUILD's (or BEFORE_BUILD's) bin/dbsql.
set -euo pipefail

self=$(realpath "$0")

# --take POOL: runs `update 9800` in the next unused copy of POOL (used by the timings).
if [ "${1:-}" = --take ]; then
  for ((entry = 1; ; entry++)); do
    [ -d "$2/$entry" ] || break
    if mkdir "$2/$entry.taken" 2>/dev/null; then
      cd "$2/$entry/app"
      export XDG_CONFIG_HOME="$2/$entry/config" VANDREL_TIMER_INTERVAL_MS=1
      exec ./update 9800
    fi
  done
  echo "move_bench: no copy left in $2" >&2
  exit 97
fi
# --copy-into STATE POOL: one more copy of STATE in POOL (timing the copy alone).
if [ "${1:-}" = --copy-into ]; then
  n=1
  while [ -e "$3/$n" ]; do n=$((n + 1)); done
  exec cp -a "$2" "$3/$n"
fi

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
root=$(cd "$(dirname "$self")/.." && pwd)
before_build=$(realpath "$1")
after_build=$(realpath "$2")
scale=${3:-1}
work=$(realpath -m "${4:-/tmp/move_bench}")
runs=${RUNS:-5}
warmup=${WARMUP:-1}
kinds=${KINDS:-plain keyed}
situations=${SITUATIONS:-first rerun kill-copy kill-delete}
timeout=${TIMEOUT:-3600}
case $work in *[[:space:]]*)
  echo "move_bench: WORK must not contain blanks" >&2
  exit 2
  ;;
esac

for side_build in "$before_build" "$after_build"; do
  if [ ! -x "$side_build/bin/update_test_build" ]; then
    echo "move_bench: $side_build/bin/update_test_build is missing" >&2
    exit 1
  fi
done
generator=$after_build/bin/bench_full_run
dbsql=$after_build/bin/dbsql
[ -x "$dbsql" ] || dbsql=$before_build/bin/dbsql
for tool in "$generator" "$dbsql"; do
  [ -x "$tool" ] || { echo "move_bench: $tool is missing" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "move_bench: strace is missing" >&2; exit 1; }

password=${VANDREL_BACKUP_PASSWORD:-$(sed -n 's/^VANDREL_BACKUP_PASSWORD:STRING=//p' \
  "$after_build/CMakeCache.txt")}
mkdir -p "$work"
(umask 077 && printf '%s\n' "$password" >"$work/password")


# shellcheck source=bench/lib/whole_runs.sh
source "$root/bench/lib/whole_runs.sh"
: >"$work/report.txt"

# The two programs, copied once so that a rebuild during the measurement changes nothing;
# every copy of an installation gets a hard link, its directory being the run's AppDir.
mkdir -p "$work/bin/before" "$work/bin/after"
cp "$before_build/bin/update_test_build" "$work/bin/before/update"
cp "$after_build/bin/update_test_build" "$work/bin/after/update"

# --- The installations ------------------------------------------------------------------

# Generated databases, once per scale.
for kind in $kinds; do
  gen=$work/gen/$kind
  if [ "$(cat "$gen.scale" 2>/dev/null)" != "$scale" ]; then
    rm -rf "$gen" "$gen.scale"
    option=--generate
    [ "$kind" = keyed ] && option=--generate-keyed
    "$generator" "$option" "$scale" "$gen" | sed "s/^/$kind: /"
    echo "$scale" >"$gen.scale"
  fi
done

# instance STATE SIDE DIR: a fresh copy of STATE in DIR with SIDE's updater.
instance() {
  rm -rf "$3"
  cp -a "$1" "$3"
  ln "$work/bin/$2/update" "$3/app/update"
}

# keep_state DIR STATE: DIR, without its updater, becomes STATE.
keep_state() {
  rm -f "$1/app/update"
  rm -rf "$2"
  mv "$1" "$2"
}

# run_update DIR [COMMAND PREFIX...]: `update 9800` in DIR, to its end.
run_update() {
  local dir=$1
  shift
  (cd "$dir/app" && XDG_CONFIG_HOME="$dir/config" VANDREL_TIMER_INTERVAL_MS=1 \
    "$@" ./update 9800 >/dev/null 2>&1)
}

# --- Orders ------------------------------------------------------------------------------

# orders DIR OUT: the whole rows of shou in DIR's order.dba (OUT.order) and backup.dba
# (OUT.backup), and of both (OUT.all), each sorted; the columns both tables have, in
# order.dba's order.
orders() {
  local app=$1/app columns=""
  local backup_columns
  backup_columns=$("$dbsql" --password-file "$work/password" --columns shou "$app/backup.dba" |
    cut -f1)
  while IFS= read -r column; do
    if grep -qxF "$column" <<<"$backup_columns"; then
      columns+=${columns:+, }[$column]
    fi
  done < <("$dbsql" --columns shou "$app/order.dba" | cut -f1)
  "$dbsql" --null '\N' "$app/order.dba" "select $columns from shou" | tail -n +2 |
    LC_ALL=C sort >"$2.order"
  "$dbsql" --null '\N' --password-file "$work/password" "$app/backup.dba" \
    "select $columns from shou" | tail -n +2 | LC_ALL=C sort >"$2.backup"
  LC_ALL=C sort -m "$2.order" "$2.backup" >"$2.all"
}

# compare EXPECTED GOT: "lost L, doubled D" over both tables, and whether each file holds
# the same rows as EXPECTED's.
compare() {
  local lost doubled placed=yes
  lost=$(LC_ALL=C comm -23 "$1.all" "$2.all" | wc -l)
  doubled=$(LC_ALL=C comm -13 "$1.all" "$2.all" | wc -l)
  cmp -s "$1.order" "$2.order" && cmp -s "$1.backup" "$2.backup" || placed=no
  echo "lost $lost, doubled $doubled, each file as expected: $placed"
}

# --- Traces and kills ----------------------------------------------------------------------

copy_prefix="exec insert into shou in '"
delete_prefix="exec delete from shou where (printime"

# move_points TRACE: from an uninterrupted run's trace, the move's copy that moved rows
# and the deletion after it, as "START_TEXT|START_N|COPY_N|COPY_MS|DELETE_N|DELETE_MS":
# the statement before the copy (its first 40 characters and how often that text has
# begun a line by then), the copy's occurrence among the copy statements, its duration,
# the deletion's occurrence and its duration. Empty when no copy moved rows.
move_points() {
  local -a times texts
  local line i copy=-1 del=-1 moved=' -> ([0-9]+) rows?$'
  while IFS= read -r line; do
    times+=("${line%% *}")
    texts+=("${line#* }")
  done <"$1"
  for i in "${!texts[@]}"; do
    if [[ ${texts[i]} == "$copy_prefix"* && ${texts[i]} =~ $moved && ${BASH_REMATCH[1]} -gt 0 ]]
    then
      copy=$i
    fi
  done
  ((copy > 0)) || return 0
  for ((i = copy + 1; i < ${#texts[@]}; i++)); do
    if [[ ${texts[i]} == "$delete_prefix"* ]]; then
      del=$i
      break
    fi
  done
  ((del > 0)) || return 0
  local start=${texts[copy - 1]:0:40} start_n=0 copy_n=0 delete_n=0
  for ((i = 0; i <= del; i++)); do
    ((i <= copy - 1)) && [[ ${texts[i]} == "$start"* ]] && start_n=$((start_n + 1))
    ((i <= copy)) && [[ ${texts[i]} == "$copy_prefix"* ]] && copy_n=$((copy_n + 1))
    [[ ${texts[i]} == "$delete_prefix"* ]] && delete_n=$((delete_n + 1))
  done
  echo "$start|$start_n|$copy_n|$((times[copy] - times[copy - 1]))|$delete_n|$((times[del] - times[copy]))"
}

# occurrences TRACE PREFIX: how many lines of TRACE begin, after their time, with PREFIX.
occurrences() {
  local line n=0
  while IFS= read -r line; do
    [[ ${line#* } == "$2"* ]] && n=$((n + 1))
  done <"$1"
  echo "$n"
}

# kill_run DIR TRACE MARK MARK_N DELAY_MS: runs DIR's updater traced into TRACE and kills
# it with SIGKILL DELAY_MS after the MARK_N-th trace line beginning with MARK.
kill_run() {
  local dir=$1 trace=$2 mark=$3 mark_n=$4 delay=$5 fifo=$work/trace.fifo
  rm -f "$fifo"
  : >"$trace" # made first, so that tail follows it from the start instead of polling for it
  mkfifo "$fifo"
  (cd "$dir/app" && XDG_CONFIG_HOME="$dir/config" VANDREL_TIMER_INTERVAL_MS=1 \
    VANDREL_TRACE="$trace" exec ./update 9800 >/dev/null 2>&1) &
  local pid=$!
  tail -n +1 -s 0.001 -f --pid="$pid" "$trace" >"$fifo" 2>/dev/null &
  local tail_pid=$! line seen=0
  while IFS= read -r line; do
    if [[ ${line#* } == "$mark"* ]]; then
      seen=$((seen + 1))
      ((seen < mark_n)) || break
    fi
  done <"$fifo"
  ((delay > 0)) && sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$tail_pid" 2>/dev/null || true
  wait "$tail_pid" 2>/dev/null || true
  rm -f "$fifo"
  ((seen >= mark_n))
}

# --- Timing --------------------------------------------------------------------------------

# make_pool STATE SIDE POOL: WARMUP + RUNS fresh copies of STATE with SIDE's updater.
make_pool() {
  rm -rf "$3"
  mkdir -p "$3"
  local i
  for ((i = 1; i <= warmup + runs; i++)); do instance "$1" "$2" "$3/$i"; done
}

# syncs STATE SIDE: fsync and fdatasync calls of one run on a fresh copy of STATE.
syncs() {
  local dir=$work/strace_run
  instance "$1" "$2" "$dir"
  run_update "$dir" strace -f -qq -c -o "$work/strace.txt" -e trace=fsync,fdatasync
  rm -rf "$dir"
  awk '$NF == "fsync" { f = $4 } $NF == "fdatasync" { d = $4 }
       END { printf "%d (fsync %d, fdatasync %d)", f + d, f, d }' "$work/strace.txt"
}

# --- The measurement -----------------------------------------------------------------------

say "move_bench: scale $scale, $runs counted runs (+$warmup warm-up) per side, A = after" \
  "($after_build), B = before ($before_build)"
summary=$work/summary.txt
: >"$summary"

for kind in $kinds; do
  base=$work/$kind
  rm -rf "$base" # states and traces of an earlier call
  mkdir -p "$base"
  lay_out "$work/gen/$kind" "$base/fresh"
  say ""
  say "== $kind: shou $(
    [ "$kind" = keyed ] && echo "with the counter key 编号" || echo "without a key"
  )"

  # The copy of one installation, on its own.
  rm -rf "$work/copies"
  mkdir -p "$work/copies"
  timed "copy of one installation (not in the figures below)" \
    "bash $self --copy-into $base/fresh $work/copies"
  rm -rf "$work/copies"

  for side in before after; do
    # The uninterrupted run: the end state to compare with, and the move's timings.
    instance "$base/fresh" "$side" "$base/run"
    run_update "$base/run" env VANDREL_TRACE="$base/$side.trace"
    orders "$base/run" "$base/$side.expected"
    keep_state "$base/run" "$base/$side.done"
    points=$(move_points "$base/$side.trace")
    say "$side: uninterrupted run: order.dba $(wc -l <"$base/$side.expected.order") orders," \
      "backup.dba $(wc -l <"$base/$side.expected.backup"); the move's copy and deletion:" \
      "${points:-no copy moved rows}"
    echo "$points" >"$base/$side.points"
  done
  say "uninterrupted runs, after against before: $(compare "$base/before.expected" \
    "$base/after.expected")"

  # The killed states: halfway through the copy that moved rows, and through the deletion.
  for side in before after; do
    points=$(cat "$base/$side.points")
    [ -n "$points" ] || continue
    IFS='|' read -r start start_n copy_n copy_ms delete_n delete_ms <<<"$points"
    for point in copy delete; do
      if [ "$point" = copy ]; then
        mark=$start mark_n=$start_n delay=$((copy_ms / 2)) done_prefix=$copy_prefix
        done_n=$copy_n
      else
        mark=$copy_prefix mark_n=$copy_n delay=$((delete_ms / 2)) done_prefix=$delete_prefix
        done_n=$delete_n
      fi
      # A kill that came after the statement had ended is made again, sooner.
      result="not killed inside the $point"
      for _ in 1 2 3 4; do
        instance "$base/fresh" "$side" "$base/run"
        trace=$base/$side.kill-$point.trace
        if kill_run "$base/run" "$trace" "$mark" "$mark_n" "$delay" &&
          (($(occurrences "$trace" "$done_prefix") < done_n)); then
          result="killed ${delay} ms after \"$mark\" (#$mark_n); last trace line: $(tail -n 1 \
            "$trace" | cut -c1-90)"
          keep_state "$base/run" "$base/$side.kill-$point"
          break
        fi
        delay=$((delay / 2))
        rm -rf "$base/run"
      done
      say "$side: kill inside the $point: $result"
    done
  done

  for situation in $situations; do
    case $situation in
      first) state_of() { echo "$base/fresh"; } ;;
      rerun) state_of() { echo "$base/$1.done"; } ;;
      kill-copy | kill-delete) state_of() { echo "$base/$1.$situation"; } ;;
      *)
        echo "move_bench: unknown situation $situation" >&2
        exit 2
        ;;
    esac
    if [ ! -d "$(state_of before)" ] || [ ! -d "$(state_of after)" ]; then
      say "-- $kind $situation: no such state on both sides, not measured"
      continue
    fi
    say ""
    make_pool "$(state_of before)" before "$work/pool.before"
    make_pool "$(state_of after)" after "$work/pool.after"
    sync
    timed "$kind $situation: whole update run (A after, B before)" \
      "bash $self --take $work/pool.after" "bash $self --take $work/pool.before"
    read -r a_wall b_wall ratio _ <"$work/last_medians"
    syncs_before=$(syncs "$(state_of before)" before)
    syncs_after=$(syncs "$(state_of after)" after)
    say "   fsync+fdatasync per run: before $syncs_before, after $syncs_after"
    # The end state of every run from a killed state (of the last run otherwise, unless
    # VERIFY_ALL is set) against the uninterrupted run's of the same side; the summary
    # gives each distinct outcome with the number of runs that had it.
    verdict=""
    first_checked=1
    [[ $situation == kill-* || -n ${VERIFY_ALL:-} ]] || first_checked=$((warmup + runs))
    for side in before after; do
      declare -A outcomes=()
      for ((entry = first_checked; entry <= warmup + runs; entry++)); do
        [ -d "$work/pool.$side/$entry.taken" ] || continue
        orders "$work/pool.$side/$entry" "$work/got"
        result=$(compare "$base/$side.expected" "$work/got")
        say "   $side run $entry: $result"
        result=${result/lost 0, doubled 0, each file as expected: yes/as expected}
        result=${result/, each file as expected: no/, files differ}
        result=${result/, each file as expected: yes/}
        outcomes[$result]=$((${outcomes[$result]:-0} + 1))
      done
      verdict+="${verdict:+; }$side"
      for result in "${!outcomes[@]}"; do verdict+=" ${outcomes[$result]}x $result"; done
      unset outcomes
    done
    rm -rf "$work/pool.before" "$work/pool.after" "$work"/got.*
    printf '%-6s %-12s %7s %7s %7s   %-10s %-10s %s\n' "$kind" "$situation" "$b_wall" \
      "$a_wall" "$ratio" "${syncs_before%% *}" "${syncs_after%% *}" "$verdict" >>"$summary"
  done
  rm -rf "$base/run"
done

say ""
say "== summary: median wall seconds of whole runs, their ratio taken pair by pair;" \
  "fsync+fdatasync calls of one run; orders of every run against the uninterrupted run's"
say "$(printf '%-6s %-12s %7s %7s %7s   %-10s %-10s %s' kind situation before after \
  after/bf "syncs bf" "syncs af" "orders (runs per outcome)")"
while IFS= read -r line; do say "$line"; done <"$summary"
say "(report in $work/report.txt; traces of the uninterrupted and killed runs in $work/KIND/)"
