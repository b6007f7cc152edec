#!/bin/sh
# Scale-out scheduling: a synthetic heavy-tailed campaign of a tool that
# sleeps (60 runs, 11 of 3 s, the rest 0.05-0.4 s, seeded), so that what is
# measured is the scheduling and not the machine's noise. Prints, for each
# recipe, the wall time over the ideal max(sum T / K, max T):
#   static     K fixed shares, cut before anything runs (-k K)
#   dynamic    chunks handed out as workers come free (the default)
#   order-from the same, longest first from the dynamic run's table
#   slurm-*    the same on Slurm, from submission to the merged table
#
#   bench/scale.sh [-j WORKERS] [-s SEED] BUILD-DIR
set -eu
workers=6 seed=1
while getopts j:s: opt; do
  case $opt in j) workers=$OPTARG ;; s) seed=$OPTARG ;; *) exit 2 ;; esac
done
shift $((OPTIND - 1))
build=$(cd "${1:?give the build directory}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
export VEMLOX="$build/vemlox" VEMLOX_SHARD="$build/vemlox-shard"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-scale-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The workload: each input holds its run's seconds; the tool sleeps that long.
mkdir "$tmp/in"
awk -v seed="$seed" 'BEGIN { srand(seed)
  for (i = 0; i < 60; i++) t[i] = i < 11 ? 3 : 0.05 + 0.35 * rand()
  for (i = 59; i > 0; i--) { j = int(rand() * (i + 1)); x = t[i]; t[i] = t[j]; t[j] = x }
  for (i = 0; i < 60; i++) printf "%02d %.3f\n", i, t[i] }' |
while read -r i t; do
  echo "$t" > "$tmp/in/run-$i"
  echo "$tmp/in/run-$i"
done > "$tmp/list"
cat > "$tmp/tool" <<'TOOL'
#!/bin/sh
for input; do :; done
exec sleep "$(cat "$input")"
TOOL
chmod +x "$tmp/tool"
ideal=$(cat "$tmp"/in/* | awk -v k="$workers" '{ s += $1; if ($1 > m) m = $1 }
  END { b = s / k; if (m > b) b = m; printf "%.3f", b }')
echo "workload: 60 runs, seed $seed, $workers workers, ideal $ideal s"

now() { date +%s.%N; }
report() {  # NAME START END
  awk -v n="$1" -v s="$2" -v e="$3" -v i="$ideal" \
    'BEGIN { printf "%-18s %7.2f s  ratio %.2f\n", n, e - s, (e - s) / i }'
}
par=$source/examples/parallel/vemlox-parallel.sh
opts="--format File:Status:Cpu:Wall"
run() {  # NAME OUT PARALLEL-OPTION...
  name=$1 out=$2
  shift 2
  start=$(now)
  # shellcheck disable=SC2086
  sh "$par" -j "$workers" "$@" -o "$tmp/$out" "$tmp/list" $opts -- "$tmp/tool" 2>/dev/null
  report "$name" "$start" "$(now)"
}
run parallel-static static -k "$workers"
run parallel-dynamic dynamic
run parallel-order-from lpt --order-from "$tmp/dynamic"

if command -v sbatch >/dev/null 2>&1 && sinfo -h -o %T 2>/dev/null | grep -q idle; then
  waitFor() {
    while squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 0.2; done
  }
  slurm() {  # NAME OUT SUBMIT-OPTION...
    name=$1 out=$2
    shift 2
    start=$(now)
    # shellcheck disable=SC2086
    jobs=$(sh "$source/examples/slurm/submit.sh" -j "$workers" "$@" -o "$tmp/$out" \
             "$tmp/list" $opts -- "$tmp/tool" 2>/dev/null)
    waitFor "${jobs#* }"
    [ -s "$tmp/$out/stats" ] || { echo "$name: no merged table" >&2; return; }
    report "$name" "$start" "$(now)"
  }
  slurm slurm-static sstatic -k "$workers"
  slurm slurm-dynamic sdynamic
  slurm slurm-order-from slpt --order-from "$tmp/dynamic"
fi
