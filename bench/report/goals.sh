#!/bin/sh
# vemlox-report at scale: three result directories of N rows each (9
# columns, 120 families, timeouts, memouts, errors and wrong answers, a
# meta.json with its inputs list; report_campaign_gen), the text report
# with the default significance against `cat` of the files it reads, side
# by side in rounds, each figure the median of the rounds' ratios:
#
#   - the text report of 3 x 1,000,000 rows against cat, on all the cores
#     and on one (taskset to one CPU);
#   - its peak RSS against the bytes of the files it reads;
#   - --per-input against the text report, time and memory;
#   - the time per row, flat from 10,000 to 1,000,000 rows per directory;
#   - the page with plots of 3 x 300,000 rows against the text report.
#
#   sh bench/report/goals.sh [BUILD-DIR SCRATCH-DIR]
#
# Without arguments it configures a Release build in ./build-bench. Prints
# its details on standard error, a verdict line per goal, and last the
# lines of the README's performance section. VEMLOX_BENCH_ROUNDS sets the
# rounds (5), VEMLOX_BENCH_REPORT_ROWS the largest size (1000000).
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/lib.sh"
bench_standalone "$@"
if [ $# -eq 0 ]; then
  cmake --build "$build" -j 8 --target vemlox-report report_campaign_gen > "$build/build.log" 2>&1 ||
    { cat "$build/build.log" >&2; exit 1; }
fi
report=$build/vemlox-report
gen=$build/bench/report/report_campaign_gen
largest=${VEMLOX_BENCH_REPORT_ROWS:-1000000}
work=$scratch/report-goals
rm -rf "$work"
mkdir -p "$work"

# measure OUT COMMAND...: "<wall seconds> <peak RSS in KiB>" of the command
# (its exit status 1 is a report's wrong answer, not a failure) into OUT.
measure() {
  out=$1
  shift
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2> "$work/stderr"
  status=$?
  end=$(date +%s%N)
  [ "$status" -le 1 ] || { note "failed ($status): $*"; cat "$work/stderr" >&2; exit 1; }
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }') $(tail -n 1 "$work/rss")" > "$out"
}

# One CPU: taskset, where there is one.
pin=
command -v taskset > /dev/null 2>&1 && pin="taskset -c 0"

sizes="10000 100000 300000 $largest"
for rows in $sizes; do
  dir=$work/$rows
  "$gen" "$dir" "$rows" || exit 1
  dirs="$dir/config0 $dir/config1 $dir/config2"
  files=
  for d in $dirs; do files="$files $d/stats $d/timeouts $d/memouts $d/meta.json"; done
  bytes=$(cat $files | wc -c)
  : > "$work/text.$rows"
  : > "$work/ratio.$rows"
  : > "$work/one.$rows"
  : > "$work/rss.$rows"
  : > "$work/perinput.$rows"
  : > "$work/perinputrss.$rows"
  : > "$work/page.$rows"
  i=0
  while [ $i -lt "$rounds" ]; do
    i=$((i + 1))
    measure "$work/m.text" "$report" $dirs
    measure "$work/m.cat" cat $files
    text=$(wall_of "$(cat "$work/m.text")")
    cat_time=$(wall_of "$(cat "$work/m.cat")")
    echo "$text" >> "$work/text.$rows"
    ratio "$text" "$cat_time" >> "$work/ratio.$rows"
    rss_of "$(cat "$work/m.text")" >> "$work/rss.$rows"
    if [ "$rows" = "$largest" ]; then
      measure "$work/m.one" $pin "$report" $dirs
      measure "$work/m.cat" cat $files
      ratio "$(wall_of "$(cat "$work/m.one")")" "$(wall_of "$(cat "$work/m.cat")")" >> "$work/one.$rows"
      measure "$work/m.per" "$report" --per-input $dirs
      ratio "$(wall_of "$(cat "$work/m.per")")" "$text" >> "$work/perinput.$rows"
      ratio "$(rss_of "$(cat "$work/m.per")")" "$(rss_of "$(cat "$work/m.text")")" >> "$work/perinputrss.$rows"
    fi
    if [ "$rows" = 300000 ] && command -v gnuplot > /dev/null 2>&1; then
      rm -rf "$work/plots"
      measure "$work/m.page" "$report" --plots "$work/plots" $dirs
      ratio "$(wall_of "$(cat "$work/m.page")")" "$text" >> "$work/page.$rows"
    fi
  done
  text=$(median < "$work/text.$rows")
  rss=$(sort -n "$work/rss.$rows" | tail -n 1)
  echo "$rows $text $(median < "$work/ratio.$rows") $rss $bytes" >> "$work/sizes"
  note "3 x $rows rows ($bytes bytes read): text report $text s, $(median < "$work/ratio.$rows") x cat, peak $((rss / 1024)) MiB"
  [ "$rows" = "$largest" ] || rm -rf "$dir"
