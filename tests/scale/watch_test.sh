#!/bin/sh
# Watching a campaign: the progress line of vemlox-shard work, read off a
# real terminal (tmux) and absent through a pipe, and vemlox-shard status
# on campaigns that run, stopped and finished, read back with Python's json.
# Usage: watch_test.sh progress|status VEMLOX VEMLOX-SHARD
set -eu
mode=$1 vemlox=$2 shard=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-watch-test.XXXXXX")
session=vemlox-watch-$$
pids=""
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  # A work that waits at the gate is let go and stopped as a user would,
  # so that none of its runs outlives the test.
  touch "$tmp/r/gate" 2>/dev/null || true
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/screen" ] && { echo "--- screen:" >&2; cat "$tmp/screen" >&2; }
  exit 1
}

# A solver that answers sat after a short while, spins on inputs named
# spin*, and a checker that fails every answer to an input named bad*.
cat > "$tmp/tool" <<'EOF'
#!/bin/sh
for f; do :; done
case $f in *spin*) while :; do :; done ;; esac
# With TOOL_GATE, the inputs a5 to a8 wait until that file exists: a
# campaign watched while it runs keeps both its workers at work until the
# watching is done.
if [ -n "${TOOL_GATE:-}" ]; then
  case $f in *a[5-8]) while [ ! -e "$TOOL_GATE" ]; do sleep 0.05; done ;; esac
fi
sleep "${TOOL_SLEEP:-0.2}"
echo sat
EOF
cat > "$tmp/check" <<'EOF'
#!/bin/sh
case $1 in *bad*) exit 1 ;; esac
exit 0
EOF
chmod +x "$tmp/tool" "$tmp/check"

