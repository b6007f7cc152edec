#!/bin/sh
# Stands in for sbatch where no Slurm runs: runs the job script at once, as
# Slurm would run it, and prints a job id as `sbatch --parsable` does. An
# array job runs every task in turn with SLURM_ARRAY_TASK_ID set; a job
# whose dependency failed is not run. As sbatch does, it runs a copy of the
# script from elsewhere, so that a script that looks for files next to
# itself fails here as on a cluster.
#   FAKE_SBATCH_STATE: a directory for the job counter and the copies.
set -eu
state=${FAKE_SBATCH_STATE:?}
range='' output=slurm-%j.out dependency=''
while [ $# -gt 0 ]; do
  case $1 in
    --array=*) range=${1#--array=} ;;
    --output=*) output=${1#--output=} ;;
    --dependency=*) dependency=${1#--dependency=} ;;
    --parsable|--kill-on-invalid-dep=*|--job-name=*) ;;
    -*) echo "fake-sbatch: option '$1' is not known here" >&2; exit 1 ;;
    *) break ;;
  esac
  shift
done
script=$1
shift
id=$(($(cat "$state/last-id" 2>/dev/null || echo 0) + 1))
echo "$id" > "$state/last-id"
mkdir -p "$state/spool"
copy=$state/spool/job$id
cp "$script" "$copy"

# A job after a failed one never runs, as with --kill-on-invalid-dep.
for wanted in $(echo "${dependency#afterok:}" | tr : ' '); do
  [ -e "$state/ok-$wanted" ] || { echo "$id"; exit 0; }
done

runOne() {  # TASK-ID (empty outside an array) SCRIPT-ARG...
  task=$1
  shift
  file=$(echo "$output" | sed "s/%A/$id/g; s/%a/$task/g; s/%j/$id/g")
  if [ -n "$task" ]; then
    SLURM_JOB_ID=$id SLURM_ARRAY_JOB_ID=$id SLURM_ARRAY_TASK_ID=$task \
      sh "$copy" "$@" > "$file" 2>&1
  else
    SLURM_JOB_ID=$id sh "$copy" "$@" > "$file" 2>&1
  fi
}
ok=yes
if [ -n "$range" ]; then
  range=${range%%\%*}   # the cap on running tasks changes nothing here
  for i in $(seq "${range%-*}" "${range#*-}"); do
    runOne "$i" "$@" || ok=
  done
else
  runOne "" "$@" || ok=
fi
[ -z "$ok" ] || touch "$state/ok-$id"
echo "$id"
