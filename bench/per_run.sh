# Cost per run: the harness over many runs of /bin/true against the floor
# program (bench_floor), a bash loop with redirections and timeout, and GNU
# parallel -j1. The contenders take turns within each round, in an order
# that rotates from round to round, and each ratio is the median over the
# rounds of the ratio within a round, so that a slow stretch of a shared
# machine falls on all contenders alike.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
runs=${VEMLOX_BENCH_RUNS:-2000}
tool=/bin/true
work=$scratch/per-run
empty_inputs "$work/in" "$runs"
ls "$work/in" | sort -t- -k2 -n | sed "s|^|$work/in/|" > "$work/list"
set -- $(cat "$work/list")

contenders="floor vemlox"
if command -v bash > /dev/null 2>&1; then contenders="$contenders bash"; else skip "per run: bash loop" "bash not found"; fi
if command -v parallel > /dev/null 2>&1; then contenders="$contenders parallel"; else skip "per run: parallel" "GNU parallel not found"; fi
# VEMLOX_BENCH_BASELINE names another vemlox binary (an earlier build, say)
# to time beside this one.
baseline=${VEMLOX_BENCH_BASELINE:-}
if [ -n "$baseline" ]; then contenders="$contenders baseline"; fi
# As root the harness watches each run's tree through a cgroup; as an
# ordinary user (nobody, here) through /proc. Both paths are timed.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null 2>&1 && id nobody > /dev/null 2>&1; then
  contenders="$contenders proc"
  chmod 755 "$scratch" "$work" "$work/in"
  chmod 644 "$work"/in/*
else
  skip "per run: vemlox through /proc" "needs root and setpriv to run the harness as nobody"
fi

# run_one NAME INPUT...: runs one contender over the inputs into a fresh
# result directory and prints bench_measure's figures.
run_one() {
  name=$1
  shift
  out=$work/out-$name
  rm -rf "$out"
  mkdir "$out"
  case $name in
    floor) "$measure" "$build/bench/bench_floor" "$out" "$tool" "$@" ;;
    vemlox) "$measure" "$vemlox" --out "$out" --format File:Cpu:Status "$@" -- "$tool" ;;
    baseline) "$measure" "$baseline" --out "$out" --format File:Cpu:Status "$@" -- "$tool" ;;
    proc) rmdir "$out"; mkdir -m 755 "$out.parent"; chown nobody "$out.parent"
          "$measure" setpriv --reuid=nobody --regid=nogroup --clear-groups \
            "$vemlox" --out "$out.parent/out" --format File:Cpu:Status "$@" -- "$tool"
          rm -rf "$out.parent" ;;
    bash) "$measure" bash -c '
            out=$1; shift
            for f in "$@"; do
              l=${f##*/}
              timeout 60 /bin/true "$f" > "$out/$l.stdout" 2> "$out/$l.stderr"
              echo "$l,$?" >> "$out/stats"
            done' bash "$out" "$@" ;;
    parallel) "$measure" parallel --will-cite -j1 --joblog "$out/stats" \
                "$tool {} > $out/{/}.stdout 2> $out/{/}.stderr" :::: "$work/list" ;;
  esac
}

r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  # Rotate the order by one place per round.
  order=$(rotated "$r" $contenders)
  line="round $r:"
  for name in $order; do
    figures=$(run_one "$name" "$@") || { fail "per run: $name" "a run of $runs failed"; exit 0; }
    wall=$(wall_of "$figures")
    eval "t_$name=\$wall"
    line="$line $name $(awk -v t="$wall" -v n="$runs" 'BEGIN { printf "%.3f ms/run", t * 1000 / n }')"
  done
  note "$line"
  rows=$(wc -l < "$work/out-vemlox/stats")
  if [ "$rows" -ne $((runs + 1)) ]; then
    fail "per run: vemlox" "its table has $rows lines, not $((runs + 1))"
    exit 0
  fi
  for name in $contenders; do
    eval "echo \$t_$name" >> "$work/t-$name"
    [ "$name" = floor ] && continue
    eval "ratio \$t_$name \$t_floor" >> "$work/r-$name"
    [ "$name" = vemlox ] || [ "$name" = proc ] || eval "ratio \$t_vemlox \$t_$name" >> "$work/v-$name"
  done
done

floor_ms=$(median < "$work/t-floor" | awk -v n="$runs" '{ printf "%.6f\n", $1 * 1000 / n }')
info "per run: floor time per run ($(nproc) cores)" "$floor_ms" " ms"
verdict "per run: vemlox / floor" "$(median < "$work/r-vemlox")" "<=" 1.02
[ -f "$work/r-baseline" ] && info "per run: vemlox / $baseline" "$(median < "$work/v-baseline")"
[ -f "$work/r-proc" ] && verdict "per run: vemlox through /proc (as nobody) / floor" "$(median < "$work/r-proc")" "<=" 1.02
for name in bash parallel; do
  [ -f "$work/r-$name" ] || continue
  case $name in bash) label="bash loop with timeout" ;; parallel) label="parallel -j1" ;; esac
  info "per run: $label / floor" "$(median < "$work/r-$name")"
  verdict "per run: vemlox / $label" "$(median < "$work/v-$name")" "<" 1
done
rm -rf "$work"
