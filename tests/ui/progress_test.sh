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
session=vemlox-progress-$$ names=vemlox-progress-names-$$
trap 'for s in "$session" "$names"; do tmux kill-session -t "$s" 2>/dev/null || true; done; rm -rf "$work"' EXIT
: > "$work/a.smt"; : > "$work/b.smt"; : > "$work/c.smt"
export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm

fail() { echo "FAIL: $*" >&2; echo "--- screen:" >&2; cat "$work/screen" >&2; exit 1; }
screen() { tmux capture-pane -p -t "${1:-$session}" > "$work/screen"; }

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

# An input whose name holds control sequences (set the title, clear the
# screen): the line shows each control byte as '?', and the terminal takes
# neither. The line printed before the harness must stay on the screen.
evil=$(printf 'x\033]0;pwned\007y\033[2Jz.smt')
: > "$work/$evil"
tmux new-session -d -s "$names" -x 160 -y 20 \
  "echo before; '$vemlox' --cpu 1 --out '$work/out3' '$work/$evil' -- '$fake' spin; echo finished; sleep 60"
shown=""
for _ in $(seq 1 60); do
  sleep 0.1
  screen "$names"
  if grep -q 'finished' "$work/screen"; then break; fi
  if grep -qF "running $work/x?]0;pwned?y?[2Jz.smt" "$work/screen"; then
    shown=yes
    grep -q '^before$' "$work/screen" || fail "the screen was cleared"
  fi
done
[ -n "$shown" ] || fail "no progress line with the control bytes shown as '?'"
title=$(tmux display -p -t "$names" '#{pane_title}')
[ "$title" != pwned ] || fail "the name set the terminal's title"
echo "progress line: ok"
