#!/bin/sh
# The Slurm test submits only to the set-up's own controller: without
# VEMLOX_TEST_SLURM it skips (exit 77), under CI=true it fails, and with it
# but a foreign cluster answering (a login node's) it skips without
# submitting anything.
#   slurm_gate_test.sh VEMLOX VEMLOX-SHARD SOURCE-DIR
set -eu
vemlox=$1 shard=$2 source=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-slurm-gate.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# A source tree without .ci/test-env, and a foreign Slurm that would take jobs.
mkdir -p "$tmp/src" "$tmp/bin"
ln -s "$source/tests" "$tmp/src/tests"
ln -s "$source/examples" "$tmp/src/examples"
printf '#!/bin/sh\necho idle\n' > "$tmp/bin/sinfo"
printf '#!/bin/sh\necho "ClusterName             = bigcluster"\n' > "$tmp/bin/scontrol"
printf '#!/bin/sh\necho "$*" >> "%s/submitted"\necho 1\n' "$tmp" > "$tmp/bin/sbatch"
chmod +x "$tmp/bin/"*
test=$source/tests/scale/slurm_recipe_test.sh

# gate CI VEMLOX_TEST_SLURM WANT-STATUS WORDS: runs the test so, checks its
# exit status and that its standard error holds WORDS.
gate() {
  rc=0
  env -u VEMLOX_TEST_SLURM CI="$1" ${2:+VEMLOX_TEST_SLURM=$2} PATH="$tmp/bin:$PATH" \
    sh "$test" real "$vemlox" "$shard" "$tmp/src" > "$tmp/out" 2> "$tmp/err" || rc=$?
  [ "$rc" -eq "$3" ] || fail "CI='$1' VEMLOX_TEST_SLURM='$2': exit $rc, not $3: $(cat "$tmp/err")"
  grep -q "$4" "$tmp/err" || fail "CI='$1' VEMLOX_TEST_SLURM='$2': no '$4' in: $(cat "$tmp/err")"
}
gate "" "" 77 "SKIP: VEMLOX_TEST_SLURM is not set"
gate true "" 1 "FAIL: VEMLOX_TEST_SLURM is not set"
gate "" 1 77 "SKIP: the Slurm that answers is not the set-up's own"
gate true 1 1 "FAIL: the Slurm that answers is not the set-up's own"
[ ! -e "$tmp/submitted" ] || fail "a job went to a foreign Slurm: $(cat "$tmp/submitted")"
echo "slurm gate: ok"
