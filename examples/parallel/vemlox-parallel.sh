#!/bin/sh
# Usage: vemlox-parallel.sh [-j JOBS] [-k CHUNKS] [--order-from DIR] [--no-pin]
#                           -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...]
#        vemlox-parallel.sh -h|--help
#
# Runs one vemlox benchmark as several vemlox processes at once on this
# machine with GNU parallel, then merges their results into one directory.
#
# LISTFILE names the inputs, one per line. `vemlox-shard split --workers`
# cuts it into chunks, many more than JOBS, and parallel hands them out as
# jobs come free, JOBS at a time, each as
#   vemlox --out OUT.shards/I VEMLOX-OPTION... INPUTS-OF-CHUNK-I -- TOOL ARG...
# Afterwards `vemlox-shard merge --positions` joins OUT.shards/0, 1, ... into
# OUT, rows in the order of LISTFILE. OUT.shards stays for inspection (the
# lists, the chunks' own tables and parallel's job log).
#
# JOBS defaults to the number of physical cores minus one: runs that share a
# core, or the memory bus, disturb each other's CPU times. CHUNKS is chosen
# from JOBS and the length of the list; -k sets it. --order-from DIR takes
# the run times of an earlier result directory of the same inputs and starts
# the longest runs first. Each job runs pinned to a core of its own
# (taskset) when this process may use at least JOBS cores; --no-pin leaves
# the placement to the kernel.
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

# ---- one shard (run by parallel) ----------------------------------------------

# --task WORK I SLOT OPTION... -- TOOL ARG...: runs chunk I, whose inputs
# are in WORK/list.I, into WORK/I, on the core for parallel's job slot SLOT
# when WORK/cpus lists the cores. The inputs go in before the first "--",
# read line by line so that names with blanks stay whole.
if [ "${1:-}" = --task ]; then
  work=$2 index=$3 slot=$4
  shift 4
  list=$work/list.$index
  [ -r "$list" ] || die "cannot read '$list'"
  # Rotates the arguments: each is taken off the front and put back at the
  # end, with the inputs put in where the "--" is met first.
  count=$# inserted=
  while [ "$count" -gt 0 ]; do
    arg=$1
    shift
    if [ -z "$inserted" ] && [ "$arg" = -- ]; then
      inserted=yes
      while IFS= read -r input || [ -n "$input" ]; do
        [ -n "$input" ] && set -- "$@" "$input"
      done < "$list"
    fi
    set -- "$@" "$arg"
    count=$((count - 1))
  done
  [ -n "$inserted" ] || die "no '--' before the tool command"
  if [ -s "$work/cpus" ]; then
    cpu=$(sed -n "${slot}p" "$work/cpus")
    [ -z "$cpu" ] || exec taskset -c "$cpu" "$vemlox" --out "$work/$index" "$@"
  fi
  exec "$vemlox" --out "$work/$index" "$@"
fi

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
jobs='' chunks='' out='' orderFrom='' pin=yes
usageLine="usage: $0 [-j JOBS] [-k CHUNKS] [--order-from DIR] [--no-pin] -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...] (--help for more)"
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
    --) shift; break ;;
    -?*) die "$usageLine" ;;
    *) break ;;
  esac
done
[ -n "$out" ] || die "-o OUT is needed"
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
[ ! -e "$work" ] || die "'$work' exists already; remove it or choose another -o"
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

mkdir -p "$work"
# A job costs GNU parallel, the shell of --task and vemlox's start about
# 20 ms on the machines we measured: --job-cost lets the split keep that
# under 1% of the work wherever the list is long enough.
# --chunks 0 lets the split choose.
splitList() {
  "$shard" split --workers "$jobs" --chunks "${chunks:-0}" --job-cost 0.02 \
    --arg-budget "$budget" --out-prefix "$work/list." \
    --positions "$work/positions" "$@" "$list"
}
if [ -n "$orderFrom" ]; then
  chunks=$(splitList --order-from "$orderFrom")
else
  chunks=$(splitList)
fi

# One core per job slot, when taskset is there and this process may use at
# least as many CPUs as there are jobs: the last JOBS of them, so that the
# first, where the system tends to run, stays free.
if [ -n "$pin" ] && command -v taskset >/dev/null 2>&1; then
  allowedCpus > "$work/all-cpus"
  if [ "$(wc -l < "$work/all-cpus")" -ge "$jobs" ]; then
    tail -n "$jobs" "$work/all-cpus" > "$work/cpus"
  fi
  rm -f "$work/all-cpus"
fi
placement="not pinned"
[ ! -s "$work/cpus" ] || placement="pinned to CPUs $(tr '\n' ' ' < "$work/cpus" | sed 's/ $//')"
echo "$me: $inputs inputs in $chunks chunks, $jobs at a time ($placement), into '$out'" >&2

# Chunk 0 first: with --order-from it holds the longest runs. -q passes
# every argument through as it is, blanks and quotes included.
seq 0 $((chunks - 1)) |
  parallel -j "$jobs" --halt soon,fail=1 --joblog "$work/joblog" -q \
    sh "$0" --task "$work" {} {%} "$@" ||
  die "a chunk failed; see '$work/joblog' and the chunk directories"

# The directories come on standard input: thousands of them need not fit
# on one command line.
i=0
while [ $i -lt "$chunks" ]; do
  printf '%s/%s\n' "$work" $i
  i=$((i + 1))
done | "$shard" merge --positions "$work/positions" --out "$out" --from -
