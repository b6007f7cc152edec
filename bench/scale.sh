#!/bin/sh
# Scale out: what the recipes' scheduling gives against the ideal, and what
# pinning does to CPU times under full load.
#
#   bench/scale.sh [-j WORKERS] [-s SEED] BUILD-DIR [sleep] [z3] [placement]
#
# (default: all three). BUILD-DIR holds vemlox and vemlox-shard.
#   sleep      a synthetic heavy-tailed campaign of a tool that sleeps (60
#              runs, 11 of 3 s, the rest 0.05-0.4 s, seeded), so that what is
#              measured is the scheduling and not the machine's noise:
#                static      WORKERS fixed shares, cut before anything runs (-k)
#                dynamic     chunks handed out as workers come free (default)
#                order-from  the same, longest first from the dynamic run
#              through vemlox-parallel.sh, and through submit.sh when a Slurm
#              node is idle here (from submission to the merged table). For
#              Slurm it also estimates a campaign of the same runs 100 times
#              longer: the split's chunks of it handed out in chunk order to
#              WORKERS workers at a vemlox start each, plus the fixed latency
#              this run showed (an estimate, not a measurement).
#   z3         the campaign over examples/smtlib (z3-wrapper, --cpu 10)
#              through vemlox-parallel.sh, needs z3
#   placement  a fixed amount of work (an awk loop), as many at once as this
#              process may use CPUs, unpinned and pinned with taskset to
#              distinct CPUs: each run's CPU time over the median of the same
#              work alone (median, least, most), in three rounds
#
# Each ratio is the wall time over the ideal max(sum T / WORKERS, max T),
# T the runs' own Wall in the merged table (the sleeping runs' planned
# seconds for sleep). Details go to standard error, one line per figure,
# ending in INFO, to standard output.
set -eu
workers=6 seed=1
while getopts j:s: opt; do
  case $opt in j) workers=$OPTARG ;; s) seed=$OPTARG ;; *) exit 2 ;; esac
done
shift $((OPTIND - 1))
build=$(cd "${1:?give the build directory}" && pwd)
shift
benches=${*:-sleep z3 placement}
for bench in $benches; do
  case $bench in sleep|z3|placement) ;; *) echo "bench/scale.sh: unknown benchmark '$bench'" >&2; exit 2 ;; esac
done
source=$(cd "$(dirname "$0")/.." && pwd)
export VEMLOX="$build/vemlox" VEMLOX_SHARD="$build/vemlox-shard"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-scale-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
par=$source/examples/parallel/vemlox-parallel.sh

note() { printf '%s\n' "$*" >&2; }
info() {  # NAME VALUE: one figure on standard output
  printf 'scale %s = %s INFO\n' "$1" "$2"
}
now() { date +%s.%N; }
ratio() {  # NAME START END IDEAL
  r=$(awk -v s="$2" -v e="$3" -v i="$4" 'BEGIN { printf "%.2f", (e - s) / i }')
  note "$(awk -v n="$1" -v s="$2" -v e="$3" -v r="$r" \
    'BEGIN { printf "  %-24s %7.2f s  ratio %s", n, e - s, r }')"
  info "$1, $workers workers, wall over ideal" "$r"
}
# The ideal of the table DIR/stats: max(sum Wall / workers, max Wall).
idealOf() {
  awk -F, -v k="$workers" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "Wall") w = i; next }
    { s += $w; if ($w > m) m = $w }
    END { b = s / k; if (m > b) b = m; printf "%.3f", b }' "$1/stats"
}
slurmIdle() {
  command -v sbatch >/dev/null 2>&1 && sinfo -h -o %T 2>/dev/null | grep -q idle
}
waitFor() {
  while squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 0.2; done
}
# Waits until the merged table $2 is there or job $1 has ended, whichever
# comes first: the merge is renamed into place whole, so the table is
# complete once it is there.
waitForTable() {
  while [ ! -s "$2" ] && squeue -h -j "$1" 2>/dev/null | grep -q .; do sleep 0.05; done
}

# The makespan of chunks started in chunk order, each on the first free of
# WORKERS slots, taking the sum of its runs' seconds plus COST:
#   makespan POSITIONS TIMES COST, TIMES one run's seconds a line, list order
makespan() {
  awk -v k="$workers" -v c="$3" 'FNR == NR { t[FNR - 1] = $1; next }
    { d = c; for (i = 1; i <= NF; i++) d += t[$i]
      best = 0; for (w = 1; w < k; w++) if (free[w] < free[best]) best = w
      free[best] += d; if (free[best] > m) m = free[best] }
    END { printf "%.3f", m }' "$2" "$1"
}

