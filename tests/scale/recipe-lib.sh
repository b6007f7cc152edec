# Shared by the recipe tests: a set of inputs, a sequential run of them and
# the comparison of a merged result directory with it. Sourced, not run.
#
# The caller sets: vemlox, shard (the two programs), source (the source tree)
# and tmp (a fresh directory that the caller removes).
# shellcheck disable=SC2154  # those four come from the caller

fail() { echo "FAIL: $*" >&2; exit 1; }

# The tool: the demo tool, plus two statistics that show how its arguments
# arrived, so that an argument with a blank must survive every hand-over.
makeTool() {
  cat > "$tmp/tool" <<TOOL
#!/bin/sh
echo "VEMLOX_STAT argc \$#"
echo "VEMLOX_STAT first \$(printf %s "\$1" | tr ' ' _)"
exec "$source/examples/demo-tool" "\$@"
TOOL
  chmod +x "$tmp/tool"
}

# Writes $tmp/list: copies of the example inputs under distinct names, two
# that spin until the CPU limit at the front (so that they fall into
# different shards and the shards overlap in time), and one name with a
# blank.
makeInputs() {
  mkdir -p "$tmp/in"
  : > "$tmp/list"
  for i in 1 2; do
    cp "$source/examples/inputs/spin.smt2" "$tmp/in/spin-$i.smt2"
    echo "$tmp/in/spin-$i.smt2" >> "$tmp/list"
  done
  for i in 1 2 3 4; do
    for name in bits small-sat small-unsat; do
      cp "$source/examples/inputs/$name.smt2" "$tmp/in/$name-$i.smt2"
      echo "$tmp/in/$name-$i.smt2" >> "$tmp/list"
    done
  done
  cp "$source/examples/inputs/bits.smt2" "$tmp/in/with blank.smt2"
  echo "$tmp/in/with blank.smt2" >> "$tmp/list"
}

# The options every run gets, sequential or sharded.
format=File:Status:result:conflicts:decisions:argc:first:Cpu:Sys:Wall:Mem

# Runs every input of $tmp/list in one vemlox process into $1.
runSequential() {
  seqOut=$1
  set --
  while IFS= read -r input; do set -- "$@" "$input"; done < "$tmp/list"
  "$vemlox" --out "$seqOut" --cpu 1 --format "$format" "$@" -- "$tmp/tool" 'a b' ||
    fail "the sequential run failed"
}

# The table without the measured columns: times and peak memory differ from
# run to run, everything else must not.
withoutMeasures() {
  awk -F, -v OFS=, '
    NR == 1 { for (i = 1; i <= NF; i++)
                if ($i ~ /^(Cpu|Sys|Wall|Mem)$/) drop[i] = 1 }
    { for (i in drop) $i = "-"; print }' "$1"
}

# The merged directory $2 must hold what the sequential run $1 holds: the
# same rows in the same order (all columns but the measured ones), the same
# timeouts and the same captures, byte for byte.
# A failure that shows both tables and both lists whole, measured columns
# included, so that it explains itself.
failBoth() {
  for dir in "$1" "$2"; do
    for file in stats timeouts memouts; do
      echo "--- $dir/$file:" >&2
      cat "$dir/$file" >&2 2>/dev/null || echo "(missing)" >&2
    done
  done
  fail "$3"
}

