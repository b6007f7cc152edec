# The harness's own CPU time while one run lasts: a tool that spins until
# its 3 s CPU limit stops it, with the harness watching the tree (a cgroup
# as root, /proc as nobody). The harness's share is its own user plus
# system time (the batch's rusage less the run's Cpu and Sys) over the run's
# wall-clock time, in percent of a core. Goal for the /proc path: at most 1%.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
work=$scratch/watch-cost
mkdir -p "$work"
chmod 755 "$work"
: > "$work/in.smt2"
chmod 644 "$work/in.smt2"

# share PREFIX...: one batch, its harness's share of a core in percent.
share() {
  out=$work/out.$$
  rm -rf "$out.parent"
  mkdir -m 755 "$out.parent"
  chown "${owner:-0}" "$out.parent"
  python3 - "$@" "$vemlox" --cpu 3 --out "$out.parent/out" --format Cpu:Sys:Wall "$work/in.smt2" -- /bin/sh -c 'while :; do :; done' <<'PY'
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

r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  line="round $r:"
  if [ "$(id -u)" = 0 ]; then
    owner=0 share env >> "$work/cgroup" || { fail "watch cost" "a batch failed"; exit 0; }
    line="$line cgroup $(tail -1 "$work/cgroup")%"
    if command -v setpriv > /dev/null 2>&1 && id nobody > /dev/null 2>&1; then
      owner=nobody share setpriv --reuid=nobody --regid=nogroup --clear-groups >> "$work/proc" ||
        { fail "watch cost" "a batch as nobody failed"; exit 0; }
      line="$line /proc $(tail -1 "$work/proc")%"
    fi
  else
    share env >> "$work/proc" || { fail "watch cost" "a batch failed"; exit 0; }
    line="$line /proc $(tail -1 "$work/proc")%"
  fi
  note "$line"
done
[ -s "$work/cgroup" ] && info "watch cost: harness's own CPU during a 3 s run, cgroup path" "$(median < "$work/cgroup")" "% of a core"
if [ -s "$work/proc" ]; then
  verdict "watch cost: harness's own CPU during a 3 s run, /proc path" "$(median < "$work/proc")" "<=" 1 "% of a core"
else
  skip "watch cost: /proc path" "needs an ordinary user (root with setpriv, or not root)"
fi
rm -rf "$work"
