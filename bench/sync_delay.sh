# The delay that the table's syncs add to the watch. A batch of quick runs
# (rows, and so syncs of the table on the harness's helper thread) where
# every fourth run is a tool that sleeps until --wall 1 kills it, under a
# slow disk's syncs (bench_slow_sync preloaded: each fsync and fdatasync
# waits VEMLOX_BENCH_SYNC_MS, default 200 ms, before it works). The
# look-to-kill latency is a killed run's Wall less the limit: its median
# over the killed runs of a batch, then over the rounds. Side by side: this
# build with the slow syncs, this build, and VEMLOX_BENCH_BASELINE (another
# vemlox binary, one without syncs, say) with the slow syncs. The batch's
# wall time is shown too: a timeout's list entry is synced on the main
# thread, between two runs, where it holds up no kill.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
work=$scratch/sync-delay
shim=$build/bench/libbench_slow_sync.so
runs=${VEMLOX_BENCH_SYNC_RUNS:-40}
[ -f "$shim" ] || { skip "sync delay" "no $shim"; exit 0; }
mkdir -p "$work/in"
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  if [ $((i % 4)) -eq 0 ]; then : > "$work/in/slow-$i"; else : > "$work/in/quick-$i"; fi
done
set -- $(ls "$work/in" | sort -t- -k2 -n | sed "s|^|$work/in/|")
tool='case "$0" in *slow-*) exec sleep 10 ;; esac'

contenders="slow plain"
baseline=${VEMLOX_BENCH_BASELINE:-}
[ -n "$baseline" ] && contenders="$contenders baseline"

# run_one NAME INPUT...: one batch; prints its wall seconds and the median
# kill latency in milliseconds.
run_one() {
  name=$1
  shift
  out=$work/out-$name
  rm -rf "$out"
  case $name in
    slow) figures=$(LD_PRELOAD=$shim "$measure" "$vemlox" --out "$out" --wall 1 --format File:Wall "$@" -- /bin/sh -c "$tool") ;;
    plain) figures=$("$measure" "$vemlox" --out "$out" --wall 1 --format File:Wall "$@" -- /bin/sh -c "$tool") ;;
    baseline) figures=$(LD_PRELOAD=$shim "$measure" "$baseline" --out "$out" --wall 1 --format File:Wall "$@" -- /bin/sh -c "$tool") ;;
  esac || return 1
  latency=$(awk -F, 'NR > 1 && $1 ~ /^slow-/ { printf "%.3f\n", ($2 - 1) * 1000 }' "$out/stats" | median) || return 1
  printf '%s %s\n' "$(wall_of "$figures")" "$latency"
}

r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  order=$(rotated "$r" $contenders)
  line="round $r:"
  for name in $order; do
    result=$(run_one "$name" "$@") || { fail "sync delay: $name" "a batch failed"; exit 0; }
    set -- $result "$@"
    printf '%s\n' "$1" >> "$work/wall-$name"
    printf '%s\n' "$2" >> "$work/latency-$name"
    line="$line $name ${2} ms kill latency, ${1} s batch"
    shift 2
  done
  note "$line"
done

for name in $contenders; do
  case $name in
    slow) label="vemlox, syncs of ${VEMLOX_BENCH_SYNC_MS:-200} ms" ;;
    plain) label="vemlox" ;;
    baseline) label="$baseline, syncs of ${VEMLOX_BENCH_SYNC_MS:-200} ms" ;;
  esac
  info "sync delay: kill latency past --wall, $label" "$(median < "$work/latency-$name")" " ms"
  info "sync delay: batch of $runs runs, $label" "$(median < "$work/wall-$name")" " s"
done
against=plain
[ -n "$baseline" ] && against=baseline
info "sync delay: kill latency added by slow syncs (against $against)" \
  "$(awk -v a="$(median < "$work/latency-slow")" -v b="$(median < "$work/latency-$against")" 'BEGIN { print a - b }')" " ms"
rm -rf "$work"
