#!/bin/sh
# Usage: submit.sh -k SHARDS [-j MAXRUNNING] -o OUT LISTFILE \
#                  [VEMLOX-OPTION...] -- TOOL [ARG...]
#        submit.sh -h|--help
#
# Submits one vemlox benchmark to Slurm as a job array of SHARDS tasks and a
# merge job that runs when all of them have succeeded.
#
# LISTFILE names the inputs, one per line. Its copy OUT.shards/list is dealt
# out round-robin: array task I runs shard I into OUT.shards/I
# (shard-task.sbatch), then merge.sbatch joins OUT.shards/0, 1, ... into OUT
# with the rows in the order of LISTFILE. -j caps the tasks that run at once
# (--array=...%MAXRUNNING). OUT, the inputs, the tool and both programs must
# be reachable under the same paths on every node (a shared file system).
#
# Slurm options (partition, time limit, account) come from sbatch's own
# environment variables, e.g. SBATCH_PARTITION=short SBATCH_TIMELIMIT=4:00:00.
# VEMLOX and VEMLOX_SHARD name the two programs (default: found in PATH);
# the jobs inherit this environment. VEMLOX_SBATCH replaces the sbatch
# command, e.g. for a dry run.
set -eu

me='vemlox-slurm'
die() { echo "$me: $*" >&2; exit 2; }
# The usage text is the comment at the top of this file.
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
here=$(cd "$(dirname "$0")" && pwd)
sbatch=${VEMLOX_SBATCH:-sbatch}

# -h and --help may stand anywhere among the options before LISTFILE;
# getopts would read --help as the one-letter options -, h, e, l and p.
value=
for arg; do
  if [ -n "$value" ]; then value=; continue; fi
  case $arg in
    -h|--help) usage; exit 0 ;;
    -[jko]) value=yes ;;
    --) break ;;
    -*) ;;
    *) break ;;
  esac
done

shards='' maxRunning='' out=''
while getopts j:k:o: opt; do
  case $opt in
    j) maxRunning=$OPTARG ;;
    k) shards=$OPTARG ;;
    o) out=$OPTARG ;;
    *) die "usage: $0 -k SHARDS [-j MAXRUNNING] -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...] (--help for more)" ;;
  esac
done
shift $((OPTIND - 1))
[ -n "$out" ] || die "-o OUT is needed"
case $shards in ''|*[!0-9]*|0) die "-k SHARDS: give a positive number" ;; esac
case $maxRunning in *[!0-9]*) die "-j: '$maxRunning' is not a number" ;; esac
[ $# -ge 3 ] || die "give LISTFILE, then the vemlox options, '--' and the tool"
list=$1
shift
[ -r "$list" ] || die "cannot read '$list'"

# The jobs may start in another directory: make OUT absolute.
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
work=$out.shards
[ ! -e "$work" ] || die "'$work' exists already; remove it or choose another -o"
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  die "'$out' is not empty"
fi

# One task's inputs go onto one command line of at most ARG_MAX bytes (as
# this machine counts them; the nodes' limit is assumed alike). Each input
# costs its name, a NUL and a pointer; half is kept as a margin.
inputs=$(grep -c . "$list" || true)
[ "$inputs" -gt 0 ] || die "'$list' names no inputs"
cost=$(($(grep . "$list" | wc -c) + 8 * inputs))
budget=${VEMLOX_ARG_BUDGET:-$((($(getconf ARG_MAX) - $(env | wc -c)) / 2))}
needed=$(((cost + budget - 1) / budget))
[ "$shards" -ge "$needed" ] ||
  die "-k $shards: the inputs need at least $needed shards to fit on command lines"
# An empty shard would run vemlox without inputs.
[ "$shards" -le "$inputs" ] || shards=$inputs

mkdir -p "$work"
# The tasks split this copy, so that editing LISTFILE later changes nothing.
cp "$list" "$work/list"

range=0-$((shards - 1))
[ -z "$maxRunning" ] || range=$range%$maxRunning
array=$("$sbatch" --parsable --array="$range" --job-name=vemlox-shard \
          --output="$work/slurm-%A_%a.out" \
          "$here/shard-task.sbatch" "$work" "$shards" "$@")
array=${array%%;*}   # --parsable prints "id" or "id;cluster"
merge=$("$sbatch" --parsable --dependency=afterok:"$array" \
          --kill-on-invalid-dep=yes --job-name=vemlox-merge \
          --output="$work/slurm-merge-%j.out" \
          "$here/merge.sbatch" "$work" "$shards" "$out")
merge=${merge%%;*}
echo "$me: $inputs inputs in $shards shards: array job $array, merge job $merge into '$out'" >&2
echo "$array $merge"
