# vemlox-check on a large CNF: its time against `cat` reading the same file
# side by side (goal: at most 3 times), and its peak memory on a formula of
# four times the clauses over the same variables (goal: the same, within
# 1 MiB). Called as the other parts are, `sh bench/check.sh BUILD_DIR
# SCRATCH_DIR`, with BUILD_DIR configured with -DVEMLOX_BENCH=ON; or alone,
# `sh bench/check.sh`, which builds build-bench in Release mode first.
# VEMLOX_BENCH_CHECK_CLAUSES sets the large formula's clause count (default
# 12,000,000: about 300 MB).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_standalone "$@"
cmake --build "$build" -j 6 --target vemlox-check bench_measure bench_cnf_gen >&2 || exit 1
check=$build/vemlox-check
clauses=${VEMLOX_BENCH_CHECK_CLAUSES:-12000000}
variables=1000000
work=$scratch/check
mkdir -p "$work"
if [ "$(free_bytes "$work")" -lt $((clauses * 60)) ]; then
  skip "check" "less than $((clauses * 60 >> 20)) MiB free in $work"
  exit 0
fi
"$build/bench/bench_cnf_gen" $variables "$clauses" "$work/large.cnf" "$work/capture" || exit 1
"$build/bench/bench_cnf_gen" $variables $((clauses / 4)) "$work/small.cnf" "$work/capture" || exit 1
note "check: $(wc -c < "$work/large.cnf") bytes, $clauses clauses, $variables variables"

# Time: cat and vemlox-check in turn, each round's ratio; each reads a copy
# of the file made just before (fresh_copy), so that both find it in the
# same state of the page cache. `wc -w`, which splits the same words and
# keeps nothing, runs beside them for scale.
: > "$work/ratios"
: > "$work/wc"
i=0
while [ $i -lt "$rounds" ]; do
  fresh_copy "$work/large.cnf" "$work/read.cnf" || exit 1
  t_cat=$(wall_of "$("$measure" --stdout /dev/null cat "$work/read.cnf")") || exit 1
  fresh_copy "$work/large.cnf" "$work/read.cnf" || exit 1
  t_check=$(wall_of "$("$measure" --stdout /dev/null "$check" "$work/read.cnf" "$work/capture")") || exit 1
  fresh_copy "$work/large.cnf" "$work/read.cnf" || exit 1
  t_wc=$(wall_of "$(LC_ALL=C "$measure" --stdout /dev/null wc -w "$work/read.cnf")") || exit 1
  note "check: round $i: cat ${t_cat} s, vemlox-check ${t_check} s, wc -w ${t_wc} s"
  ratio "$t_check" "$t_cat" >> "$work/ratios"
  ratio "$t_check" "$t_wc" >> "$work/wc"
  i=$((i + 1))
done
verdict "vemlox-check time / cat, $(($(wc -c < "$work/large.cnf") >> 20)) MiB CNF" "$(median < "$work/ratios")" "<=" 3
info "vemlox-check time / wc -w" "$(median < "$work/wc")"

# Memory: the peak of the large formula less that of one with a quarter of
# its clauses over the same variables.
small=$(rss_of "$("$measure" --stdout /dev/null "$check" "$work/small.cnf" "$work/capture")") || exit 1
large=$(rss_of "$("$measure" --stdout /dev/null "$check" "$work/large.cnf" "$work/capture")") || exit 1
note "check: peak RSS $small KiB with $((clauses / 4)) clauses, $large KiB with $clauses"
info "vemlox-check peak RSS, $variables variables" "$(awk -v k="$large" 'BEGIN { print k / 1024 }')" " MiB"
verdict "vemlox-check peak RSS growth, 4 x the clauses" "$(awk -v a="$large" -v b="$small" 'BEGIN { print (a - b) / 1024 }')" "<" 1 " MiB"
rm -rf "$work"
