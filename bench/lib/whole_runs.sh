# Shared by the benchmark scripts that time whole `update` runs (sourced, not run).
#
# The sourcing script sets:
#   root     the repository's root (for the settings files of the old installation)
#   work     its work folder; timings and their medians are kept there
#   runs, warmup, timeout   counted and uncounted pairs, and a bound in seconds on one
#            PAIRED_TIMER call (for timed)
#   build    a build directory holding bin/bench_full_run (for generated)
# and may set PAIRED_TIMER (see timed below).

# say TEXT...: prints TEXT and adds it to $work/report.txt.
say() { printf '%s\n' "$*" | tee -a "$work/report.txt"; }

# ini UTF8_FILE OUT: a settings file in code page 936 with CRLF line ends, as the
# application keeps them.
ini() { sed 's/$/\r/' "$1" | iconv -f UTF-8 -t CP936 >"$2"; }

# lay_out GENERATED DIR: the old installation whose databases `bench_full_run --generate`
# left in GENERATED, without the updater: DIR/app with the settings files of the
# whole-program tests, a stand-in vandex.exe and a delivered vandex.dll, print.dll, and the
# user's settings folder DIR/config.
lay_out() {
  local app=$2/app fixture=$root/tests/fixtures/full_run/files
  rm -rf "$2"
  mkdir -p "$app" "$2/config/Vandrel"
  cp "$1"/*.dba "$1"/*.dbn "$app/"
  for f in notice.ini noticet.ini vsxut.dba; do ini "$fixture/$f" "$app/$f"; done
  ini "$fixture/international.ini" "$2/config/Vandrel/international.ini"
  printf '#!/bin/sh\nexit 0\n' >"$app/vandex.exe"
  cp "$app/vandex.exe" "$app/vandex.dll"
  chmod +x "$app/vandex.exe" "$app/vandex.dll"
  echo print >"$app/print.dll"
}

# generated SCALE: the old installation `$build/bin/bench_full_run --generate SCALE` lays
# out, kept in $work/gen/SCALE: made on the first call, reused by every later one (and by
# the other scripts given the same work folder). Prints its path; the generator's report
# goes to standard error.
generated() {
  local gen=$work/gen/$1
  if [ ! -e "$gen.done" ]; then
    rm -rf "$gen"
    "$build/bin/bench_full_run" --generate "$1" "$gen" | sed "s/^/scale $1: /" >&2
    touch "$gen.done"
  fi
  printf '%s\n' "$gen"
}

# median FILE COLUMN: the median of the numbers in COLUMN of FILE ("-" when it has none).
median() {
  sort -g -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    if (NR == 0) { print "-"; exit }
    printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed LABEL A_COMMAND [B_COMMAND]: times A (and B, in turn, A B A B ...) as whole
# processes, WARMUP uncounted and RUNS counted times each; prints the figures and leaves
# the medians in $work/last_medians as one line:
#   A_WALL B_WALL WALL_RATIO A_CPU B_CPU CPU_RATIO A_PEAK_MIB B_PEAK_MIB
# The ratios are taken pair by pair, so they hold when the machine's speed drifts; a
# figure that is not there is "-". The commands are split as a shell splits words.
# With PAIRED_TIMER set, that program times them; it takes
#   -n RUNS --warmup N --timeout S [--vs 'B'] -- A
# and prints rows "A wall s MIN MEDIAN MAX", "A/B wall MIN MEDIAN MAX" and the like.
# Without it each run is timed here with /usr/bin/time and bash's clock.
timed() {
  local label=$1 a=$2 b=${3:-} out=$work/timing.txt
  say "-- $label"
  if [ -n "${PAIRED_TIMER:-}" ]; then
    local -a args=(-n "$runs" --warmup "$warmup" --timeout "$timeout")
    [ -n "$b" ] && args+=(--vs "$b")
    # shellcheck disable=SC2086
    $PAIRED_TIMER "${args[@]}" -- $a >"$out" 2>&1 || true
    grep -E '^(A|B|A/B) (user|sys|cpu|wall|peak)' "$out" | tee -a "$work/report.txt"
    awk 'function put(k, v) { m[k] = v }
         $1 == "A" && $2 == "wall" { put("aw", $5) } $1 == "B" && $2 == "wall" { put("bw", $5) }
         $1 == "A" && $2 == "cpu" { put("ac", $5) } $1 == "B" && $2 == "cpu" { put("bc", $5) }
         $1 == "A" && $2 == "peak" { put("ap", $5) } $1 == "B" && $2 == "peak" { put("bp", $5) }
         $1 == "A/B" && $2 == "wall" { put("rw", $4) } $1 == "A/B" && $2 == "cpu" { put("rc", $4) }
         END { n = split("aw bw rw ac bc rc ap bp", k, " ")
               for (i = 1; i <= n; i++) printf "%s%s", (k[i] in m ? m[k[i]] : "-"), (i < n ? " " : "\n") }' \
      "$out" >"$work/last_medians"
    return
  fi
  local i side command t0 t1 user sys peak
  : >"$out"
  for ((i = 1; i <= warmup + runs; i++)); do
    for side in A B; do
      command=$a
      [ "$side" = B ] && command=$b
      [ -n "$command" ] || continue
      t0=$EPOCHREALTIME
      # shellcheck disable=SC2086
      /usr/bin/time -f '%U %S %M' -o "$work/time.txt" $command >/dev/null 2>&1 || true
      t1=$EPOCHREALTIME
      read -r user sys peak <"$work/time.txt"
      ((i > warmup)) && echo "$i $side $(awk -v a="$t0" -v b="$t1" -v u="$user" -v s="$sys" \
        -v p="$peak" 'BEGIN { printf "%.4f %.2f %.1f", b - a, u + s, p / 1024 }')" >>"$out"
    done
  done
  awk '$2 == "A"' "$out" >"$out.a"
  awk '$2 == "B"' "$out" >"$out.b"
  awk 'NR == FNR { w[$1] = $3; c[$1] = $4; next }
       $1 in w { print $1, (w[$1] > 0 ? $3 / w[$1] : "-"), (c[$1] > 0 ? $4 / c[$1] : "-") }' \
    "$out.b" "$out.a" >"$out.ratio"
  local -a m
  m=("$(median "$out.a" 3)" "$(median "$out.b" 3)" "$(median "$out.ratio" 2)"
    "$(median "$out.a" 4)" "$(median "$out.b" 4)" "$(median "$out.ratio" 3)"
    "$(median "$out.a" 5)" "$(median "$out.b" 5)")
  [ -n "$b" ] || m=("${m[0]}" - - "${m[3]}" - - "${m[6]}" -)
  say "   wall s median: A ${m[0]}${b:+, B ${m[1]}, A/B ${m[2]} (pair by pair)}"
  say "   cpu s median:  A ${m[3]}${b:+, B ${m[4]}, A/B ${m[5]} (pair by pair)}"
  say "   peak MiB median: A ${m[6]}${b:+, B ${m[7]}}"
  echo "${m[*]}" >"$work/last_medians"
}
