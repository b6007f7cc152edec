#!/bin/sh
# One task of the vemlox job array: runs chunk SLURM_ARRAY_TASK_ID.
#
#   shard-task.sbatch WORK [VEMLOX-OPTION...] -- TOOL [ARG...]
#
# Takes its inputs from WORK/list.I, which submit.sh wrote with
# `vemlox-shard split --workers`, and runs vemlox into WORK/I. submit.sh passes the arguments; run by hand
# with SLURM_ARRAY_TASK_ID set, it does the same without a scheduler.
#
# One core per task: vemlox runs one tool at a time, and a core of its own
# keeps the task's CPU times free of its neighbours' load.
#SBATCH --cpus-per-task=1
set -eu

me='vemlox-slurm'
die() { echo "$me: $*" >&2; exit 2; }
vemlox=${VEMLOX:-vemlox}

[ $# -ge 3 ] || die "usage: shard-task.sbatch WORK [VEMLOX-OPTION...] -- TOOL [ARG...]"
work=$1
shift
index=${SLURM_ARRAY_TASK_ID:?is not set; run as an array task or set it by hand}
list=$work/list.$index
[ -r "$list" ] || die "cannot read '$list'"

# Rotates the arguments: each is taken off the front and put back at the
# end, with the inputs put in where the "--" is met first. Reading the list
# line by line keeps names with blanks whole.
count=$# inserted=
while [ "$count" -gt 0 ]; do
  arg=$1
  shift
  if [ -z "$inserted" ] && [ "$arg" = -- ]; then
    inserted=yes
    while IFS= read -r input; do
      set -- "$@" "$input"
    done < "$list"
  fi
  set -- "$@" "$arg"
  count=$((count - 1))
done
[ -n "$inserted" ] || die "no '--' before the tool command"
exec "$vemlox" --out "$work/$index" "$@"
