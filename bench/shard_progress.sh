#!/bin/sh
# What the progress line of vemlox-shard work costs the campaign: the same
# campaign with standard error on a terminal (a pty of script(1), so that
# work reads the chunks' tables and draws the line four times a second) and
# with standard error in a file (no line), both under script, side by side
# in rounds whose order rotates. The figure is the median over the rounds
# of each round's wall-time ratio, terminal over file. Goal: at most 1.02.
#
#   sh bench/shard_progress.sh BUILD-DIR SCRATCH-DIR
#
# VEMLOX_BENCH_ROUNDS sets the rounds (default 5), VEMLOX_BENCH_WORKERS the
# workers (default 4), VEMLOX_BENCH_RUNS the runs (default 240).
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
shard=$build/vemlox-shard
workers=${VEMLOX_BENCH_WORKERS:-4}
runs=${VEMLOX_BENCH_RUNS:-240}
command -v script > /dev/null 2>&1 || { skip "shard progress cost" "script(1) is not installed"; exit 0; }
work=$scratch/shard-progress
rm -rf "$work"
mkdir -p "$work/in"
# A tool of a fixed amount of CPU work, about 50 ms, answering sat.
cat > "$work/tool" <<'EOF'
#!/bin/sh
awk 'BEGIN { for (i = 0; i < 400000; i++) s += i; print "sat" }'
EOF
chmod +x "$work/tool"
input_list "$work/in" "$runs" > "$work/list"

# campaign terminal|file: one whole work, its wall seconds.
campaign() {
  dir=$work/w.$1
  rm -rf "$dir"
  mkdir "$dir"
  n=$("$shard" split --workers "$workers" --out-prefix "$dir/list." --positions "$dir/positions" "$work/list")
  run="'$shard' work --chunks $n --workers $workers --vemlox '$vemlox' '$dir' --cpu 10 --format File:Answer:Cpu -- '$work/tool'"
  [ "$1" = file ] && run="$run 2> '$dir.err'"
  start=$(date +%s.%N)
  script -qec "$run" /dev/null > "$dir.screen" < /dev/null || { note "the campaign failed ($1)"; exit 1; }
  end=$(date +%s.%N)
  [ "$(cat "$dir"/*/stats | grep -c ',sat,')" -eq "$runs" ] || { note "the campaign lost runs ($1)"; exit 1; }
  if [ "$1" = terminal ]; then
    grep -q ' runs, ' "$dir.screen" || { note "no progress line on the terminal"; exit 1; }
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

: > "$work/ratios"
round=1
while [ $round -le "$rounds" ]; do
  if [ $((round % 2)) -eq 1 ]; then
    t=$(campaign terminal)
    f=$(campaign file)
  else
    f=$(campaign file)
    t=$(campaign terminal)
  fi
  note "round $round: terminal $t s, file $f s"
  ratio "$t" "$f" >> "$work/ratios"
  round=$((round + 1))
done
verdict "shard progress cost (terminal / file, $runs runs, $workers workers, median of $rounds rounds)" \
  "$(median < "$work/ratios")" "<=" 1.02
rm -rf "$work"
