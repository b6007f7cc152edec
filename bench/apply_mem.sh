# The cost per run of --applyMem: the same batch of /bin/true runs with and
# without it, side by side, the order alternating from round to round. As
# root each run gets a memory cgroup of its own (made before it starts,
# removed after it, the run moved into it); as an ordinary user the /proc
# path samples instead and the figure says little.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
runs=${VEMLOX_BENCH_MEM_RUNS:-500}
work=$scratch/apply-mem
empty_inputs "$work/in" "$runs"
set -- "$work"/in/*.smt2

run_one() {
  name=$1
  shift
  rm -rf "$work/out"
  case $name in
    plain) "$measure" "$vemlox" --out "$work/out" --format File:Cpu:Status:Mem "$@" -- /bin/true ;;
    mem) "$measure" "$vemlox" --applyMem --out "$work/out" --format File:Cpu:Status:Mem "$@" -- /bin/true ;;
  esac
}

r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  if [ $((r % 2)) = 1 ]; then order="plain mem"; else order="mem plain"; fi
  for name in $order; do
    figures=$(run_one "$name" "$@") || { fail "applyMem: $name" "a run failed"; exit 0; }
    eval "t_$name=$(wall_of "$figures")"
  done
  note "round $r: without $(ratio "$t_plain" "$runs") s/run, with --applyMem $(ratio "$t_mem" "$runs") s/run"
  ratio "$t_mem" "$t_plain" >> "$work/r"
  awk -v a="$t_mem" -v b="$t_plain" -v n="$runs" 'BEGIN { printf "%.6f\n", (a - b) * 1000 / n }' >> "$work/d"
done
info "applyMem: batch with --applyMem / without ($runs runs of /bin/true, uid $(id -u))" "$(median < "$work/r")"
info "applyMem: added cost per run" "$(median < "$work/d")" " ms"
rm -rf "$work"