compareWithSequential() {
  withoutMeasures "$1/stats" > "$tmp/expected"
  withoutMeasures "$2/stats" > "$tmp/actual"
  diff "$tmp/expected" "$tmp/actual" >&2 || failBoth "$1" "$2" "'$2/stats' differs from the sequential run"
  [ "$(wc -l < "$1/stats")" -eq "$(($(wc -l < "$tmp/list") + 1))" ] ||
    failBoth "$1" "$2" "the sequential table does not hold one row per input"
  grep -q ',a_b,' "$2/stats" || failBoth "$1" "$2" "the tool's argument 'a b' did not arrive whole"
  sort "$1/timeouts" > "$tmp/expected"
  sort "$2/timeouts" > "$tmp/actual"
  diff "$tmp/expected" "$tmp/actual" >&2 || failBoth "$1" "$2" "'$2/timeouts' differs from the sequential run"
  [ "$(wc -l < "$2/timeouts")" -eq 2 ] || failBoth "$1" "$2" "'$2/timeouts' does not list the two spinning inputs"
  [ "$(wc -l < "$1/timeouts")" -eq 2 ] || failBoth "$1" "$2" "'$1/timeouts' does not list the two spinning inputs"
  (cd "$1" && ls) > "$tmp/expected"
  (cd "$2" && ls) > "$tmp/actual"
  diff "$tmp/expected" "$tmp/actual" >&2 || fail "'$2' holds other files than the sequential run"
  for file in "$1"/*.stdout "$1"/*.stderr; do
    cmp "$file" "$2/${file##*/}" >&2 || fail "capture '${file##*/}' differs"
  done
}

# Writes $tmp/fail-once, a stand-in for vemlox that fails once, before it
# runs anything, for the chunk that holds input $1, and else runs vemlox.
makeFailOnce() {
  touch "$tmp/fail-armed"
  cat > "$tmp/fail-once" <<WRAPPER
#!/bin/sh
case "\$*" in
  *"$1"*) if [ -e "$tmp/fail-armed" ]; then rm -f "$tmp/fail-armed"; exit 1; fi ;;
esac
exec "$vemlox" "\$@"
WRAPPER
  chmod +x "$tmp/fail-once"
}

# The number of result directories 0, 1, ... under $1.
shardCount() {
  n=0
  while [ -d "$1/$n" ]; do n=$((n + 1)); done
  echo "$n"
}

# The recipe $1's usage: -h and --help, also after an option, print the
# usage on standard output and exit 0 without running anything; an unknown
# option gives the one-line usage on standard error and exit status 2.
checkHelp() {
  name=${1##*/}
  while IFS='|' read -r args want stream pattern; do
    status=0
    # shellcheck disable=SC2086  # the arguments are split on purpose
    sh "$1" $args > "$tmp/help.out" 2> "$tmp/help.err" || status=$?
    [ "$status" -eq "$want" ] || fail "'$name $args' exited with status $status, not $want: $(cat "$tmp/help.err")"
    grep -q -e "$pattern" "$tmp/help.$stream" ||
      fail "'$name $args' wrote no '$pattern' on std$stream: $(cat "$tmp/help.$stream")"
    if [ "$want" -eq 0 ]; then
      [ ! -s "$tmp/help.err" ] || fail "'$name $args' wrote on standard error: $(cat "$tmp/help.err")"
      grep -q -e '-o OUT LISTFILE' "$tmp/help.out" || fail "'$name $args' does not show the command line"
    fi
  done <<CASES
--help|0|out|^Usage: $name 
-h|0|out|^Usage: $name 
-j 2 --help|0|out|^Usage: $name 
-x|2|err|usage: .*$name
CASES
}

# A target that exists and is not a directory the merge may use is refused
# before anything runs: no work directory is made, the target stays as it
# was. $1 is the recipe, run with sh and the rest of its arguments.
checkTargetRefused() {
  recipe=$1
  shift
  echo "the user's text" > "$tmp/precious"
  ln -s "$tmp/in" "$tmp/a-link"
  for target in "$tmp/precious" "$tmp/a-link"; do
    if sh "$recipe" -o "$target" "$tmp/list" --cpu 1 "$@" -- "$tmp/tool" 2> "$tmp/err"; then
      fail "the recipe took '$target' as its target"
    fi
    grep -q "exists and is not a directory" "$tmp/err" || fail "unclear refusal: $(cat "$tmp/err")"
    [ ! -e "$target.shards" ] || fail "work began for '$target'"
  done
  [ "$(cat "$tmp/precious")" = "the user's text" ] || fail "the target file was changed"
  rm -f "$tmp/precious" "$tmp/a-link"
}
