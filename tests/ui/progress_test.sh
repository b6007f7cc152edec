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
session=vemlox-progress-$$ names=vemlox-progress-names-$$ interrupted=vemlox-progress-interrupted-$$
trap 'for s in "$session" "$names" "$interrupted"; do tmux kill-session -t "$s" 2>/dev/null || true; done; rm -rf "$work"' EXIT
: > "$work/a.smt"; : > "$work/b.smt"; : > "$work/c.smt"
export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm

fail() { echo "FAIL: $*" >&2; echo "--- screen:" >&2; cat "$work/screen" >&2; exit 1; }
screen() { tmux capture-pane -p -t "${1:-$session}" > "$work/screen"; }

# Three runs that the one-second limit stops; the shell prints "finished"
# once the harness ended, and then waits so that the screen can be read.
tmux new-session -d -s "$session" -x 160 -y 20 \
  "'$vemlox' --cpu 1 --format File --out '$work/out' '$work/a.smt' '$work/b.smt' '$work/c.smt' -- '$fake' spin; echo finished; sleep 60"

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
"$vemlox" --cpu 1 --format File --out "$work/out2" "$work/a.smt" -- "$fake" exit 0 > "$work/out.txt" 2> "$work/err.txt"
[ ! -s "$work/err.txt" ] || fail "progress on a standard error that is a file"
[ ! -s "$work/out.txt" ] || fail "something on standard output"

# An input whose name holds control sequences (set the title, clear the
# screen): the line shows each control byte as '?', and the terminal takes
# neither. The line printed before the harness must stay on the screen.
evil=$(printf 'x\033]0;pwned\007y\033[2Jz.smt')
: > "$work/$evil"
tmux new-session -d -s "$names" -x 160 -y 20 \
  "echo before; '$vemlox' --cpu 1 --format File --out '$work/out3' '$work/$evil' -- '$fake' spin; echo finished; sleep 60"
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

# Ctrl-C during a long run: the harness erases the line before it ends by
# SIGINT, and its tool goes with it. The shell's trap keeps the shell (not
# the harness: a trapped signal is at its default in a child) alive to say
# how the harness ended.
tmux new-session -d -s "$interrupted" -x 160 -y 20 \
  "trap 'echo interrupted' INT; '$vemlox' --format File --out '$work/out4' '$work/a.smt' '$work/b.smt' -- '$fake' spin; echo \"finished \$?\"; sleep 60"
running=""
for _ in $(seq 1 100); do
  sleep 0.1
  screen "$interrupted"
  if grep -q "^\[0/2\] 0 timeouts, .* elapsed, running $work/a.smt" "$work/screen"; then running=yes; break; fi
done
[ -n "$running" ] || fail "no progress line for the long run"
tmux send-keys -t "$interrupted" C-c
for _ in $(seq 1 100); do
  sleep 0.1
  screen "$interrupted"
  if grep -q 'finished' "$work/screen"; then break; fi
done
grep -qx 'finished 130' "$work/screen" || fail "the harness did not end by SIGINT"
! grep -q '^\[' "$work/screen" || fail "the progress line stayed after Ctrl-C"
[ "$(grep -c . "$work/screen")" -eq 2 ] || fail "more than the shell's lines after Ctrl-C"
[ "$(cat "$work/out4/stats")" = File ] || fail "a row for the interrupted run"
for cmdline in /proc/[0-9]*/cmdline; do
  [ "$(tr '\0' ' ' < "$cmdline" 2>/dev/null)" != "$fake spin $work/a.smt " ] || fail "the tool outlived the harness"
done
echo "progress line: ok"
