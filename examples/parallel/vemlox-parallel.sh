#!/bin/sh
# Usage: vemlox-parallel.sh [-j JOBS] [-k CHUNKS] [--order-from DIR] [--no-pin]
#                           [--resume] -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...]
#        vemlox-parallel.sh -h|--help
#
# Runs one vemlox benchmark as several vemlox processes at once on this
# machine, then merges their results into one directory.
#
# LISTFILE names the inputs, one per line. `vemlox-shard split --workers`
# cuts it into chunks, many more than JOBS, and `vemlox-shard work` starts
# JOBS workers, each of which takes the next chunk nobody has taken yet and
# runs it as
#   vemlox --out OUT.shards/I VEMLOX-OPTION... INPUTS-OF-CHUNK-I -- TOOL ARG...
# until none is left: the chunks are handed out as workers come free, at the
# cost of one vemlox start each. Afterwards `vemlox-shard merge --positions`
# joins OUT.shards/0, 1, ... into OUT, rows in the order of LISTFILE.
# OUT.shards stays for inspection (the lists, the chunks' own tables and
# the job log, OUT.shards/joblog).
#
# JOBS defaults to the number of physical cores minus one: runs that share a
# core, or the memory bus, disturb each other's CPU times. CHUNKS is chosen
# from JOBS and the length of the list; -k sets it (-k JOBS gives each
# worker one fixed share). --order-from DIR takes the run times of an
# earlier result directory of the same inputs and starts the longest runs
# first. Each worker runs pinned to a core of its own (with all its runs)
# when this process may use at least JOBS cores, one that no pinned worker
# of another campaign on this machine holds (those that find none run
# unpinned, and one line says so); --no-pin leaves the placement to the
# kernel. OUT must be missing or an empty directory. A failed chunk stops
# the start of further ones; Ctrl-C stops the running ones, which leave no
# row for an unfinished run.
# --resume goes on with such a campaign in OUT.shards, given the same
# LISTFILE, options and tool: the chunks that did not run to the end run
# again, each from where its vemlox stopped.
#
# Environment: VEMLOX and VEMLOX_SHARD name the two programs (default: found
# in PATH); VEMLOX_ARG_BUDGET overrides the bytes of input names allowed on
# one command line.
set -eu

me='vemlox-parallel'
die() { echo "$me: $*" >&2; exit 2; }
# The usage text is the comment at the top of this file.
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }

vemlox=${VEMLOX:-vemlox}
shard=${VEMLOX_SHARD:-vemlox-shard}

# ---- the whole run -------------------------------------------------------------

# The CPUs this process may run on, one a line, from its affinity mask.
allowedCpus() {
  taskset -pc $$ 2>/dev/null | sed 's/.*: *//' | tr ',' '\n' |
    awk -F- 'NF == 1 && $1 != "" { print $1 }
             NF == 2 { for (c = $1; c <= $2; c++) print c }'
}

physicalCores() {
  # One line per logical CPU; distinct core,socket pairs are physical cores.
  n=$(lscpu -p=Core,Socket 2>/dev/null | grep -v '^#' | sort -u | wc -l)
  [ "$n" -gt 0 ] 2>/dev/null || n=$(getconf _NPROCESSORS_ONLN)
  echo "$n"
}

# The options before LISTFILE, short and long, in any order.
jobs='' chunks='' out='' orderFrom='' pin=yes resume=
usageLine="usage: $0 [-j JOBS] [-k CHUNKS] [--order-from DIR] [--no-pin] [--resume] -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...] (--help for more)"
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
while [ $# -gt 0 ]; do
  case $1 in
    -j|-k|-o|--order-from)
      [ $# -ge 2 ] || die "option '$1' needs a value"
      case $1 in
        -j) jobs=$2 ;; -k) chunks=$2 ;; -o) out=$2 ;; *) orderFrom=$2 ;;
      esac
      shift 2 ;;
    -j?*) jobs=${1#-j}; shift ;;
    -k?*) chunks=${1#-k}; shift ;;
    -o?*) out=${1#-o}; shift ;;
    --order-from=*) orderFrom=${1#--order-from=}; shift ;;
    --no-pin) pin=; shift ;;
    --resume) resume=yes; shift ;;
    --) shift; break ;;
    -?*) die "$usageLine" ;;
    *) break ;;
  esac