done

# The figures.
row_largest=$(awk -v n="$largest" '$1 == n' "$work/sizes")
set -- $row_largest
text_cat=$3
memory=$(awk -v kib="$4" -v bytes="$5" 'BEGIN { printf "%.6f", kib * 1024 / bytes }')
one_cat=$(median < "$work/one.$largest")
per_time=$(median < "$work/perinput.$largest")
per_rss=$(median < "$work/perinputrss.$largest")
flat=$(awk '{ per = $2 / $1; if (NR == 1 || per > most) most = per; if (NR == 1 || per < least) least = per }
  END { printf "%.6f", most / least }' "$work/sizes")
rows_text=$(awk '{ printf "%s%d: %.2f us", (NR > 1 ? ", " : ""), $1, $2 / (3 * $1) * 1e6 }' "$work/sizes")
note "time per row: $rows_text"
verdict "text report / cat, 3 x $largest rows, all cores" "$text_cat" "<=" 5 x
verdict "text report / cat, 3 x $largest rows, one CPU" "$one_cat" "<=" 10 x
verdict "peak RSS / bytes read, 3 x $largest rows" "$memory" "<=" 1.0 x
verdict "--per-input / text report, time" "$per_time" "<=" 1.3 x
verdict "--per-input / text report, peak RSS" "$per_rss" "<=" 1.3 x
verdict "time per row, slowest / fastest size" "$flat" "<=" 1.10 x
if [ -s "$work/page.300000" ]; then
  page=$(median < "$work/page.300000")
  verdict "page with plots / text report, 3 x 300000 rows" "$page" "<=" 2 x
else
  skip "page with plots / text report" "no gnuplot on PATH"
  page=
fi

# The README's rows and the table of docs/report.md, as measured.
echo
echo "README:"
awk -v n="$largest" -v cat="$text_cat" -v one="$one_cat" -v mem="$memory" -v pt="$per_time" -v pr="$per_rss" \
  -v flat="$flat" -v page="$page" -v cores="$(nproc)" -v text="$2" -v kib="$4" -v bytes="$5" 'BEGIN {
  printf "| `vemlox-report`, text report of 3 × %d rows (`bench/report/goals.sh`) | `cat` of the files it reads (%.0f MB) | %.1f × on %d cores (%.2f s), %.1f × on one CPU | ≤ 5 ×; ≤ 10 × on one |\n", n, bytes / 1e6, cat, cores, text, one
  printf "| its peak memory | the bytes of those files | %.2f × (%.0f MiB) | ≤ 1.0 × |\n", mem, kib / 1024
  printf "| `--per-input` | the text report | %.2f × its time, %.2f × its peak memory | ≤ 1.3 × |\n", pt, pr
  printf "| time per row, 3 × 10,000 to 3 × %d rows | the fastest size | the slowest %.2f × | within 10 %% |\n", n, flat
  if (page != "") printf "| the page with plots, 3 × 300,000 rows | the text report | %.2f × | ≤ 2 × |\n", page
}'
