#!/bin/sh
# The Slurm recipe: submit.sh, the array task and the merge job, against a
# sequential run of the same inputs.
#   slurm_recipe_test.sh fake|real VEMLOX VEMLOX-SHARD SOURCE-DIR
# "fake" runs the job scripts through fake-sbatch.sh, without a scheduler;
# "real" submits to the Slurm that answers on this machine and waits.
set -eu
mode=$1 vemlox=$2 shard=$3 source=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-slurm-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$source/tests/scale/recipe-lib.sh"
submit=$source/examples/slurm/submit.sh
export VEMLOX="$vemlox" VEMLOX_SHARD="$shard"

# The usage needs no scheduler.
checkHelp "$submit"

if [ "$mode" = fake ]; then
  export VEMLOX_SBATCH="$source/tests/scale/fake-sbatch.sh"
  export FAKE_SBATCH_STATE="$tmp/sbatch"
  mkdir "$FAKE_SBATCH_STATE"
  # Nor does it ask a Slurm of this machine: an installed scontrol without
  # a controller waits seconds for one at every submission.
  mkdir "$tmp/bin"
  for command in scontrol sinfo; do
    printf '#!/bin/sh\nexit 1\n' > "$tmp/bin/$command"
    chmod +x "$tmp/bin/$command"
  done
  PATH=$tmp/bin:$PATH
else
  # Jobs go only to a Slurm that the tests' own set-up (.ci/setup.d/scale.sh)
  # brought up and said so through VEMLOX_TEST_SLURM, in the environment or
  # in .ci/test-env, never to whatever controller answers (a cluster's, on
  # its login node). Without it the test skips, except in CI, where a set-up
  # that did not bring Slurm up must not pass unseen.
  if [ -z "${VEMLOX_TEST_SLURM:-}" ] && [ -f "$source/.ci/test-env" ]; then
    VEMLOX_TEST_SLURM=$(sed -n 's/^VEMLOX_TEST_SLURM=//p' "$source/.ci/test-env" | tail -n 1)
  fi
  why=
  if [ -z "${VEMLOX_TEST_SLURM:-}" ]; then
    why="VEMLOX_TEST_SLURM is not set: no Slurm of the tests' own set-up (.ci/setup.d/scale.sh)"
  elif ! command -v sbatch >/dev/null 2>&1 ||
       ! sinfo -h -o %T 2>/dev/null | grep -Eq 'idle|mixed|allocated'; then
    why="no Slurm node answers (see .ci/setup.d/scale.sh)"
  elif ! scontrol show config 2>/dev/null | grep -Eq '^ClusterName *= *vemlox-ci$'; then
    why="the Slurm that answers is not the set-up's own (cluster vemlox-ci)"
  fi
  if [ -n "$why" ]; then
    [ "${CI:-}" != true ] || fail "$why"
    echo "SKIP: $why" >&2
    exit 77
  fi
fi

# Waits for job $1 to end and prints its final state.
waitForJob() {
  i=0
  while :; do
    state=$(scontrol -o show job "$1" 2>/dev/null |
            sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
    case $state in
      COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|BOOT_FAIL|DEADLINE)
        echo "$state"; return ;;
    esac
    i=$((i + 1))
    [ $i -le 120 ] || { echo "still ${state:-unknown} after 120 s"; return; }
    sleep 1
  done
}

makeTool
makeInputs
[ "$mode" = real ] || checkTargetRefused "$submit"
runSequential "$tmp/seq"

# Relative -o: the jobs start elsewhere and must still find it.
jobs=$(cd "$tmp" && sh "$submit" -k 4 -j 2 -o merged "$tmp/list" \
         --cpu 1 --format "$format" -- "$tmp/tool" 'a b') ||
  fail "submit.sh failed"