# campaign DIR NAME...: inputs named NAME under DIR/in, split for 2
# workers into one chunk per two inputs; prints the chunk count.
campaign() {
  dir=$1
  shift
  mkdir -p "$dir/in" "$dir/w"
  for name; do echo x > "$dir/in/$name"; echo "$dir/in/$name"; done > "$dir/list"
  "$shard" split --workers 2 --chunks $(($# / 2)) --out-prefix "$dir/w/list." --positions "$dir/w/positions" "$dir/list"
}

# status DIR: `status --json` into $tmp/json, its exit status in $rc.
status() {
  rc=0
  "$shard" status --json "$1" > "$tmp/json" || rc=$?
}
# field KEY: the JSON's KEY as Python prints it (None, True, 3, 1.5).
field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$tmp/json" "$1"; }

if [ "$mode" = progress ]; then
  command -v tmux >/dev/null 2>&1 || {
    [ "${CI:-}" = true ] && { echo "tmux missing in CI" >&2; exit 1; }
    echo "SKIP: tmux is not installed"; exit 77
  }
  export TERM="${TERM:-xterm}"
  [ "$TERM" = dumb ] && export TERM=xterm
  # 12 runs in 6 chunks: one timeout, two failed checks, each of which
  # vemlox warns about on its standard error.
  n=$(campaign "$tmp/t" a1 a2 bad1 a3 spin1 a4 a5 a6 bad2 a7 a8 a9)
  command="'$shard' work --chunks $n --workers 2 --vemlox '$vemlox' '$tmp/t/w' --cpu 1 --format File:Answer:Checked --check '$tmp/check' -- '$tmp/tool'"
  tmux new-session -d -s "$session" -x 200 -y 30 "echo before; $command; echo \"finished \$?\"; sleep 60"
  seen="" mid=""
  for _ in $(seq 1 200); do
    sleep 0.05
    tmux capture-pane -p -t "$session" > "$tmp/screen"
    grep -q '^finished' "$tmp/screen" && break
    # vemlox's own progress line never shows: its standard error is a pipe.
    ! grep -q '^\[' "$tmp/screen" || fail "a chunk drew its own progress line"
    line=$(grep ' runs, ' "$tmp/screen" || true)
    [ -z "$line" ] && continue
    echo "$line" | grep -Eq '^([0-9]+)/12 runs, [01] timeouts?, 0 memouts, ([0-9]+ failed checks?, )?[0-2] workers?, 0:00:[0-9]{2} elapsed(, about 0:00:[0-9]{2} left)?$' ||
      fail "a progress line unlike the others: $line"
    seen=yes
    case $line in [1-9]*", about "*" left") mid=yes ;; esac
  done
  grep -q '^finished 0$' "$tmp/screen" || fail "the work did not end well"
  [ -n "$seen" ] || fail "no progress line"
  [ -n "$mid" ] || fail "no progress line with runs done and the time left"
  ! grep -q ' runs, ' "$tmp/screen" || fail "the progress line stayed at the end"
  grep -q '^before$' "$tmp/screen" || fail "the screen was cleared"
  # The chunks' lines came through whole, each on a line of its own.
  for name in bad1 bad2; do
    grep -qx "vemlox: warning: $name: the sat answer failed its check" "$tmp/screen" ||
      fail "the warning about $name did not come through whole"
  done
  [ "$(grep -c . "$tmp/screen")" -eq 4 ] || fail "more on the screen than the line before, two warnings and the end"
  # The figures equal the chunks' tables.
  "$shard" status --json "$tmp/t/w" > "$tmp/json"
  [ "$(field done)/$(field timeouts)/$(field failed_checks)" = 12/1/2 ] || fail "status: $(cat "$tmp/json")"

  # Through a pipe: the chunks' lines and nothing else.
  n=$(campaign "$tmp/p" a1 a2 bad1 a3)
  "$shard" work --chunks "$n" --workers 2 --vemlox "$vemlox" "$tmp/p/w" --cpu 1 --format File:Answer:Checked \
    --check "$tmp/check" -- "$tmp/tool" 2>&1 | cat > "$tmp/piped"
  [ "$(cat "$tmp/piped")" = "vemlox: warning: bad1: the sat answer failed its check" ] ||
    fail "through a pipe: $(od -c "$tmp/piped" | head -5)"
  echo "progress of work: ok"
  exit 0
fi

# Running, then finished: a slow campaign, watched while its two workers
# run. Without a Checked column, failed_checks is null.
n=$(campaign "$tmp/r" a1 a2 a3 a4 a5 a6 a7 a8)
TOOL_SLEEP=0.3 TOOL_GATE=$tmp/r/gate "$shard" work --chunks "$n" --workers 2 --vemlox "$vemlox" "$tmp/r/w" --cpu 5 --format File:Answer \
  -- "$tmp/tool" 2> "$tmp/r/err" &
work=$!
pids="$pids $work"
running=""
for _ in $(seq 1 100); do
  sleep 0.05
  status "$tmp/r/w"
  [ "$rc" -eq 0 ] || fail "status of a running work exited $rc"
  [ "$(field finished)" = False ] || break
  if [ "$(field done)" -ge 1 ] && [ "$(field workers)" -eq 2 ]; then running=yes; break; fi
done
[ -n "$running" ] || fail "status never saw the work running with its two workers: $(cat "$tmp/json")"
python3 - "$tmp/json" <<'EOF' || fail "status --json of a running work: $(cat "$tmp/json")"
import json, sys
s = json.load(open(sys.argv[1]))
for key in ("total", "done", "timeouts", "memouts", "workers", "elapsed", "eta"):
    assert isinstance(s[key], (int, float)) and not isinstance(s[key], bool), key
assert s["total"] == 8 and 1 <= s["done"] < 8 and s["failed_checks"] is None, s
assert s["stopped"] is False and s["finished"] is False and s["eta"] > 0, s
EOF
"$shard" status "$tmp/r/w" > "$tmp/line"
grep -Eq '^[0-9]/8 runs, 0 timeouts, 0 memouts, 2 workers, 0:00:0[0-9] elapsed, about 0:00:[0-9]{2} left, running$' "$tmp/line" ||
  fail "status line of a running work: $(cat "$tmp/line")"
touch "$tmp/r/gate"
wait "$work" || fail "the slow work failed: $(cat "$tmp/r/err")"
status "$tmp/r/w"
[ "$rc" -eq 0 ] || fail "status of a finished work exited $rc"
python3 - "$tmp/json" <<'EOF' || fail "status --json of a finished work: $(cat "$tmp/json")"
import json, sys
s = json.load(open(sys.argv[1]))
assert (s["total"], s["done"], s["workers"], s["eta"]) == (8, 8, 0, 0), s
assert s["finished"] is True and s["stopped"] is False and s["reason"] is None and s["elapsed"] > 0, s
EOF
[ -z "$(ls "$tmp/r/w" | grep '^alive\.')" ] || fail "a worker left its alive mark"

# Stopped by a failed chunk: the chunk of a4 has a vemlox that fails.
n=$(campaign "$tmp/s" a1 a2 a3 a4 a5 a6 a7 a8)
cat > "$tmp/failing" <<EOF
#!/bin/sh
case "\$*" in *a4*) exit 3 ;; esac
exec '$vemlox' "\$@"
EOF
chmod +x "$tmp/failing"
if "$shard" work --chunks "$n" --workers 1 --vemlox "$tmp/failing" "$tmp/s/w" --format File -- "$tmp/tool" 2> /dev/null; then
  fail "a work with a failed chunk succeeded"
fi
status "$tmp/s/w"
[ "$rc" -eq 1 ] || fail "status of a stopped work exited $rc"
python3 - "$tmp/json" <<'EOF' || fail "status --json of a stopped work: $(cat "$tmp/json")"
import json, sys
s = json.load(open(sys.argv[1]))
assert (s["total"], s["done"], s["workers"], s["eta"]) == (8, 2, 0, None), s
assert s["stopped"] is True and s["finished"] is False, s
assert s["reason"] == "chunk 1: vemlox exited with status 3", s
EOF
rc=0
"$shard" status "$tmp/s/w" > "$tmp/line" || rc=$?
[ "$rc" -eq 1 ] || fail "status line of a stopped work exited $rc"
grep -q '^2/8 runs, .*, stopped: chunk 1: vemlox exited with status 3$' "$tmp/line" || fail "status line: $(cat "$tmp/line")"