# ---- sleep ----------------------------------------------------------------------

sleepBench() {
  mkdir "$tmp/in"
  awk -v seed="$seed" 'BEGIN { srand(seed)
    for (i = 0; i < 60; i++) t[i] = i < 11 ? 3 : 0.05 + 0.35 * rand()
    for (i = 59; i > 0; i--) { j = int(rand() * (i + 1)); x = t[i]; t[i] = t[j]; t[j] = x }
    for (i = 0; i < 60; i++) printf "%02d %.3f\n", i, t[i] }' |
  while read -r i t; do
    echo "$t" > "$tmp/in/run-$i"
    echo "$tmp/in/run-$i"
  done > "$tmp/list"
  while read -r input; do cat "$input"; done < "$tmp/list" > "$tmp/times"
  cat > "$tmp/tool" <<'TOOL'
#!/bin/sh
# The shell's own read, so that the tool costs one sleep and no more.
for input; do :; done
read -r seconds < "$input"
exec sleep "$seconds"
TOOL
  chmod +x "$tmp/tool"
  ideal=$(awk -v k="$workers" '{ s += $1; if ($1 > m) m = $1 }
    END { b = s / k; if (m > b) b = m; printf "%.3f", b }' "$tmp/times")
  note "sleep: 60 runs, seed $seed, $workers workers, ideal $ideal s"
  opts="--format File:Status:Cpu:Wall"
  run() {  # NAME OUT PARALLEL-OPTION...
    name=$1 out=$2
    shift 2
    start=$(now)
    # shellcheck disable=SC2086
    sh "$par" -j "$workers" "$@" -o "$tmp/$out" "$tmp/list" $opts -- "$tmp/tool" 2>/dev/null
    ratio "$name" "$start" "$(now)" "$ideal"
  }
  run parallel-static static -k "$workers"
  run parallel-dynamic dynamic
  run parallel-order-from lpt --order-from "$tmp/dynamic"

  slurmIdle || { note "  no idle Slurm node here: the Slurm lines are left out"; return 0; }
  slurm() {  # NAME OUT SUBMIT-OPTION...
    name=$1 out=$2
    shift 2
    start=$(now)
    # shellcheck disable=SC2086
    jobs=$(sh "$source/examples/slurm/submit.sh" -j "$workers" "$@" -o "$tmp/$out" \
             "$tmp/list" $opts -- "$tmp/tool" 2>/dev/null)
    waitForTable "${jobs#* }" "$tmp/$out/stats"
    end=$(now)
    waitFor "${jobs#* }"
    [ -s "$tmp/$out/stats" ] || { note "$name: no merged table"; return 1; }
    ratio "$name" "$start" "$end" "$ideal"
    wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  }
  # The estimate for runs 100 times longer: the split's own chunks of them
  # under the Slurm recipe's settings, handed out in chunk order to WORKERS
  # workers at 0.02 s a chunk (a vemlox start), plus what this run took
  # beyond the same schedule of its own chunks (submission, the start of
  # the tasks, the merge job).
  estimate() {  # NAME OUT [--order-from]
    name=$1 out=$2
    lines=$(wc -l < "$tmp/$out.shards/positions")
    fixed=$(awk -v w="$wall" -v m="$(makespan "$tmp/$out.shards/positions" "$tmp/times" 0.02)" \
      'BEGIN { f = w - m; if (f < 0) f = 0; printf "%.3f", f }')
    awk '{ printf "%.3f\n", 100 * $1 }' "$tmp/times" > "$tmp/times100"
    rm -rf "$tmp/long" && mkdir "$tmp/long"
    if [ "${3:-}" = --order-from ]; then
      mkdir -m 700 "$tmp/long/earlier"
      awk -F, 'NR == FNR { t[FNR] = $1; next }
        FNR == 1 { for (i = 1; i <= NF; i++) if ($i == "Wall") w = i; print; next }
        { $w = t[FNR - 1]; print }' OFS=, "$tmp/times100" "$tmp/$out/stats" > "$tmp/long/earlier/stats"
      set -- --order-from "$tmp/long/earlier"
    else
      set --
    fi
    chunks=$("$VEMLOX_SHARD" split --workers "$workers" --job-cost 0.02 \
      --out-prefix "$tmp/long/list." --positions "$tmp/long/positions" "$@" "$tmp/list")
    long=$(makespan "$tmp/long/positions" "$tmp/times100" 0.02)
    ideal100=$(awk -v i="$ideal" 'BEGIN { printf "%.3f", 100 * i }')
    r=$(awk -v l="$long" -v f="$fixed" -v i="$ideal100" 'BEGIN { printf "%.3f", (l + f) / i }')
    note "$(printf '  %-24s %d chunks here, fixed latency %.1f s; runs 100x longer: %d chunks, estimated ratio %s' \
      "$name" "$lines" "$fixed" "$chunks" "$r")"
    info "$name, runs 100x longer, $workers workers, estimated wall over ideal" "$r"
  }
  slurm slurm-static sstatic -k "$workers"
  slurm slurm-dynamic sdynamic && estimate slurm-dynamic sdynamic
  slurm slurm-order-from slpt --order-from "$tmp/dynamic" &&
    estimate slurm-order-from slpt --order-from
}

