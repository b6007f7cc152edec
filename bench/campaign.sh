#!/bin/sh
# Campaigns of several configurations (vemlox-shard plan), four goals:
#
# 1. plan for 10 configurations x 3 repeats x 100,000 inputs: at most 2 s
#    and 200 MB (the median of 3, GNU time's wall and peak RSS), at most
#    100,000 files of chunks (directory entries, links included) and at
#    most 10,000 in one folder.
# 2. A/A under a load that starts halfway: two configurations of one tool,
#    its runs of fixed work measured by Wall on one pinned worker, and a
#    busy loop on the same CPU from the moment half the chunks are done.
#    Interleaved, the speed-up interval of the one against the other holds
#    1.00 and its estimate is within 1% of it, in at least 4 of 5
#    repetitions; run as two campaigns one after the other, the load falls
#    on the second alone and the drift shows (INFO: its speed-up).
# 3. A planted difference: B does 1.10 times A's work, under the same
#    load; found when the report calls it significant and its slow-down is
#    within 0.03 of 1.10, in at least 4 of 5 repetitions.
# 4. The cost per run of an interleaved campaign against the same runs as
#    two separate campaigns (a tool that does nothing, no load): the
#    median over rounds whose order rotates of the ratio of the works'
#    wall times, at most 1.02.
#
#   sh bench/campaign.sh [BUILD-DIR SCRATCH-DIR]
#
# VEMLOX_BENCH_ROUNDS sets the rounds of goal 4 (two more than it says; default 5),
# VEMLOX_BENCH_REPEATS the repetitions of goals 2 and 3 (default 5),
# VEMLOX_BENCH_INPUTS the inputs of goals 2 and 3 (default 200),
# VEMLOX_BENCH_WORK the iterations of their tool's loop (default 60000000),
# VEMLOX_BENCH_PART one goal alone (plan, aa, planted, cost).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_standalone "$@"
shard=$build/vemlox-shard
report=$build/vemlox-report
part=${VEMLOX_BENCH_PART:-all}
repeats=${VEMLOX_BENCH_REPEATS:-5}
[ -x /usr/bin/time ] || { skip "campaign plan" "GNU time (/usr/bin/time) is not installed"; exit 0; }
"$shard" plan --help > /dev/null 2>&1 && "$shard" plan x y 2>&1 | grep -q toml++ &&
  { skip "campaign" "vemlox-shard was built without toml++"; exit 0; }
work=$scratch/campaign
rm -rf "$work"
mkdir -p "$work"

# ---- 1: plan at scale -----------------------------------------------------
if [ "$part" = all ] || [ "$part" = plan ]; then
  python3 - "$work/big" <<'EOF'
import os, sys
root = sys.argv[1]
for d in range(100):
    os.makedirs(f"{root}/in/f{d:03d}")
    for i in range(1000):
        open(f"{root}/in/f{d:03d}/p{i:04d}.cnf", "w").close()
text = 'inputs = ["in/**/*.cnf"]\nrepeats = 3\nseed = 1\n'
for c in range(10):
    text += f'[[configuration]]\nname = "c{c}"\ncommand = ["/bin/true", "--variant={c}"]\n'
open(f"{root}/big.toml", "w").write(text)
EOF
  : > "$work/plan.times"
  for round in 1 2 3; do
    rm -rf "$work/big/W"
    /usr/bin/time -f "%e %M" -o "$work/plan.time" "$shard" plan "$work/big/big.toml" "$work/big/W" ||
      { fail "campaign plan" "plan failed"; exit 0; }
    cat "$work/plan.time" >> "$work/plan.times"
  done
  seconds=$(cut -d' ' -f1 "$work/plan.times" | median)
  megabytes=$(cut -d' ' -f2 "$work/plan.times" | median | awk '{ print $1 / 1024 }')
  entries=$(find "$work/big/W" -mindepth 1 | wc -l)
  widest=$(find "$work/big/W" -type d | while read -r d; do ls -f "$d" | wc -l; done | sort -n | tail -n 1)
  note "plan of 10 x 3 x 100,000: $seconds s, $megabytes MB, $entries entries, at most $widest in a folder"
  verdict "campaign plan, 10 x 3 x 100,000 inputs, wall" "$seconds" "<=" 2 " s"
  verdict "campaign plan, peak RSS" "$megabytes" "<=" 200 " MB"
  verdict "campaign plan, files of the work directory" "$entries" "<=" 100000
  verdict "campaign plan, entries of the widest folder" "$widest" "<=" 10000
  rm -rf "$work/big"
