# The harness's own CPU time while one run lasts: a tool that spins until
# its 3 s CPU limit stops it, with the harness watching the tree (a cgroup
# as root, /proc as nobody). The harness's share is its own user plus
# system time (the batch's rusage less the run's Cpu and Sys) over the run's
# wall-clock time, in percent of a core. Goal for the /proc path: at most 1%.
# The same with --applyMem over a tree of two such processes (their resident
# sets' sum over the peak of one: the looks read their proportional set
# sizes too, once, as the tree stays as it is).
# VEMLOX_BENCH_BASELINE names another vemlox binary (an earlier build, say)
# whose share is measured beside, in the same rounds.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
work=$scratch/watch-cost
mkdir -p "$work"
chmod 755 "$scratch" "$work"
: > "$work/in.smt2"
chmod 644 "$work/in.smt2"

baseline=${VEMLOX_BENCH_BASELINE:-}
if [ -n "$baseline" ]; then
  cp "$baseline" "$work/baseline"
  chmod 755 "$work/baseline"
fi

# share PREFIX...: one batch of $harness, its harness's share of a core in
# percent.
harness=$vemlox
share() {
  out=$work/out.$$
  rm -rf "$out.parent"
  mkdir -m 755 "$out.parent"
  chown "${owner:-0}" "$out.parent"
  python3 - "$@" "$harness" --cpu 3 $memory --out "$out.parent/out" --format Cpu:Sys:Wall "$work/in.smt2" -- /bin/sh -c "$spin" <<'PY'
import os, sys
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
if status != 0:
    sys.exit(1)
path = [a for a in sys.argv if a.endswith("/out")][0] + "/stats"
cpu, sysc, wall = (float(x) for x in open(path).read().splitlines()[1].split(","))
own = usage.ru_utime + usage.ru_stime - cpu - sysc
print("%.4f" % (100 * own / wall))
PY
  rm -rf "$out.parent"
}

# round NAME: one batch on each path, its shares appended to NAME.cgroup and
# NAME.proc (NAME.memory.proc with --applyMem); prints the figures.
memory= spin='while :; do :; done'
round() {
  if [ "$(id -u)" = 0 ]; then
    owner=0 share env >> "$work/$1.cgroup" || return 1
    printf ' %s cgroup %s%%' "$1" "$(tail -1 "$work/$1.cgroup")"
    if command -v setpriv > /dev/null 2>&1 && id nobody > /dev/null 2>&1; then
      owner=nobody share setpriv --reuid=nobody --regid=nogroup --clear-groups >> "$work/$1.proc" || return 1
      printf ' %s /proc %s%%' "$1" "$(tail -1 "$work/$1.proc")"
      memory='--applyMem --mem 2000' spin='while :; do :; done & while :; do :; done'
      owner=nobody share setpriv --reuid=nobody --regid=nogroup --clear-groups >> "$work/$1.memory.proc" || return 1
      memory= spin='while :; do :; done'
      printf ' %s /proc --applyMem %s%%' "$1" "$(tail -1 "$work/$1.memory.proc")"
    fi
  else
    share env >> "$work/$1.proc" || return 1
    printf ' %s /proc %s%%' "$1" "$(tail -1 "$work/$1.proc")"
  fi
}

r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  harness=$vemlox
  line="round $r:$(round vemlox)" || { fail "watch cost" "a batch failed"; exit 0; }
  if [ -n "$baseline" ]; then
    harness=$work/baseline
    line="$line$(round baseline)" || { fail "watch cost" "a batch of the baseline failed"; exit 0; }
  fi
  note "$line"
done
[ -s "$work/vemlox.cgroup" ] && info "watch cost: harness's own CPU during a 3 s run, cgroup path" "$(median < "$work/vemlox.cgroup")" "% of a core"
[ -s "$work/baseline.cgroup" ] && info "watch cost: the same of $baseline, cgroup path" "$(median < "$work/baseline.cgroup")" "% of a core"
if [ -s "$work/vemlox.proc" ]; then
  verdict "watch cost: harness's own CPU during a 3 s run, /proc path" "$(median < "$work/vemlox.proc")" "<=" 1 "% of a core"
  [ -s "$work/baseline.proc" ] && info "watch cost: the same of $baseline, /proc path" "$(median < "$work/baseline.proc")" "% of a core"
  if [ -s "$work/vemlox.memory.proc" ]; then
    verdict "watch cost: the same with --applyMem over two processes, /proc path" "$(median < "$work/vemlox.memory.proc")" "<=" 1 "% of a core"
    [ -s "$work/baseline.memory.proc" ] && info "watch cost: the same of $baseline, /proc path with --applyMem" "$(median < "$work/baseline.memory.proc")" "% of a core"
  fi
else
  skip "watch cost: /proc path" "needs an ordinary user (root with setpriv, or not root)"
fi
rm -rf "$work"