array=${jobs% *} merge=${jobs#* }
if [ "$mode" = real ]; then
  state=$(waitForJob "$merge")
  [ "$state" = COMPLETED ] || {
    cat "$tmp"/merged.shards/slurm-*.out >&2 2>/dev/null || true
    fail "merge job $merge: $state"; }
fi
[ "$(shardCount "$tmp/merged.shards")" -eq 4 ] || fail "not 4 shards"
compareWithSequential "$tmp/seq" "$tmp/merged"
[ -s "$tmp/merged.shards/slurm-merge-$merge.out" ] &&
  fail "the merge job wrote: $(cat "$tmp/merged.shards/slurm-merge-$merge.out")"
# Two workers for four chunks: two array tasks, each with its log, and one
# job log naming every chunk once.
[ -e "$tmp/merged.shards/slurm-${array}_1.out" ] || fail "no log of array task 1"
[ ! -e "$tmp/merged.shards/slurm-${array}_2.out" ] || fail "more array tasks than workers"
[ "$(tail -n +2 "$tmp/merged.shards/joblog" | cut -f 1 | tr '\n' ' ')" = "0 1 2 3 " ] ||
  fail "the job log does not name chunks 0 to 3: $(cat "$tmp/merged.shards/joblog")"

# Longest first from the sequential run: the spinning inputs lead, the
# chunk count is chosen, and the table is still in list order.
jobs=$(cd "$tmp" && sh "$submit" -j 2 --order-from seq -o lpt "$tmp/list" \
         --cpu 1 --format "$format" -- "$tmp/tool" 'a b') ||
  fail "submit.sh --order-from failed"
if [ "$mode" = real ]; then
  state=$(waitForJob "${jobs#* }")
  [ "$state" = COMPLETED ] || fail "merge job ${jobs#* } with --order-from: $state"
fi
compareWithSequential "$tmp/seq" "$tmp/lpt"
grep -q '/spin-[12]\.smt2$' "$tmp/lpt.shards/list.0" ||
  fail "chunk 0 does not start with a spinning input: $(cat "$tmp/lpt.shards/list.0")"

# A task whose chunk fails stops the other tasks' next chunks and holds the
# merge back; --resume submits what did not run to the end.
makeFailOnce small-sat-2.smt2
jobs=$(cd "$tmp" && VEMLOX=$tmp/fail-once sh "$submit" -k 4 -j 2 -o resumed "$tmp/list" \
         --cpu 1 --format "$format" -- "$tmp/tool" 'a b') ||
  fail "submit.sh failed"
if [ "$mode" = real ]; then
  state=$(waitForJob "${jobs#* }")
  [ "$state" != COMPLETED ] || fail "the merge ran after a failed chunk"
fi
[ ! -e "$tmp/resumed" ] || fail "merged after a failed chunk"
jobs=$(cd "$tmp" && VEMLOX=$tmp/fail-once sh "$submit" -j 2 --resume -o resumed "$tmp/list" \
         --cpu 1 --format "$format" -- "$tmp/tool" 'a b') ||
  fail "submit.sh --resume failed"
if [ "$mode" = real ]; then
  state=$(waitForJob "${jobs#* }")
  [ "$state" = COMPLETED ] || fail "merge job ${jobs#* } after --resume: $state"
fi
compareWithSequential "$tmp/seq" "$tmp/resumed"

# A failing task holds the merge back: here the tasks find no vemlox.
printf '%s\n' "$tmp/in/bits-1.smt2" "$tmp/in/bits-2.smt2" > "$tmp/short"
jobs=$(VEMLOX=$tmp/no-such-vemlox sh "$submit" -k 2 -o "$tmp/never" \
         "$tmp/short" --cpu 1 -- "$tmp/tool" 2>/dev/null) ||
  fail "submit.sh failed"
merge=${jobs#* }
if [ "$mode" = real ]; then
  state=$(waitForJob "$merge")
  [ "$state" != COMPLETED ] || fail "the merge ran after failed tasks"
fi
[ ! -e "$tmp/never" ] || fail "'$tmp/never' was made after failed tasks"

# A planned campaign's work directory in place of the list and the tool: one
# configuration of two repeats, each repeat's merged directory as the
# sequential run.
if "$shard" plan "$tmp/none.toml" "$tmp/none" 2>&1 | grep -q toml++; then
  echo "note: this vemlox-shard has no plan; the planned submission is left out" >&2
else
  printf 'inputs = ["@%s"]\nrepeats = 2\nformat = [%s]\n[limits]\ncpu = 1\n[[configuration]]\nname = "c"\ncommand = ["%s", "a b"]\n' \
    "$tmp/list" "$(echo "$format" | sed 's/[^:]*/"&"/g; s/:/, /g')" "$tmp/tool" > "$tmp/c.toml"
  "$shard" plan --slice 4 "$tmp/c.toml" "$tmp/c.work" || fail "plan failed"
  jobs=$(cd "$tmp" && sh "$submit" -j 2 -o planned c.work) || fail "submit.sh of a planned WORK failed"
  if [ "$mode" = real ]; then
    state=$(waitForJob "${jobs#* }")
    [ "$state" = COMPLETED ] || fail "merge job ${jobs#* } of the planned WORK: $state"
  fi
  for repeat in 1 2; do compareWithSequential "$tmp/seq" "$tmp/planned/c.$repeat"; done
  # Two array tasks ran the plan's 8 chunks (2 repeats x 4 slices), each
  # once, and the merge job had nothing to say.
  planned=${jobs% *}
  [ -e "$tmp/c.work/slurm-${planned}_1.out" ] || fail "no log of the planned array's task 1"
  [ ! -e "$tmp/c.work/slurm-${planned}_2.out" ] || fail "more planned array tasks than workers"
  [ "$(tail -n +2 "$tmp/c.work/joblog" | cut -f 1 | sort -n | tr '\n' ' ')" = "0 1 2 3 4 5 6 7 " ] ||
    fail "the planned job log does not name chunks 0 to 7: $(cat "$tmp/c.work/joblog")"
  [ -s "$tmp/c.work/slurm-merge-${jobs#* }.out" ] &&
    fail "the planned merge job wrote: $(cat "$tmp/c.work/slurm-merge-${jobs#* }.out")"

  # A failed chunk of a plan holds its merge back too; --resume goes on.
  "$shard" plan --slice 4 "$tmp/c.toml" "$tmp/c2.work" || fail "plan failed"
  makeFailOnce small-sat-2.smt2
  jobs=$(cd "$tmp" && VEMLOX=$tmp/fail-once sh "$submit" -j 2 -o presumed c2.work) ||
    fail "submit.sh of a planned WORK failed"
  if [ "$mode" = real ]; then
    state=$(waitForJob "${jobs#* }")
    [ "$state" != COMPLETED ] || fail "the planned merge ran after a failed chunk"
  fi
  [ ! -e "$tmp/presumed" ] || fail "a planned WORK merged after a failed chunk"
  jobs=$(cd "$tmp" && VEMLOX=$tmp/fail-once sh "$submit" -j 2 --resume -o presumed c2.work) ||
    fail "submit.sh --resume of a planned WORK failed"
  if [ "$mode" = real ]; then
    state=$(waitForJob "${jobs#* }")
    [ "$state" = COMPLETED ] || fail "merge job ${jobs#* } of the resumed planned WORK: $state"
  fi
  for repeat in 1 2; do compareWithSequential "$tmp/seq" "$tmp/presumed/c.$repeat"; done
fi
echo PASS