# A worker killed by SIGKILL: its alive mark goes stale (a window of 1.5 s
# instead of 30), and a worker of the same name goes on with --resume.
export VEMLOX_SHARD_ALIVE_WINDOW=1.5
n=$(campaign "$tmp/k" a1 a2 a3 a4 a5 a6)
TOOL_SLEEP=0.5 "$shard" work --chunks "$n" --worker A --vemlox "$vemlox" "$tmp/k/w" --format File -- "$tmp/tool" \
  2> /dev/null &
worker=$!
pids="$pids $worker"
for _ in $(seq 1 100); do
  sleep 0.05
  status "$tmp/k/w"
  [ "$(field done)" -ge 1 ] && break
done
[ "$(field workers)" -eq 1 ] || fail "the named worker is not at work: $(cat "$tmp/json")"
chunk=$(cat "/proc/$worker/task/$worker/children")
kill -9 "$worker"
wait "$worker" 2>/dev/null || true
# The chunk's vemlox lost its worker; stop it as a cancelled task's is.
for pid in $chunk; do kill "$pid" 2>/dev/null || true; done
sleep 2
# No worker alive past the window and a chunk in hand: stalled, exit 1,
# naming the chunk it left and when the worker was last seen.
status "$tmp/k/w"
[ "$rc" -eq 1 ] || fail "status after a killed worker exited $rc"
claimed=$(cd "$tmp/k/w" && for c in claim.*; do [ -e "done.${c#claim.}" ] || echo "${c#claim.}"; done)
python3 - "$tmp/json" "$claimed" <<'EOF' || fail "status --json of a stalled work: $(cat "$tmp/json")"
import datetime, json, sys
s = json.load(open(sys.argv[1]))
assert (s["workers"], s["eta"], s["stopped"], s["finished"]) == (0, None, False, False), s
assert s["stalled"] is True and s["waiting"] is False, s
assert s["unfinished"] == [int(sys.argv[2])], s
since = datetime.datetime.strptime(s["since"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
age = (datetime.datetime.now(datetime.timezone.utc) - since).total_seconds()
assert 1 <= age < 60, (age, s)
EOF
rc=0
"$shard" status "$tmp/k/w" > "$tmp/line" || rc=$?
grep -Eq ", stalled: no worker alive since [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z; chunk $claimed unfinished\$" "$tmp/line" &&
  [ "$rc" -eq 1 ] || fail "status line of a stalled work ($rc): $(cat "$tmp/line")"
[ -e "$tmp/k/w/alive.A" ] || fail "the killed worker's alive mark is gone, so this test shows nothing"
# A stop file wins over stalled.
echo "by hand" > "$tmp/k/w/stop"
status "$tmp/k/w"
[ "$rc/$(field stopped)/$(field stalled)/$(field reason)" = "1/True/False/by hand" ] ||
  fail "a stalled work with a stop file: $rc $(cat "$tmp/json")"
rm "$tmp/k/w/stop"
"$shard" work --chunks "$n" --release "$tmp/k/w"
"$shard" work --chunks "$n" --worker A --resume --vemlox "$vemlox" "$tmp/k/w" --format File -- "$tmp/tool" ||
  fail "a worker of the killed one's name did not go on"
status "$tmp/k/w"
[ "$(field done)/$(field finished)" = 6/True ] || fail "after the resume: $(cat "$tmp/json")"
[ ! -e "$tmp/k/w/alive.A" ] || fail "the alive mark stayed after the work"

# Split and not begun (a cluster's array still queued): waiting, exit 0;
# with a stop file, stopped.
n=$(campaign "$tmp/q" a1 a2 a3 a4)
status "$tmp/q/w"
[ "$rc" -eq 0 ] || fail "status of a queued work exited $rc"
python3 - "$tmp/json" <<'EOF' || fail "status --json of a queued work: $(cat "$tmp/json")"
import json, sys
s = json.load(open(sys.argv[1]))
assert s["waiting"] is True and s["stalled"] is False and s["stopped"] is False and s["finished"] is False, s
assert s["unfinished"] == [] and s["since"] is None and s["done"] == 0, s
EOF
"$shard" status "$tmp/q/w" | grep -q ', waiting$' || fail "status line of a queued work: $("$shard" status "$tmp/q/w")"
echo x > "$tmp/q/w/stop"
status "$tmp/q/w"
[ "$rc/$(field stopped)/$(field waiting)" = 1/True/False ] || fail "a queued work with a stop file: $rc $(cat "$tmp/json")"

# status changes nothing in WORK; a directory that holds no work is an error.
(cd "$tmp/k/w" && find . -exec stat -c '%n %s %Y' {} + | sort) > "$tmp/before"
"$shard" status "$tmp/k/w" > /dev/null
(cd "$tmp/k/w" && find . -exec stat -c '%n %s %Y' {} + | sort) > "$tmp/after"
cmp -s "$tmp/before" "$tmp/after" || fail "status changed WORK"
rc=0
"$shard" status "$tmp" 2> "$tmp/err" > /dev/null || rc=$?
[ "$rc" -eq 2 ] && grep -q '^vemlox-shard: status: .* holds no chunk list' "$tmp/err" || fail "status of no work: $rc $(cat "$tmp/err")"
echo "status: ok"
