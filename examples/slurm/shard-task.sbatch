#!/bin/sh
# One task of the vemlox job array: a worker that runs chunk after chunk.
#
#   shard-task.sbatch [--resume] WORK CHUNKS [VEMLOX-OPTION...] -- TOOL [ARG...]
#
# Takes the next of the chunks WORK/list.0 to list.CHUNKS-1 (written by
# `vemlox-shard split --workers`) that no worker has taken, runs vemlox on
# it into WORK/I, and goes on until none is left (`vemlox-shard work`; its
# log is WORK/joblog.TASK); with --resume, a chunk that an earlier task
# began goes on where its vemlox stopped (submit.sh --resume releases the
# chunks first). submit.sh passes the arguments; run by hand with
# SLURM_ARRAY_TASK_ID set, it does the same without a scheduler.
#
# One core per task: vemlox runs one tool at a time, and a core of its own
# keeps the task's CPU times free of its neighbours' load.
#SBATCH --cpus-per-task=1
set -eu

me='vemlox-slurm'
die() { echo "$me: $*" >&2; exit 2; }

resume=
if [ "${1:-}" = --resume ]; then resume=--resume; shift; fi
[ $# -ge 4 ] || die "usage: shard-task.sbatch [--resume] WORK CHUNKS [VEMLOX-OPTION...] -- TOOL [ARG...]"
work=$1 chunks=$2
shift 2
task=${SLURM_ARRAY_TASK_ID:?is not set; run as an array task or set it by hand}
exec "${VEMLOX_SHARD:-vemlox-shard}" work --chunks "$chunks" --worker "$task" \
  --vemlox "${VEMLOX:-vemlox}" $resume "$work" "$@"
