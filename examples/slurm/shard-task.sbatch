#!/bin/sh
# One task of the vemlox job array: a worker that runs chunk after chunk.
#
#   shard-task.sbatch [--resume] [--merge-into OUT] WORK CHUNKS [VEMLOX-OPTION...] -- TOOL [ARG...]
#   shard-task.sbatch [--resume] [--merge-into OUT] WORK      (WORK made by vemlox-shard plan)
#
# Takes the next of the chunks WORK/list.0 to list.CHUNKS-1 (written by
# `vemlox-shard split --workers`) that no worker has taken, runs vemlox on
# it into WORK/I, and goes on until none is left (`vemlox-shard work`; its
# log is WORK/joblog.TASK); with --resume, a chunk that an earlier task
# began goes on where its vemlox stopped (submit.sh --resume releases the
# chunks first). With --merge-into, the task that finds every chunk done
# when it stops merges them into OUT at once, so that the merged table does
# not wait for the merge job to be scheduled. submit.sh passes the
# arguments; run by hand with
# SLURM_ARRAY_TASK_ID set, it does the same without a scheduler.
#
# One core per task: vemlox runs one tool at a time, and a core of its own
# keeps the task's CPU times free of its neighbours' load.
#SBATCH --cpus-per-task=1
set -eu

me='vemlox-slurm'
die() { echo "$me: $*" >&2; exit 2; }

resume='' out=''
while :; do
  case ${1:-} in
    --resume) resume=--resume; shift ;;
    --merge-into) [ $# -ge 2 ] || die "--merge-into needs a directory"; out=$2; shift 2 ;;
    *) break ;;
  esac
done
task=${SLURM_ARRAY_TASK_ID:?is not set; run as an array task or set it by hand}
# A planned campaign's work directory says what every chunk runs; its
# merge makes one result directory per configuration and repeat.
if [ $# -eq 1 ] && [ -f "$1/plan.json" ]; then
  exec "${VEMLOX_SHARD:-vemlox-shard}" work --worker "$task" \
    --vemlox "${VEMLOX:-vemlox}" $resume ${out:+--merge-into "$out"} "$1"
fi
[ $# -ge 4 ] || die "usage: shard-task.sbatch [--resume] [--merge-into OUT] WORK CHUNKS [VEMLOX-OPTION...] -- TOOL [ARG...]"
work=$1 chunks=$2
shift 2
exec "${VEMLOX_SHARD:-vemlox-shard}" work --chunks "$chunks" --worker "$task" \
  --vemlox "${VEMLOX:-vemlox}" $resume ${out:+--merge-into "$out"} "$work" "$@"
