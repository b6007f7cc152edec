#!/bin/sh
# Builds the harness and its benchmarks in Release mode and runs them, each
# against a floor measured side by side in the same run:
#   per-run  the harness over 2,000 runs of /bin/true against bench_floor,
#            a bash loop with timeout, and GNU parallel -j1
#   records  scanRecords against the fscanf loop and a plain read loop
#   echo     the --verbose echo of a 1 GiB capture against cat
#   memory   peak RSS with 1 GiB of captures against empty captures
#   applymem the cost per run of --applyMem, against the same batch without
#   watch    the harness's own CPU time while a run lasts, cgroup and /proc
#   sync     the kill latency at --wall under slow syncs of the table, with
#            the batch's time (figures without goals; not run by default)
#   scale    the scale-out recipes' wall time over the ideal with 6 workers
#            and with one per CPU, and CPU times under full load with and
#            without pinning (bench/scale.sh; figures without goals, about
#            five minutes more, so not run by default)
#   campaign vemlox-shard plan at scale, A/A and a planted difference under
#            a load, and the cost of interleaving (bench/campaign.sh; about
#            five minutes more, so not run by default)
#
#   bench/run.sh [per-run] [records] [echo] [memory] [applymem] [watch] [sync] [scale] [campaign]
#                (default: per-run records echo memory applymem watch)
#
# Takes about five minutes. Prints the details on standard error and one
# line per goal with its ratio and PASS or FAIL on standard output, the last
# line summing up; ends with status 1 when a goal is missed. Environment: VEMLOX_BENCH_BUILD (build
# directory, default build-bench), TMPDIR (scratch space, default /tmp; the
# echo needs 4 GiB there), VEMLOX_BENCH_ROUNDS (rounds of the per-run
# benchmark, default 5), VEMLOX_BENCH_BASELINE (another vemlox binary, timed beside
# this one in the per-run benchmark) and the others named in each script.
set -u
bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
build=${VEMLOX_BENCH_BUILD:-$root/build-bench}
parts=${*:-per-run records echo memory applymem watch}

for part in $parts; do
  case $part in
    per-run|records|echo|memory|applymem|watch|sync|scale|campaign) ;;
    *) echo "bench/run.sh: unknown benchmark '$part' (per-run, records, echo, memory, applymem, watch, sync, scale, campaign)" >&2; exit 2 ;;
  esac
done

case " $parts " in
  *" per-run "*)
    if ! command -v parallel > /dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null 2>&1; then
      echo "bench/run.sh: installing GNU parallel for the per-run benchmark" >&2
      apt-get install -y parallel > /dev/null 2>&1 || echo "bench/run.sh: could not install parallel; its line is skipped" >&2
    fi ;;
esac

mkdir -p "$build" || exit 1
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEMLOX_BENCH=ON -DVEMLOX_TESTS=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; echo "bench/run.sh: cannot configure $build" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target vemlox vemlox-shard vemlox-report bench_floor bench_measure bench_writer bench_records bench_slow_sync >&2 ||
  { echo "bench/run.sh: cannot build in $build" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-bench.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
verdicts=$scratch/verdicts
: > "$verdicts"

for part in $parts; do
  echo "== $part" >&2
  case $part in
    per-run) sh "$bench/per_run.sh" "$build" "$scratch" ;;
    records) TMPDIR=$scratch "$build/bench/bench_records" ;;
    echo) sh "$bench/echo.sh" "$build" "$scratch" ;;
    memory) sh "$bench/memory.sh" "$build" "$scratch" ;;
    applymem) sh "$bench/apply_mem.sh" "$build" "$scratch" ;;
    watch) sh "$bench/watch_cost.sh" "$build" "$scratch" ;;
    sync) sh "$bench/sync_delay.sh" "$build" "$scratch" ;;
    campaign) sh "$bench/campaign.sh" "$build" "$scratch" ;;
    scale)
      TMPDIR=$scratch sh "$bench/scale.sh" -j 6 "$build" sleep z3
      TMPDIR=$scratch sh "$bench/scale.sh" -j "$(nproc)" "$build" ;;
  esac | tee -a "$verdicts" >&2
done

echo "== results ($(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ))" >&2
cat "$verdicts"
awk '/ PASS$/ { p++ } / FAIL$/ { f++ } / SKIP$/ { s++ }
     END { printf "bench: %d passed, %d failed, %d skipped\n", p, f, s; exit (f > 0) }' "$verdicts"