done
[ -n "$out" ] || die "-o OUT is needed"
# The merge at the end takes a missing or empty directory of that very name:
# anything else is refused now, before any run.
if [ -L "$out" ] || { [ -e "$out" ] && [ ! -d "$out" ]; }; then
  die "'$out' exists and is not a directory; choose another -o"
fi
[ $# -ge 3 ] || die "give LISTFILE, then the vemlox options, '--' and the tool"
list=$1
shift
[ -r "$list" ] || die "cannot read '$list'"
if [ -z "$jobs" ]; then
  jobs=$(($(physicalCores) - 1))
  [ "$jobs" -ge 1 ] || jobs=1
fi
case $jobs in ''|*[!0-9]*|0) die "-j: '$jobs' is not a positive number" ;; esac
case $chunks in *[!0-9]*|0) die "-k: '$chunks' is not a positive number" ;; esac
[ -z "$orderFrom" ] || [ -d "$orderFrom" ] ||
  die "--order-from: '$orderFrom' is no result directory"

work=$out.shards
if [ -n "$resume" ]; then
  [ -z "$chunks$orderFrom" ] || die "--resume takes the chunks of the first run: no -k, no --order-from"
  [ -f "$work/positions" ] || die "--resume: '$work' holds no campaign to go on with"
  cmp -s "$list" "$work/list" || die "--resume: '$list' is not the list of the campaign in '$work'"
else
  [ ! -e "$work" ] || die "'$work' exists already; remove it, choose another -o, or --resume"
fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  die "'$out' is not empty"
fi

# The argument list of one exec may hold ARG_MAX bytes, environment included;
# each input costs its name, a NUL and a pointer. Half of what the
# environment leaves is kept as a margin for the options; the split cuts a
# chunk whose names cost more.
inputs=$(grep -c . "$list" || true)
[ "$inputs" -gt 0 ] || die "'$list' names no inputs"
budget=${VEMLOX_ARG_BUDGET:-$((($(getconf ARG_MAX) - $(env | wc -c)) / 2))}

# A chunk costs one vemlox start, about 10 ms on the machines we measured:
# --job-cost lets the split keep that under 1% of the work wherever the
# list is long enough. --chunks 0 lets the split choose.
splitList() {
  "$shard" split --workers "$jobs" --chunks "${chunks:-0}" --job-cost 0.01 \
    --arg-budget "$budget" --out-prefix "$work/list." \
    --positions "$work/positions" "$@" "$list"
}
if [ -n "$resume" ]; then
  chunks=$(wc -l < "$work/positions")
else
  mkdir -p "$work"
  # The list of this campaign, for --resume to compare with.
  cp "$list" "$work/list"
  if [ -n "$orderFrom" ]; then
    chunks=$(splitList --order-from "$orderFrom")
  else
    chunks=$(splitList)
  fi
fi

# No more workers than chunks.
[ "$jobs" -le "$chunks" ] || jobs=$chunks

# One core per worker, when taskset can tell which CPUs this process may
# use and they are at least as many as the workers: each worker takes the
# last of them that no pinned worker on this machine holds (of this
# campaign or another, whoever runs it), so that the first, where the
# system tends to run, stays free longest; vemlox-shard says so in one
# line when fewer are free, and runs the other workers unpinned.
cpus=
if [ -n "$pin" ] && command -v taskset >/dev/null 2>&1; then
  all=$(allowedCpus)
  if [ "$(printf '%s\n' "$all" | grep -c .)" -ge "$jobs" ]; then
    cpus=$(printf '%s\n' "$all" | sort -rn | tr '\n' ',' | sed 's/,$//')
  fi
fi
placement="not pinned"
[ -z "$cpus" ] || placement="each pinned to a free CPU"
echo "$me: $inputs inputs in $chunks chunks, $jobs at a time ($placement), into '$out'" >&2

# Chunk 0 first: with --order-from it holds the longest runs.
"$shard" work --chunks "$chunks" --workers "$jobs" ${cpus:+--cpus "$cpus"} \
  --vemlox "$vemlox" ${resume:+--resume} "$work" "$@" ||
  die "a chunk failed or was stopped; see '$work/joblog' and the chunk directories, and go on with --resume"

# The directories come on standard input: thousands of them need not fit
# on one command line.
i=0
while [ $i -lt "$chunks" ]; do
  printf '%s/%s\n' "$work" $i
  i=$((i + 1))
done | "$shard" merge --positions "$work/positions" --out "$out" --from -