# ---- z3 -------------------------------------------------------------------------

z3Bench() {
  command -v "${Z3:-z3}" >/dev/null 2>&1 || { note "z3: not found, left out"; return 0; }
  ls "$source"/examples/smtlib/*.smt2 > "$tmp/z3.list"
  n=$(wc -l < "$tmp/z3.list")
  note "z3: $n inputs of examples/smtlib, --cpu 10, $workers workers"
  opts="--cpu 10 --format File:Status:result:Cpu:Wall"
  out=$tmp/z3-$workers
  start=$(now)
  # shellcheck disable=SC2086
  sh "$par" -j "$workers" -o "$out" "$tmp/z3.list" $opts -- "$source/examples/z3-wrapper" 2>/dev/null
  end=$(now)
  ideal=$(idealOf "$out")
  note "  ideal from the runs' own Wall: $ideal s"
  ratio "z3 parallel-dynamic" "$start" "$end" "$ideal"
  rm -rf "$out" "$out.shards"
}

# ---- placement -----------------------------------------------------------------

placementBench() {
  command -v taskset >/dev/null 2>&1 || { note "placement: no taskset, left out"; return 0; }
  cpus=$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' |
    awk -F- 'NF == 1 && $1 != "" { print $1 } NF == 2 { for (c = $1; c <= $2; c++) print c }')
  n=$(echo "$cpus" | wc -l)
  cat > "$tmp/burner" <<'TOOL'
#!/bin/sh
exec awk 'BEGIN { for (i = 0; i < 50000000; i++) s += i * i; exit s < 0 }'
TOOL
  chmod +x "$tmp/burner"
  : > "$tmp/b0" && : > "$tmp/b1"
  cpuColumn() { tail -n +2 "$1/stats"; }
  # Alone: five runs one after another.
  "$VEMLOX" --out "$tmp/alone" --format Cpu "$tmp/b0" "$tmp/b1" "$tmp/b0" "$tmp/b1" "$tmp/b0" \
    -- "$tmp/burner" 2>/dev/null
  alone=$(cpuColumn "$tmp/alone" | sort -g | sed -n 3p)
  note "placement: $n CPUs, the work alone takes $alone s of CPU (median of 5)"
  : > "$tmp/unpinned" && : > "$tmp/pinned"
  for round in 1 2 3; do
    for mode in unpinned pinned; do
      i=0
      for cpu in $cpus; do
        dir=$tmp/load-$round-$mode-$i
        if [ $mode = pinned ]; then
          taskset -c "$cpu" "$VEMLOX" --out "$dir" --format Cpu "$tmp/b0" "$tmp/b1" -- "$tmp/burner" 2>/dev/null &
        else
          "$VEMLOX" --out "$dir" --format Cpu "$tmp/b0" "$tmp/b1" -- "$tmp/burner" 2>/dev/null &
        fi
        i=$((i + 1))
      done
      wait
      for dir in "$tmp/load-$round-$mode-"*; do cpuColumn "$dir"; done >> "$tmp/$mode"
    done
  done
  for mode in unpinned pinned; do
    figures=$(awk -v a="$alone" '{ print $1 / a }' "$tmp/$mode" | sort -g |
      awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.2f, range %.2f to %.2f, %d runs", m, v[1], v[NR], NR }')
    note "  $n at once, $mode: CPU time over alone: $figures"
    info "placement, $n at once, $mode, CPU time over alone" "$figures"
  done
}

for bench in $benches; do
  case $bench in
    sleep) sleepBench ;;
    z3) z3Bench ;;
    placement) placementBench ;;
  esac
done
