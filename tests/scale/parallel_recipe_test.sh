#!/bin/sh
# The one-machine recipe for real: K workers at once, merged, against a
# sequential run of the same inputs.
#   parallel_recipe_test.sh VEMLOX VEMLOX-SHARD SOURCE-DIR
set -eu
vemlox=$1 shard=$2 source=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-parallel-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$source/tests/scale/recipe-lib.sh"
recipe=$source/examples/parallel/vemlox-parallel.sh
export VEMLOX="$vemlox" VEMLOX_SHARD="$shard"

checkHelp "$recipe"

makeTool
makeInputs
checkTargetRefused "$recipe"
runSequential "$tmp/seq"

# Three shards, three at a time.
sh "$recipe" -j 3 -o "$tmp/par" "$tmp/list" --cpu 1 --format "$format" \
  -- "$tmp/tool" 'a b' || fail "the recipe failed"
compareWithSequential "$tmp/seq" "$tmp/par"
# As many chunks as inputs: a short list is handed out one input at a time.
[ "$(shardCount "$tmp/par.shards")" -eq 15 ] || fail "not one chunk per input"
# The two spinning inputs are chunks 0 and 1 and take a second each: the
# job log must show those chunks running at the same time.
awk -F'\t' 'NR > 1 { start[NR] = $3; end[NR] = $3 + $4 }
  END { for (i in start) for (j in start)
          if (i < j && start[i] < end[j] && start[j] < end[i]) exit 0
        exit 1 }' "$tmp/par.shards/joblog" || fail "no two shards ran at once"

# A chunk that fails stops the campaign before the merge; --resume runs
# what did not run to the end, and the merged table is the sequential one.
makeFailOnce small-sat-3.smt2
if VEMLOX=$tmp/fail-once sh "$recipe" -j 3 -o "$tmp/again" "$tmp/list" \
     --cpu 1 --format "$format" -- "$tmp/tool" 'a b' 2> "$tmp/err"; then
  fail "the recipe succeeded with a failed chunk"
fi
[ ! -e "$tmp/again" ] || fail "merged after a failed chunk"
grep -q -e '--resume' "$tmp/err" || fail "the failure does not name --resume: $(cat "$tmp/err")"
VEMLOX=$tmp/fail-once sh "$recipe" -j 3 --resume -o "$tmp/again" "$tmp/list" \
  --cpu 1 --format "$format" -- "$tmp/tool" 'a b' || fail "the recipe failed with --resume"
compareWithSequential "$tmp/seq" "$tmp/again"
head -n 3 "$tmp/list" > "$tmp/other-list"
if sh "$recipe" --resume -o "$tmp/again" "$tmp/other-list" --cpu 1 -- "$tmp/tool" 2> "$tmp/err"; then
  fail "--resume went on with another list"
fi
grep -q "is not the list of the campaign" "$tmp/err" || fail "unclear refusal: $(cat "$tmp/err")"

# Longest first from an earlier campaign that lacks two of the inputs and
# has rows of others: the two it lacks go first, then the spinning ones,
# and the merged table is still in list order.
mkdir "$tmp/earlier"
{ head -n 1 "$tmp/seq/stats"
  grep -v -e '^small-sat-2' -e '^with blank' "$tmp/seq/stats" | tail -n +2
  echo 'gone.smt2,0,sat,1,1,1,x,99,0,99,1'
  echo 'also-gone.smt2,0,sat,1,1,1,x,50,0,50,1'
} > "$tmp/earlier/stats"
sh "$recipe" -j 2 --order-from "$tmp/earlier" -o "$tmp/lpt" "$tmp/list" \
  --cpu 1 --format "$format" -- "$tmp/tool" 'a b' || fail "the recipe failed with --order-from"
compareWithSequential "$tmp/seq" "$tmp/lpt"
while IFS='|' read -r chunk want; do
  got=$(cat "$tmp/lpt.shards/list.$chunk")
  case $got in
    "$tmp/in/"$want) ;;
    *) fail "chunk $chunk holds '$got', not '$want'" ;;
  esac
done <<CASES
0|small-sat-2.smt2
1|with\ blank.smt2
2|spin-[12].smt2
3|spin-[12].smt2
CASES

# Input names that would not fit on one command line: more shards than
# jobs. A budget of 200 bytes stands for ARG_MAX here.
VEMLOX_ARG_BUDGET=200 sh "$recipe" -j 2 -o "$tmp/narrow" "$tmp/list" \
  --cpu 1 --format "$format" -- "$tmp/tool" 'a b' || fail "the recipe failed"
compareWithSequential "$tmp/seq" "$tmp/narrow"
shards=$(shardCount "$tmp/narrow.shards")
[ "$shards" -gt 2 ] || fail "$shards shards for names over several command lines"

# A second run into the same place must not mix old and new results.
if sh "$recipe" -j 2 -o "$tmp/par" "$tmp/list" --cpu 1 -- "$tmp/tool" 2>"$tmp/err"; then
  fail "the recipe ran into an existing shard directory"
fi
grep -q "par.shards' exists already" "$tmp/err" || fail "unclear refusal: $(cat "$tmp/err")"
echo "PASS"
