#!/bin/sh
# Usage: submit.sh [-k CHUNKS] [-j WORKERS] [--order-from DIR] [--resume]
#                  -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...]
#        submit.sh [-j WORKERS] [--resume] -o OUT WORK
#        submit.sh -h|--help
#
# Submits one vemlox benchmark to Slurm as a job array of workers and a
# merge job that runs when all of them have succeeded.
#
# LISTFILE names the inputs, one per line. `vemlox-shard split --workers`
# cuts it into chunks, many more than workers. Each array task is a worker
# (shard-task.sbatch): it takes the next chunk that no worker has taken yet
# and runs chunk I into OUT.shards/I, until none is left, so that the chunks
# are handed out as workers come free and Slurm starts each task once. The
# task that finds every chunk done merges OUT.shards/0, 1, ... into OUT at
# once, with the rows in the order of LISTFILE; merge.sbatch, the job after
# the array, joins the tasks' logs (and merges, where no task did). -j is the number of workers, the array's tasks (default:
# the CPUs of the partition, as sinfo counts them); -k sets the number of
# chunks. --order-from DIR takes the run times of an earlier result
# directory of the same inputs and starts the longest runs first. A task
# runs until the chunks run out: give it a time limit for its share of the
# campaign. A task that fails, or that Slurm stops, stops the start of
# further chunks, and the merge does not run; --resume then submits the
# campaign in OUT.shards again, given the same LISTFILE, options and tool:
# the chunks that did not run to the end run again, each from where its
# vemlox stopped. OUT, the inputs, the tool and both programs must be
# reachable under the same paths on every node (a shared file system).
#
# WORK, a work directory of `vemlox-shard plan` (a campaign of several
# configurations), takes the place of LISTFILE and the tool: the plan says
# what every chunk runs, and the merge makes OUT/NAME or OUT/NAME.R per
# configuration and repeat (`vemlox-shard merge --campaign`).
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
shard=${VEMLOX_SHARD:-vemlox-shard}

value=
for arg; do  # -h and --help anywhere before LISTFILE win
  if [ -n "$value" ]; then value=; continue; fi
  case $arg in
    -h|--help) usage; exit 0 ;;
    -[jko]|--order-from) value=yes ;;
    --) break ;;
    -*) ;;
    *) break ;;
  esac
done

chunks='' workers='' out='' orderFrom='' resume=
usageLine="usage: $0 [-k CHUNKS] [-j WORKERS] [--order-from DIR] [--resume] -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...] (--help for more)"
while [ $# -gt 0 ]; do
  case $1 in
    -j|-k|-o|--order-from)
      [ $# -ge 2 ] || die "option '$1' needs a value"
      case $1 in
        -j) workers=$2 ;; -k) chunks=$2 ;; -o) out=$2 ;; *) orderFrom=$2 ;;
      esac
      shift 2 ;;
    -j?*) workers=${1#-j}; shift ;;
    -k?*) chunks=${1#-k}; shift ;;
    -o?*) out=${1#-o}; shift ;;
    --order-from=*) orderFrom=${1#--order-from=}; shift ;;
    --resume) resume=yes; shift ;;
    --) shift; break ;;
    -?*) die "$usageLine" ;;
    *) break ;;
  esac
