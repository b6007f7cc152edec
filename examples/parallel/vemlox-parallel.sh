#!/bin/sh
# Usage: vemlox-parallel.sh [-j JOBS] [-k SHARDS] -o OUT LISTFILE \
#                           [VEMLOX-OPTION...] -- TOOL [ARG...]
#        vemlox-parallel.sh -h|--help
#
# Runs one vemlox benchmark as several vemlox processes at once on this
# machine with GNU parallel, then merges their results into one directory.
#
# LISTFILE names the inputs, one per line. The list is dealt out round-robin
# into SHARDS shards; JOBS of them run at a time, each as
#   vemlox --out OUT.shards/I VEMLOX-OPTION... INPUTS-OF-SHARD-I -- TOOL ARG...
# and afterwards `vemlox-shard merge --interleave` joins OUT.shards/0, 1, ...
# into OUT, rows in the order of LISTFILE. OUT.shards stays for inspection
# (the lists, the shards' own tables and parallel's job log).
#
# JOBS defaults to the number of physical cores minus one: runs that share a
# core, or the memory bus, disturb each other's CPU times. SHARDS defaults to
# JOBS, raised when one shard's inputs would not fit on one command line.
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

# --task WORK I OPTION... -- TOOL ARG...: runs shard I, whose inputs are in
# WORK/list.I, into WORK/I. The inputs go in before the first "--", read
# line by line so that names with blanks stay whole.
if [ "${1:-}" = --task ]; then
  work=$2 index=$3
  shift 3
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
  exec "$vemlox" --out "$work/$index" "$@"
fi

# ---- the whole run -------------------------------------------------------------

physicalCores() {
  # One line per logical CPU; distinct core,socket pairs are physical cores.
  n=$(lscpu -p=Core,Socket 2>/dev/null | grep -v '^#' | sort -u | wc -l)
  [ "$n" -gt 0 ] 2>/dev/null || n=$(getconf _NPROCESSORS_ONLN)
  echo "$n"
}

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

jobs='' shards='' out=''
while getopts j:k:o: opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    k) shards=$OPTARG ;;
    o) out=$OPTARG ;;
    *) die "usage: $0 [-j JOBS] [-k SHARDS] -o OUT LISTFILE [VEMLOX-OPTION...] -- TOOL [ARG...] (--help for more)" ;;
  esac
done
shift $((OPTIND - 1))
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

work=$out.shards
[ ! -e "$work" ] || die "'$work' exists already; remove it or choose another -o"
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  die "'$out' is not empty"
fi

# The argument list of one exec may hold ARG_MAX bytes, environment included;
# each input costs its name, a NUL and a pointer. Half of what the
# environment leaves is kept as a margin for the options and for shards
# whose names run longer than the average.
inputs=$(grep -c . "$list" || true)
[ "$inputs" -gt 0 ] || die "'$list' names no inputs"
bytes=$(grep . "$list" | wc -c)
cost=$((bytes + 8 * inputs))
budget=${VEMLOX_ARG_BUDGET:-$((($(getconf ARG_MAX) - $(env | wc -c)) / 2))}
needed=$(((cost + budget - 1) / budget))
if [ -z "$shards" ]; then
  shards=$jobs
  [ "$shards" -ge "$needed" ] || shards=$needed
fi
case $shards in ''|*[!0-9]*|0) die "-k: '$shards' is not a positive number" ;; esac
[ "$shards" -ge "$needed" ] ||
  die "-k $shards: the inputs need at least $needed shards to fit on command lines"
# An empty shard would run vemlox without inputs.
[ "$shards" -le "$inputs" ] || shards=$inputs

mkdir -p "$work"
"$shard" split --shards "$shards" --out-prefix "$work/list." "$list"
echo "$me: $inputs inputs in $shards shards, $jobs at a time, into '$out'" >&2

# -q passes every argument through as it is, blanks and quotes included.
seq 0 $((shards - 1)) |
  parallel -j "$jobs" --halt soon,fail=1 --joblog "$work/joblog" -q \
    sh "$0" --task "$work" {} "$@" ||
  die "a shard failed; see '$work/joblog' and the shard directories"

set --
i=0
while [ $i -lt "$shards" ]; do
  set -- "$@" "$work/$i"
  i=$((i + 1))
done
"$shard" merge --interleave --out "$out" "$@"
