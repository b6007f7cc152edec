# Memory: the harness's peak RSS over one run whose captures total 1 GiB
# (half on stdout, half on stderr) against one run with empty captures, once
# without and once with --verbose (its echo going to /dev/null); and over one
# run that prints 2,000,000 records of distinct names against one that
# prints none (only the names in --format may cost memory). The tool is
# the statically linked bench_writer, much smaller than the harness, since
# wait4 reports the larger of the harness's peak and its tool's.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
rounds=${VEMLOX_BENCH_MEMORY_ROUNDS:-3}
bytes=${VEMLOX_BENCH_MEMORY_BYTES:-1073741824}
half=$((bytes / 2))
work=$scratch/memory
mkdir -p "$work"
if [ "$(free_bytes "$work")" -lt $((bytes * 2)) ]; then
  skip "memory" "less than $((bytes >> 19)) MiB free in $work"
  exit 0
fi
input=$work/run.smt2
: > "$input"
writer=$build/bench/bench_writer

# peak [--verbose] BYTES: the peak RSS in KiB of one harness run whose tool
# writes BYTES to each stream.
peak() {
  rm -rf "$work/out"
  if [ "$1" = --verbose ]; then
    shift
    figures=$("$measure" --stdout /dev/null "$vemlox" --verbose --out "$work/out" "$input" -- "$writer" "$1" "$1") || return 1
  else
    figures=$("$measure" --stdout /dev/null "$vemlox" --out "$work/out" "$input" -- "$writer" "$1" "$1") || return 1
  fi
  rm -rf "$work/out"
  rss_of "$figures"
}

tool_alone=$(rss_of "$("$measure" "$writer" 0 0)")
for mode in quiet verbose; do
  flag=
  [ "$mode" = verbose ] && flag=--verbose
  rm -f "$work/diffs" "$work/empty"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    r=$((r + 1))
    empty=$(peak $flag 0) || { fail "memory ($mode)" "the run with empty captures failed"; exit 0; }
    full=$(peak $flag "$half") || { fail "memory ($mode)" "the run with 1 GiB of captures failed"; exit 0; }
    note "memory ($mode) round $r: peak RSS $empty KiB with empty captures, $full KiB with $((bytes >> 20)) MiB"
    echo $((full - empty)) >> "$work/diffs"
    echo "$empty" >> "$work/empty"
  done
  empty=$(median < "$work/empty")
  if [ "$empty" -le "$tool_alone" ]; then
    skip "memory ($mode)" "the harness's peak ($empty KiB) does not exceed its tool's ($tool_alone KiB), so wait4 cannot tell them apart"
    continue
  fi
  info "memory ($mode): harness peak RSS, empty captures" "$(awk -v k="$empty" 'BEGIN { print k / 1024 }')" " MiB"
  verdict "memory ($mode): peak RSS, 1 GiB of captures - empty captures" \
    "$(median < "$work/diffs" | awk '{ print $1 / 1024 }')" "<" 2 " MiB"
done
# The records: 2,000,000 distinct names, of which --format names two.
records=${VEMLOX_BENCH_MEMORY_RECORDS:-2000000}
record_peak() {
  rm -rf "$work/out"
  figures=$("$measure" --stdout /dev/null "$vemlox" --out "$work/out" --format File:name1:name7 "$input" -- "$writer" records "$1") || return 1
  rm -rf "$work/out"
  rss_of "$figures"
}
rm -f "$work/diffs"
r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  none=$(record_peak 0) || { fail "memory (records)" "the run without records failed"; exit 0; }
  many=$(record_peak "$records") || { fail "memory (records)" "the run with $records records failed"; exit 0; }
  note "memory (records) round $r: peak RSS $none KiB without records, $many KiB with $records distinct names"
  echo $((many - none)) >> "$work/diffs"
done
verdict "memory (records): peak RSS, $records distinct record names - none" \
  "$(median < "$work/diffs" | awk '{ print $1 / 1024 }')" "<" 2 " MiB"
rm -rf "$work"
