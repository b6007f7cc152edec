#!/bin/sh
# The merge job after the vemlox job array: joins the shards' result
# directories WORK/0 ... WORK/SHARDS-1 into OUT, rows in list order.
#
#   merge.sbatch WORK SHARDS OUT
#SBATCH --cpus-per-task=1
set -eu

[ $# -eq 3 ] || { echo "vemlox-slurm: usage: merge.sbatch WORK SHARDS OUT" >&2; exit 2; }
work=$1 shards=$2 out=$3
shard=${VEMLOX_SHARD:-vemlox-shard}
set --
i=0
while [ "$i" -lt "$shards" ]; do
  set -- "$@" "$work/$i"
  i=$((i + 1))
done
exec "$shard" merge --interleave --out "$out" "$@"
