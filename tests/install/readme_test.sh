#!/bin/sh
# The README's commands, run as a reader copies them: every line of its sh
# code blocks (fenced, or indented) that starts with ./build/, cmake or mkdir,
# in the order they stand, in a copy of the source tree with a fresh build
# directory. That build directory is configured first as on a machine
# without GoogleTest, so the commands also show that the harness, its
# companions and the demo need only g++ and cmake.
#
# A command passes with exit status 0; vemlox-report may end with 1 when it
# reports a disagreement, as the README says. A table that the README shows
# after "File,..." must be what a command printed (the measured columns
# Cpu, Sys, Wall and Mem aside), and every DISAGREEMENT line it shows must
# be in vemlox-report's output. Left out: the test suite itself (ctest),
# commands run with sudo or holding a placeholder (..., /path/to/), and,
# outside CI, commands whose solver or gnuplot is missing.
# Usage: readme_test.sh CMAKE SOURCE_DIR
set -eu
. "$(dirname "$0")/common.sh"
cmake=$1 source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The README's `cmake` is the cmake of this build.
PATH=$(dirname "$cmake"):$PATH
export PATH

# Code lines of the README, continuation lines joined, one per line.
awk '
  /^```/ { if (fence) fence = 0; else fence = ($0 ~ /^```(sh|bash|shell)[ \t]*$/) ? 1 : 2; next }
  fence == 2 { next }
  fence == 1 || /^    / {
    line = $0
    sub(/^ +/, "", line)
    if (sub(/\\$/, "", line)) { held = held line; next }
    print held line
    held = ""
  }' "$source/README.md" > "$work/code"
grep -E '^(\./build/|cmake |mkdir )' "$work/code" > "$work/commands" || true
[ -s "$work/commands" ] || fail "found no ./build/, cmake or mkdir line in the README's code blocks"
grep -q '^cmake -S \. -B build' "$work/commands" || fail "the README has no 'cmake -S . -B build' command"

# The table the README shows ("it prints the table:") and its disagreements.
awk '/^```/ { if (!inblock) { inblock = 1; first = 1; next } else { if (shown) exit; inblock = 0; next } }
     inblock && first { first = 0; shown = /^File,/ }
     inblock && shown' "$source/README.md" > "$work/shown-table"
grep -E '^ *DISAGREEMENT ' "$source/README.md" | sed 's/^ *//' > "$work/shown-disagreements" || true

# The tree without version control and build directories.
mkdir "$work/src"
tar -C "$source" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$work/src" -xf -
cd "$work/src"
run_logged "$work/configure.log" "$cmake" -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
grep -q 'GoogleTest not found: the tests are left out' "$work/configure.log" ||
  { cat "$work/configure.log" >&2; fail "without GoogleTest, cmake does not say that the tests are left out"; }

# The measured columns vary from run to run; they are blanked out.
unmeasured() {
  awk -F, -v OFS=, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i ~ /^(Cpu|Sys|Wall|Mem)$/) drop[i] = 1 }
    { for (i in drop) $i = "-"; print }' "$1"
}

ran=0 skipped=0 table_seen=
n=0
while IFS= read -r command; do
  n=$((n + 1))
  why=
  case $command in
    *ctest*) why="runs the test suite" ;;
    *...*|*/path/to/*) why="holds a placeholder" ;;
  esac
  for pair in z3-wrapper:z3 cvc5-wrapper:cvc5 --plots:gnuplot campaign/ab.toml:cadical; do
    case $command in
      *"${pair%%:*}"*)
        tool=${pair#*:}
        command -v "$tool" >/dev/null 2>&1 && continue
        [ "${CI:-}" = true ] && fail "'$command' needs $tool, which is missing in CI"
        why="needs $tool, which is not installed" ;;
    esac
  done
  if [ -n "$why" ]; then
    echo "skip: $command ($why)"
    skipped=$((skipped + 1))
    continue
  fi
  status=0
  sh -c "$command" < /dev/null > "$work/out.$n" 2> "$work/err.$n" || status=$?
  case $status:$command in
    0:*) ;;
    1:./build/vemlox-report*) grep -q '^DISAGREEMENT ' "$work/out.$n" ||
                                { cat "$work/err.$n" >&2; fail "'$command' exited with status 1 without a disagreement"; } ;;
    *) cat "$work/out.$n" "$work/err.$n" >&2; fail "'$command' exited with status $status" ;;
  esac
  ran=$((ran + 1))
  echo "ok: $command"

  # The output from the table's header line on (a build's messages may
  # come first).
  awk -v header="$(head -n 1 "$work/shown-table")" '$0 == header { on = 1 } on' "$work/out.$n" > "$work/printed"
  if [ -s "$work/shown-table" ] && [ -s "$work/printed" ]; then
    unmeasured "$work/shown-table" > "$work/expected"
    unmeasured "$work/printed" > "$work/actual"
    cmp -s "$work/expected" "$work/actual" ||
      { diff "$work/expected" "$work/actual" >&2 || true; fail "'$command' printed another table than the README shows"; }
    table_seen=yes
  fi
  case $command in
    ./build/vemlox-report*)
      while IFS= read -r line; do
        grep -q -x -F "$line" "$work/out.$n" || fail "'$command' did not print the README's '$line'"
      done < "$work/shown-disagreements" ;;
  esac
done < "$work/commands"

if [ -s "$work/shown-table" ] && [ -z "$table_seen" ]; then
  fail "no command printed the table that the README shows: $(head -n 1 "$work/shown-table")"
fi
for command in vemlox vemlox-report vemlox-shard; do
  [ -x "build/$command" ] || fail "the README's build left no build/$command"
done
echo "ok: $ran commands of the README ran, $skipped left out"
