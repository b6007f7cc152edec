#!/bin/sh
# The progress line, read off a real terminal: tmux runs the harness in a
# detached session and capture-pane shows its screen while the batch runs
# and after it ended. Also: nothing of it when standard error is a file.
# Usage: progress_test.sh VEMLOX FAKE_TOOL
set -eu
vemlox=$1 fake=$2
command -v tmux >/dev/null 2>&1 || {
  [ "${CI:-}" = true ] && { echo "tmux missing in CI" >&2; exit 1; }
  echo "SKIP: tmux is not installed"; exit 77
}
work=$(mktemp -d)
session=vemlox-progress-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
: > "$work/a.smt"; : > "$work/b.smt"; : > "$work/c.smt"
export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm

fail() { echo "FAIL: $*" >&2; echo "--- screen:" >&2; cat "$work/screen" >&2; exit 1; }
screen() { tmux capture-pane -p -t "$session" > "$work/screen"; }

# Three runs that the one-second limit stops; the shell prints "finished"
# once the harness ended, and then waits so that the screen can be read.
tmux new-session -d -s "$session" -x 160 -y 20 \
  "'$vemlox' --cpu 1 --out '$work/out' '$work/a.smt' '$work/b.smt' '$work/c.smt' -- '$fake' spin; echo finished; sleep 60"

seen=""
for _ in $(seq 1 60); do
  sleep 0.1
  screen
  if grep -q 'finished' "$work/screen"; then break; fi
  line=$(grep '^\[' "$work/screen" || true)
  case $line in
    "[1/3] 1 timeout, "*" elapsed, about "*" left, running $work/b.smt"*) seen="$seen second" ;;
    "[0/3] 0 timeouts, "*" elapsed, running $work/a.smt"*) seen="$seen first" ;;
  esac
done
case $seen in *first*) ;; *) fail "no progress line for the first run" ;; esac
case $seen in *second*) ;; *) fail "no progress line for the second run" ;; esac
grep -q finished "$work/screen" || fail "the batch did not end"
# Erased at the end: the screen holds nothing but the shell's line.
[ "$(grep -c . "$work/screen")" -eq 1 ] || fail "the progress line was not erased"
[ "$(wc -l < "$work/out/timeouts")" -eq 3 ] || fail "timeouts list"

# With standard error a file, and in verbose mode, no progress at all, and
# standard output stays clean.
"$vemlox" --cpu 1 --out "$work/out2" "$work/a.smt" -- "$fake" exit 0 > "$work/out.txt" 2> "$work/err.txt"
[ ! -s "$work/err.txt" ] || fail "progress on a standard error that is a file"
[ ! -s "$work/out.txt" ] || fail "something on standard output"
echo "progress line: ok"
