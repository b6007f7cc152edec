#!/bin/sh
# The merge job after the vemlox job array: joins the workers' logs
# WORK/joblog.TASK into one WORK/joblog in chunk order, and, where no task
# merged (no WORK/merged), the chunks' result directories WORK/0 ...
# WORK/CHUNKS-1 into OUT, rows in list order by the split's WORK/positions.
#
#   merge.sbatch WORK CHUNKS OUT
#SBATCH --cpus-per-task=1
set -eu

[ $# -eq 3 ] || { echo "vemlox-slurm: usage: merge.sbatch WORK CHUNKS OUT" >&2; exit 2; }
work=$1 chunks=$2 out=$3
shard=${VEMLOX_SHARD:-vemlox-shard}
# The task that ended the work merged already, as a rule; else the
# directories come on standard input: thousands of them need not fit on one
# command line. A planned campaign (WORK/plan.json) merges into a result
# directory per configuration and repeat.
if [ -f "$work/plan.json" ]; then
  [ -e "$work/merged" ] || "$shard" merge --campaign "$work" --out "$out"
elif [ ! -e "$work/merged" ]; then
  i=0
  while [ "$i" -lt "$chunks" ]; do
    printf '%s/%s\n' "$work" "$i"
    i=$((i + 1))
  done | "$shard" merge --positions "$work/positions" --out "$out" --from -
fi

# One log for the campaign, as the parallel recipe leaves it.
set -- "$work"/joblog.*
if [ -e "$1" ]; then
  { head -n 1 "$1"; tail -q -n +2 "$@" | sort -n; } > "$work/joblog"
fi