done
[ -n "$out" ] || die "-o OUT is needed"
# A planned campaign's work directory, in place of LISTFILE and the tool.
planned=
if [ $# -eq 1 ] && [ -f "$1/plan.json" ]; then
  planned=$(cd "$1" && pwd)
  [ -z "$chunks$orderFrom" ] || die "a planned WORK has its chunks: no -k, no --order-from"
  chunks=1
fi
case $chunks in *[!0-9]*|0) die "-k CHUNKS: give a positive number" ;; esac
case $workers in *[!0-9]*|0) die "-j: '$workers' is not a positive number" ;; esac
[ -n "$planned" ] || [ $# -ge 3 ] || die "give LISTFILE, then the vemlox options, '--' and the tool"
list=$1
shift
[ -n "$planned" ] || [ -r "$list" ] || die "cannot read '$list'"
[ -z "$orderFrom" ] || [ -d "$orderFrom" ] ||
  die "--order-from: '$orderFrom' is no result directory"
# The tasks start elsewhere: the earlier directory must be absolute too.
case $orderFrom in ''|/*) ;; *) orderFrom=$(pwd)/$orderFrom ;; esac

# The jobs may start in another directory: make OUT absolute.
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
# The merge at the end takes a missing or empty directory of that very name:
# anything else is refused now, before any task runs.
if [ -L "$out" ] || { [ -e "$out" ] && [ ! -d "$out" ]; }; then
  die "'$out' exists and is not a directory; choose another -o"
fi
work=${planned:-$out.shards}
if [ -n "$planned" ]; then
  :
elif [ -n "$resume" ]; then
  [ -z "$chunks$orderFrom" ] || die "--resume takes the chunks of the first submission: no -k, no --order-from"
  [ -f "$work/positions" ] || die "--resume: '$work' holds no campaign to go on with"
  cmp -s "$list" "$work/list" || die "--resume: '$list' is not the list of the campaign in '$work'"
else
  [ ! -e "$work" ] || die "'$work' exists already; remove it, choose another -o, or --resume"
fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  die "'$out' is not empty"
fi

# One task's inputs go onto one command line of at most ARG_MAX bytes (as
# this machine counts them; the nodes' limit is assumed alike). Each input
# costs its name, a NUL and a pointer; half is kept as a margin, and the
# split cuts a chunk whose names cost more.
listed=$list
[ -z "$planned" ] || listed=$work/inputs
inputs=$(grep -c . "$listed" || true)
[ "$inputs" -gt 0 ] || die "'$list' names no inputs"
budget=${VEMLOX_ARG_BUDGET:-$((($(getconf ARG_MAX) - $(env | wc -c)) / 2))}

# The workers, and the most tasks an array may have.
if [ -z "$workers" ]; then
  workers=$(sinfo -h -o %C 2>/dev/null | awk -F/ 'NR == 1 { print $4 }')
  case $workers in ''|*[!0-9]*|0) workers=1 ;; esac
fi
maxArray=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" { print $3 }')
case $maxArray in ''|*[!0-9]*|0) maxArray=1001 ;; esac
[ "$workers" -le "$maxArray" ] || workers=$maxArray

# A chunk costs one vemlox start in a running task, about 10 ms, and a
# little more on a shared file system: the split keeps that under 1% of
# the work where the list is long enough.
splitList() {
  "$shard" split --workers "$workers" --chunks "${chunks:-0}" --job-cost 0.02 \
    --arg-budget "$budget" --out-prefix "$work/list." \
    --positions "$work/positions" "$@" "$work/list"
}
if [ -n "$planned" ]; then
  set -- "$work"/groups/*/list.*
  chunks=$#
  set --
  [ -z "$resume" ] || "$shard" work --release "$work" || die "cannot release the chunks in '$work'"
elif [ -n "$resume" ]; then
  chunks=$(wc -l < "$work/positions")
  # Before any task starts: the chunks that did not run to the end are
  # free to take again.
  "$shard" work --chunks "$chunks" --release "$work" || die "cannot release the chunks in '$work'"
else
  mkdir -p "$work"
  # The tasks read their own lists, so that editing LISTFILE later changes
  # nothing; the copy stays for inspection and for --resume.
  cp "$list" "$work/list"
  if [ -n "$orderFrom" ]; then
    chunks=$(splitList --order-from "$orderFrom")
  else
    chunks=$(splitList)
  fi
fi
[ "$workers" -le "$chunks" ] || workers=$chunks

# Chunk 0 first: with --order-from it holds the longest runs. A planned
# WORK goes alone.
[ -n "$planned" ] || set -- "$chunks" "$@"
array=$("$sbatch" --parsable --array="0-$((workers - 1))" --job-name=vemlox-shard \
          --output="$work/slurm-%A_%a.out" \
          "$here/shard-task.sbatch" ${resume:+--resume} --merge-into "$out" "$work" "$@")
array=${array%%;*}   # --parsable prints "id" or "id;cluster"
merge=$("$sbatch" --parsable --dependency=afterok:"$array" \
          --kill-on-invalid-dep=yes --job-name=vemlox-merge \
          --output="$work/slurm-merge-%j.out" \
          "$here/merge.sbatch" "$work" "$chunks" "$out")
merge=${merge%%;*}
echo "$me: $inputs inputs in $chunks chunks for $workers workers: array job $array, merge job $merge into '$out'" >&2
echo "$array $merge"
