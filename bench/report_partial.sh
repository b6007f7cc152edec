#!/bin/sh
# What reading a campaign's work directory costs vemlox-report against
# reading its merged directory: one campaign of a few thousand runs in many
# chunks, merged, then the report of the work directory and the report of
# the merged directory side by side in rounds whose order rotates. The
# figure is the median over the rounds of each round's wall-time ratio,
# work over merged (each time the sum of several reports, so that the
# start of the program does not drown the reading).
#
#   sh bench/report_partial.sh BUILD-DIR SCRATCH-DIR
#
# VEMLOX_BENCH_ROUNDS sets the rounds (default 5), VEMLOX_BENCH_RUNS the
# runs (default 4000), VEMLOX_BENCH_CHUNKS the chunks (default: as split
# chooses them for 8 workers, the most it makes, 100 per worker), and
# VEMLOX_BENCH_REPEATS the reports per sample (default 10).
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
shard=$build/vemlox-shard
report=$build/vemlox-report
runs=${VEMLOX_BENCH_RUNS:-4000}
repeats=${VEMLOX_BENCH_REPEATS:-10}
work=$scratch/report-partial
rm -rf "$work"
mkdir -p "$work/in" "$work/w"
# An instant tool that answers sat and reports one statistic.
cat > "$work/tool" <<'EOF'
#!/bin/sh
echo sat
echo "VEMLOX_STAT conflicts 7"
EOF
chmod +x "$work/tool"
input_list "$work/in" "$runs" > "$work/list"
n=$("$shard" split --workers 8 --chunks "${VEMLOX_BENCH_CHUNKS:-0}" --out-prefix "$work/w/list." --positions "$work/w/positions" "$work/list")
"$shard" work --chunks "$n" --workers 8 --vemlox "$vemlox" "$work/w" --cpu 10 \
  --format File:Path:Status:Answer:Cpu:conflicts -- "$work/tool" 2> "$work/work.err" ||
  { note "the campaign failed"; cat "$work/work.err" >&2; exit 1; }
i=0
while [ $i -lt "$n" ]; do echo "$work/w/$i"; i=$((i + 1)); done |
  "$shard" merge --positions "$work/w/positions" --out "$work/merged" --from - ||
  { note "the merge failed"; exit 1; }
"$report" "$work/w" > "$work/of-work" && "$report" "$work/merged" > "$work/of-merged" ||
  { note "a report failed"; exit 1; }
rows=$(($(wc -l < "$work/merged/stats") - 1))
[ "$rows" -eq "$runs" ] || { note "the merged table has $rows rows of $runs"; exit 1; }

# sample DIR: seconds of `repeats` reports of DIR.
sample() {
  start=$(date +%s.%N)
  k=0
  while [ $k -lt "$repeats" ]; do
    "$report" "$1" > /dev/null || { note "a report of $1 failed"; exit 1; }
    k=$((k + 1))
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

: > "$work/ratios"
round=1
while [ $round -le "$rounds" ]; do
  if [ $((round % 2)) -eq 1 ]; then
    w=$(sample "$work/w")
    m=$(sample "$work/merged")
  else
    m=$(sample "$work/merged")
    w=$(sample "$work/w")
  fi
  note "round $round: work directory $w s, merged $m s ($repeats reports each)"
  ratio "$w" "$m" >> "$work/ratios"
  round=$((round + 1))
done
info "report of a work directory over its merged directory ($runs runs in $n chunks, median of $rounds rounds)" \
  "$(median < "$work/ratios")" "x"
rm -rf "$work"