fi

# ---- 2, 3: noise and a planted difference under a load ---------------------
# A tool of a fixed amount of CPU work, N iterations of a loop (60,000,000:
# about 50 ms here, against the milliseconds of Wall), compiled so that its
# start is small against its work and a planted factor on N is one on its
# time.
n=${VEMLOX_BENCH_WORK:-60000000}
cat > "$work/loop.cpp" <<'EOF'
#include <cstdio>
#include <cstdlib>
int main(int argc, char** argv) {
  volatile unsigned long sum = 0;
  long n = argc > 1 ? atol(argv[1]) : 0;
  for (long i = 0; i < n; i++) sum = sum + i;
  puts("sat");
  return 0;
}
EOF
${CXX:-c++} -O2 -o "$work/tool" "$work/loop.cpp" || { skip "campaign A/A" "no C++ compiler for the tool"; exit 0; }
mkdir -p "$work/in"
for i in $(seq -w 1 ${VEMLOX_BENCH_INPUTS:-200}); do : > "$work/in/i$i"; done
cpu=$(($(nproc) - 1))
# Two configurations over slices of 5: the chunk at half the campaign.
half=$((${VEMLOX_BENCH_INPUTS:-200} / 5 - 1))

# campaign_file FILE NAME=ITERATIONS...: a campaign of those configurations.
campaign_file() {
  file=$1
  shift
  printf 'inputs = ["in/*"]\nseed = %s\n[limits]\ncpu = 10\n' "$seed" > "$file"
  for config in "$@"; do
    printf '[[configuration]]\nname = "%s"\ncommand = ["%s", "%s"]\n' "${config%%=*}" "$work/tool" "${config#*=}" >> "$file"
  done
}

# loaded_work WORK AT: runs the planned WORK on one worker pinned to $cpu,
# with a busy loop on that CPU from the moment chunk AT is done.
loaded_work() {
  "$shard" work "$1" --workers 1 --cpus "$cpu" --vemlox "$vemlox" 2> "$1.err" &
  pid=$!
  while [ ! -e "$1/done.$2" ] && kill -0 $pid 2> /dev/null; do sleep 0.01; done
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  load=$!
  wait $pid
  kill $load
  wait $load 2> /dev/null
}

# speedup DIR...: "SPEEDUP LOW HIGH SIGNIFICANT" of the second configuration against the first, by Wall.
speedup() {
  "$report" --format json --time Wall "$@" 2> /dev/null | python3 -c '
import json, sys
c = json.load(sys.stdin)["comparisons"][0]
print(c["speedup"], c["low"], c["high"], 1 if c["significant"] else 0)'
}

