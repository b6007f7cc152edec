# Helpers of the benchmark scripts; sourced by them, not run. Each script is
# called as `sh SCRIPT BUILD_DIR SCRATCH_DIR`, prints its details on standard
# error and one verdict line per goal on standard output, ending in PASS,
# FAIL or SKIP (INFO for figures without a goal).

bench_setup() {
  build=$1
  scratch=$2
  measure=$build/bench/bench_measure
  vemlox=$build/vemlox
  rounds=${VEMLOX_BENCH_ROUNDS:-5}
}

# bench_setup for a script run by itself (no arguments): a Release build
# configured in ./build-bench and a scratch directory removed at the end;
# with BUILD_DIR and SCRATCH_DIR given, those. `here` is the bench folder.
bench_standalone() {
  if [ $# -eq 0 ]; then
    build=$(pwd)/build-bench
    mkdir -p "$build"
    cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEMLOX_BENCH=ON -DVEMLOX_TESTS=OFF \
      > "$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/vemlox-bench.XXXXXX") || exit 1
    trap 'rm -rf "$scratch"' EXIT
    set -- "$build" "$scratch"
  fi
  bench_setup "$@"
}

note() {
  printf '%s\n' "$*" >&2
}

# The median of the numbers on standard input, one per line.
median() {
  sort -g | awk '{ v[NR] = $1 }
    END { if (NR == 0) exit 1
          if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# verdict NAME VALUE OP GOAL [UNIT]: "NAME = VALUE (goal OP GOAL) PASS|FAIL".
verdict() {
  awk -v name="$1" -v value="$2" -v op="$3" -v goal="$4" -v unit="${5:-}" 'BEGIN {
    if (op == "<=") ok = value <= goal; else if (op == "<") ok = value < goal
    else if (op == ">=") ok = value >= goal; else ok = value > goal
    printf "%s = %.2f%s (goal %s %s%s) %s\n", name, value, unit, op, goal, unit, ok ? "PASS" : "FAIL" }'
}

info() {
  awk -v name="$1" -v value="$2" -v unit="${3:-}" 'BEGIN { printf "%s = %.2f%s INFO\n", name, value, unit }'
}

skip() {
  printf '%s: %s SKIP\n' "$1" "$2"
}

fail() {
  printf '%s: %s FAIL\n' "$1" "$2"
}

# The first field of bench_measure's output: wall seconds.
# rotated R WORD...: the words rotated by R places, one a line; each round
# of a benchmark rotates its contenders by one, so none always goes first.
rotated() {
  r=$1
  shift
  printf '%s\n' "$@" | awk -v r="$r" '{ v[NR] = $0 } END { for (i = 0; i < NR; i++) print v[(i + r) % NR + 1] }'
}

wall_of() {
  set -- $1
  printf '%s\n' "$1"
}

# The second field: peak RSS in KiB.
rss_of() {
  set -- $1
  printf '%s\n' "$2"
}

# ratio A B: A / B with six decimals.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", (b > 0) ? a / b : 0 }'
}

# fresh_copy FILE COPY: COPY made afresh from FILE, so that its pages were
# just written and sit in the page cache. A contender and its reference
# (cat) each read such a copy, made just before, and so read alike whether
# FILE was cold or warm in the cache: the state of the cache alone moved
# vemlox-check's ratio to cat from 2.55 to 4.17.
fresh_copy() {
  rm -f "$2" && cp "$1" "$2"
}

# Free space in bytes on the file system of a directory.
free_bytes() {
  df -Pk "$1" | awk 'NR == 2 { printf "%.0f\n", $4 * 1024 }'
}

# empty_inputs DIR N: N empty inputs DIR/input-1.smt2 ... DIR/input-N.smt2.
empty_inputs() {
  mkdir -p "$1"
  i=0
  while [ "$i" -lt "$2" ]; do
    i=$((i + 1))
    : > "$1/input-$i.smt2"
  done
}

# input_list DIR N: the same N empty inputs, their paths printed one a line,
# as a list file of vemlox-shard holds them.
input_list() {
  empty_inputs "$1" "$2"
  i=0
  while [ "$i" -lt "$2" ]; do
    i=$((i + 1))
    echo "$1/input-$i.smt2"
  done
}
