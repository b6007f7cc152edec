#!/bin/sh
# The harness at a real terminal (tmux running an interactive bash with job
# control): Ctrl-C reaches the harness alone, which ends the batch by SIGINT
# with the run's tree, also when the tool catches SIGINT itself; a batch
# started with & is not reached by Ctrl-C and runs to its end; a tool that
# reads the terminal is stopped by it (SIGTTIN) and --wall ends it. A tool's
# own `kill 0` reaches its run only.
# Usage: terminal_test.sh VEMLOX FAKE_TOOL
set -eu
vemlox=$1 fake=$2
for tool in tmux bash; do
  command -v "$tool" >/dev/null 2>&1 || {
    [ "${CI:-}" = true ] && { echo "$tool missing in CI" >&2; exit 1; }
    echo "SKIP: $tool is not installed"; exit 77
  }
done
work=$(mktemp -d)
session=vemlox-terminal-$$
mark=VEMLOX_TERMINAL_MARK=$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; pkill -KILL -f "$work" 2>/dev/null || true; rm -rf "$work"' EXIT
export TERM="${TERM:-xterm}"
[ "$TERM" = dumb ] && export TERM=xterm
for f in a b c; do : > "$work/$f.smt"; done

fail() {
  echo "FAIL: $*" >&2
  tmux capture-pane -p -t "$session" >&2 || true
  for f in "$work"/*/stats; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}
# Types a command line into the shell.
type_line() { tmux send-keys -t "$session" "$1" Enter; }
# Waits until the file $1 exists, for at most ten seconds.
wait_for() {
  for _ in $(seq 1 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "no $1"
}
alive() { grep -l "$mark" /proc/[0-9]*/environ 2>/dev/null | wc -l; }

tmux new-session -d -s "$session" -x 200 -y 40 "env $mark bash --norc --noprofile -i"
sleep 0.5

# b.smt: a tool that catches SIGINT (and would go on), with a worker in the
# background; it says it started.
cat > "$work/catcher" <<SCRIPT
#!/bin/sh
case \$1 in *b.smt) trap 'echo caught >> "$work/caught"' INT; "$fake" spin "\$1" & : > "$work/started"; while :; do sleep 0.05; done;; esac
echo VEMLOX_STAT result sat
SCRIPT
chmod +x "$work/catcher"
type_line "'$vemlox' --cpu -1 --out '$work/int' --format File:result '$work/a.smt' '$work/b.smt' '$work/c.smt' -- '$work/catcher'"
wait_for "$work/started"
tmux send-keys -t "$session" C-c
# The shell takes the interrupt before the next line is typed.
sleep 0.5
# bash drops the rest of a command line whose command SIGINT ended: the
# status is asked on a line of its own.
type_line "echo \"status \$?\" > '$work/int.status'"
wait_for "$work/int.status"
[ "$(cat "$work/int.status")" = "status 130" ] || fail "Ctrl-C: $(cat "$work/int.status"), not 130"
[ ! -e "$work/caught" ] || fail "the tool got the terminal's SIGINT"
[ "$(wc -l < "$work/int/stats")" -eq 2 ] || fail "Ctrl-C: the finished run's row alone should stay"
sleep 0.2
[ "$(alive)" -le 1 ] || fail "Ctrl-C: processes of the batch outlived it"   # the shell itself

# A batch in the background (&): Ctrl-C at the prompt does not reach it.
rm -f "$work/started"
cat > "$work/slow" <<SCRIPT
#!/bin/sh
case \$1 in *b.smt) : > "$work/started"; sleep 1;; esac
echo VEMLOX_STAT result sat
SCRIPT
chmod +x "$work/slow"
type_line "'$vemlox' --cpu 5 --out '$work/bg' --format File:result '$work/a.smt' '$work/b.smt' '$work/c.smt' -- '$work/slow' & "
wait_for "$work/started"
tmux send-keys -t "$session" C-c
# The shell takes the interrupt before the next line is typed.
sleep 0.5
type_line "wait; echo \"status \$?\" > '$work/bg.status'"
wait_for "$work/bg.status"
[ "$(cat "$work/bg.status")" = "status 0" ] || fail "background batch: $(cat "$work/bg.status")"
[ "$(grep -c ',sat$' "$work/bg/stats")" -eq 3 ] || fail "background batch: not every run has its row"

# A tool that reads the terminal is stopped by it, and --wall ends it; a
# tool's kill 0 ends its own run and nothing else.
cat > "$work/reader" <<SCRIPT
#!/bin/bash
case \$1 in
  *a.smt) read -r line; echo "VEMLOX_STAT result read";;
  *b.smt) trap 'kill 0' EXIT; "$fake" spin "\$1" & echo VEMLOX_STAT result sat;;
  *) echo VEMLOX_STAT result sat;;
esac
SCRIPT
chmod +x "$work/reader"
type_line "'$vemlox' --wall 2 --out '$work/tty' --format File:result:Limit '$work/a.smt' '$work/b.smt' '$work/c.smt' -- '$work/reader'; echo \"status \$?\" > '$work/tty.status'"
wait_for "$work/tty.status"
[ "$(cat "$work/tty.status")" = "status 0" ] || fail "terminal reader: $(cat "$work/tty.status")"
grep -qx 'a.smt,,wall' "$work/tty/stats" || fail "the terminal reader was not stopped at the wall limit"
grep -qx 'b.smt,sat,' "$work/tty/stats" || fail "kill 0 in the tool"
grep -qx 'c.smt,sat,' "$work/tty/stats" || fail "the batch did not go on after kill 0"
echo "PASS"