if [ "$part" = all ] || [ "$part" = aa ] || [ "$part" = planted ]; then
  command -v taskset > /dev/null 2>&1 || { skip "campaign A/A" "taskset is not installed"; exit 0; }
  held=0 found=0
  for seed in $(seq 1 "$repeats"); do
    if [ "$part" != planted ]; then
      # Interleaved, the load from halfway on.
      dir=$work/aa.$seed
      campaign_file "$dir.toml" A=$n A2=$n
      "$shard" plan --slice 5 "$dir.toml" "$dir"
      loaded_work "$dir" "$half"
      set -- $(speedup "$dir")
      ok=$(awk -v s="${1:-0}" -v lo="${2:-2}" -v hi="${3:-0}" 'BEGIN { print (lo <= 1 && hi >= 1 && s >= 0.99 && s <= 1.01) ? 1 : 0 }')
      held=$((held + ok))
      note "A/A interleaved, seed $seed: speed-up $1, interval $2 to $3"
      # The same runs as two campaigns, one after the other: the second
      # under the load.
      campaign_file "$dir.first.toml" A=$n
      campaign_file "$dir.second.toml" A2=$n
      "$shard" plan --slice 5 "$dir.first.toml" "$dir.first"
      "$shard" plan --slice 5 "$dir.second.toml" "$dir.second"
      "$shard" work "$dir.first" --workers 1 --cpus "$cpu" --vemlox "$vemlox" 2> /dev/null
      loaded_work "$dir.second" 0
      set -- $(speedup "$dir.first" "$dir.second")
      note "A/A one after the other, seed $seed: speed-up $1, interval $2 to $3"
      echo "$1" >> "$work/drift"
    fi
    if [ "$part" != aa ]; then
      dir=$work/planted.$seed
      campaign_file "$dir.toml" A=$n B=$((n * 11 / 10))
      "$shard" plan --slice 5 "$dir.toml" "$dir"
      loaded_work "$dir" "$half"
      set -- $(speedup "$dir")
      ok=$(awk -v s="${1:-0}" -v sig="${4:-0}" 'BEGIN { d = s > 0 ? 1 / s : 0; print (sig == 1 && d >= 1.07 && d <= 1.13) ? 1 : 0 }')
      found=$((found + ok))
      note "planted 1.10x, seed $seed: speed-up $1 (slow-down $(awk -v s="${1:-0}" 'BEGIN { printf "%.3f", (s > 0 ? 1 / s : 0) }')), interval $2 to $3, significant $4"
    fi
  done
  if [ "$part" != planted ]; then
    verdict "campaign A/A under a load from halfway, interleaved: repetitions holding 1.00 within 1%" "$held" ">=" 4
    info "campaign A/A under a load from halfway, one after the other: median speed-up" "$(median < "$work/drift")"
  fi
  [ "$part" = aa ] || verdict "campaign planted 1.10x under the same load: repetitions that find it" "$found" ">=" 4
fi

# ---- 4: the cost of interleaving --------------------------------------------
if [ "$part" = all ] || [ "$part" = cost ]; then
  seed=1
  mkdir -p "$work/many"
  for i in $(seq -w 1 1000); do : > "$work/many/i$i"; done
  # timed_work WORK: its wall seconds.
  timed_work() {
    start=$(date +%s.%N)
    "$shard" work "$1" --workers 1 --vemlox "$vemlox" 2> /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
  }
  for round in $(seq 1 "$((rounds + 2))"); do
    for which in both one two; do
      case $which in
        both) names="A B" ;; one) names=A ;; two) names=B ;;
      esac
      printf 'inputs = ["many/*"]\n' > "$work/cost.$which.toml"
      for name in $names; do
        printf '[[configuration]]\nname = "%s"\ncommand = ["/bin/true"]\n' "$name" >> "$work/cost.$which.toml"
      done
      rm -rf "$work/cost.$which"
      "$shard" plan "$work/cost.$which.toml" "$work/cost.$which"
    done
    # The order rotates from round to round.
    if [ $((round % 2)) -eq 1 ]; then
      both=$(timed_work "$work/cost.both")
      separate=$(awk -v a="$(timed_work "$work/cost.one")" -v b="$(timed_work "$work/cost.two")" 'BEGIN { print a + b }')
    else
      separate=$(awk -v a="$(timed_work "$work/cost.one")" -v b="$(timed_work "$work/cost.two")" 'BEGIN { print a + b }')
      both=$(timed_work "$work/cost.both")
    fi
    note "round $round: interleaved $both s, separate $separate s"
    ratio "$both" "$separate" >> "$work/cost.ratios"
  done
  verdict "campaign cost per run, interleaved over separate campaigns" "$(median < "$work/cost.ratios")" "<=" 1.02
fi
