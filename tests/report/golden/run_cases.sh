#!/bin/sh
# Runs vemlox-report over a set of result directories, with every output
# format and the options that change what is read, and compares what it
# prints (standard output, standard error with the exit status and, with
# --plots, every file of the plot directory but the images and gnuplot's
# log) with another
# build's or with the outputs kept in this folder:
#
#   sh run_cases.sh compare OLD_REPORT NEW_REPORT GEN [ROWS]
#   sh run_cases.sh write   OLD_REPORT GOLDEN_DIR GEN [ROWS]
#   sh run_cases.sh check   NEW_REPORT GOLDEN_DIR GEN [ROWS]
#
# compare runs both builds and diffs them; write keeps OLD_REPORT's outputs
# in GOLDEN_DIR, one gzipped file per case (of the cases with plots, one); check diffs NEW_REPORT's against them.
# GEN is report_campaign_gen (bench/report/campaign_gen.cpp), ROWS (3000)
# sizes the generated campaigns. Prints one line per case and "N cases, M
# differ"; exits 1 when any differs. A campaign's work directory, made by
# vemlox-shard beside NEW_REPORT, holds times and a host of its own: it is
# compared between builds only, never kept.
set -u
mode=$1
case $mode in
  compare) old=$(realpath "$2"); new=$(realpath "$3"); golden= ;;
  write) old=$(realpath "$2"); new=; golden=$(realpath "$3") ;;
  check) old=; new=$(realpath "$2"); golden=$(realpath "$3") ;;
  *) echo "usage: run_cases.sh compare|write|check REPORT REPORT|DIR GEN [ROWS]" >&2; exit 2 ;;
esac
gen=$(realpath "$4")
rows=${5:-3000}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/report-cases.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
cases=0
differ=0

# outputs BIN NAME ARGS...: BIN's outputs in $scratch/NAME, run in the
# working directory of the cases.
outputs() {
  bin=$1
  into=$scratch/$2
  shift 2
  rm -rf "$scratch/work/plots"
  (cd "$scratch/work" && "$bin" "$@" > "$into.out" 2> "$into.err"; echo "exit $?" >> "$into.err")
  {
    cat "$into.out"
    echo "--- stderr"
    cat "$into.err"
    if [ -d "$scratch/work/plots" ]; then
      (cd "$scratch/work/plots" && find . -type f ! -name '*.png' ! -name '*.svg' ! -name gnuplot.log | sort | while read -r f; do
        printf -- '--- %s\n' "$f"; cat "$f"; done)
    fi
  } > "$into.all"
}

# run NAME ARGS...: one case.
run() {
  name=$1
  shift
  [ -z "$golden" ] || [ "${keep:-yes}" = yes ] || return 0
  cases=$((cases + 1))
  case $mode in
    compare) outputs "$old" old "$@"; outputs "$new" new "$@"; a=$scratch/old.all; b=$scratch/new.all ;;
    write) outputs "$old" old "$@"; gzip -9nc "$scratch/old.all" > "$golden/$name.gz"; echo "written $name"; return 0 ;;
    check) outputs "$new" new "$@"; gzip -dc "$golden/$name.gz" > "$scratch/kept.all"; a=$scratch/kept.all; b=$scratch/new.all ;;
  esac
  if cmp -s "$a" "$b"; then
    echo "same    $name"
  else
    differ=$((differ + 1))
    echo "DIFFERS $name"
    diff "$a" "$b" | head -10
  fi
}

mkdir -p "$scratch/work"
cp -r "$repo/tests/report/data/fast" "$repo/tests/report/data/slow" "$repo/tests/report/data/liar" "$scratch/work/"
"$gen" "$scratch/work/plain" "$rows" quotes
"$gen" "$scratch/work/mixed" "$rows" missing shuffle labels renamed
"$gen" "$scratch/work/checked" "$rows" checks expected missing renamed
"$gen" "$scratch/work/many" "$((rows / 3))" configs=4 shuffle lists

# The project's own fixtures.
run fixtures fast slow
run fixtures-liar --answer result fast liar
run fixtures-json --format json fast slow liar
run fixtures-csv --format csv --per-input fast slow
for format in text markdown csv json latex; do
  run "plain-$format" --format $format plain/config0 plain/config1 plain/config2
  run "plain-$format-per-input" --format $format --per-input plain/config0 plain/config1 plain/config2
  run "mixed-$format" --format $format --per-input mixed/config0 mixed/config1 mixed/config2
  run "checked-$format" --format $format --per-input --expected-from checked/expected.txt \
    checked/config0 checked/config1 checked/config2
done
run plain-limit --limit 30 plain/config0 plain/config1
run plain-baseline --baseline config2 plain/config0 plain/config1 plain/config2
run plain-columns --per-input --columns Cpu:Wall:Mem plain/config0 plain/config1
run plain-key-file --key File plain/config0 plain/config1
run plain-family-depth --family-depth 2 plain/config0 plain/config1
run mixed-common --common mixed/config0 mixed/config1 mixed/config2
run mixed-key-file --key File mixed/config0 mixed/config2
run checked-certified --certified --per-input checked/config0 checked/config1 checked/config2
run checked-solved --solved sat --expected-from checked/expected.txt checked/config0 checked/config1
run repeats A=plain/config0 A=plain/config1 B=plain/config2
run repeats-json --format json --per-input A=mixed/config0 A=mixed/config1 B=mixed/config2
run repeats-noise --noise 5 A=plain/config0 A=plain/config1 B=many/config2 B=many/config3
run many-per-input --per-input many/config0 many/config1 many/config2 many/config3
if command -v gnuplot > /dev/null 2>&1; then
  # Their pages are large: only the last one is kept.
  keep=${golden:+no}
  run plots --plots plots plain/config0 plain/config1 plain/config2
  run plots-per-input --per-input --plots plots mixed/config0 mixed/config1 mixed/config2
  keep=yes
  run plots-checked --plots plots --expected-from checked/expected.txt checked/config0 checked/config1
fi
# A campaign's work directory, where the builds can make one.
shard=$(dirname "${new:-/}")/vemlox-shard
vemlox=$(dirname "${new:-/}")/vemlox
keep=no
if [ "$mode" = compare ] && [ -x "$shard" ] && [ -x "$vemlox" ]; then
  mkdir -p "$scratch/work/inputs"
  i=0
  while [ $i -lt 40 ]; do
    printf 'p cnf 1 1\n1 0\n' > "$scratch/work/inputs/in$i.cnf"
    echo "inputs/in$i.cnf" >> "$scratch/work/list"
    i=$((i + 1))
  done
  printf '#!/bin/sh\ncase "$1" in *3.cnf) exit 3;; *5.cnf) echo unsat; exit 20;; esac\necho sat\nexit 10\n' \
    > "$scratch/work/tool"
  chmod +x "$scratch/work/tool"
  # Chunk 5 is left unrun: its inputs are pending.
  (cd "$scratch/work" && mkdir campaign &&
    "$shard" split --workers 4 --out-prefix campaign/list. --positions campaign/positions list > /dev/null 2>&1 &&
    "$shard" work --chunks 8 --workers 2 --vemlox "$vemlox" campaign --cpu 10 --format File:Path:Status:Cpu:Wall:Answer \
      -- ./tool > /dev/null 2>&1 && rm -rf campaign/5 campaign/done.5 campaign/claim.5)
  if [ -d "$scratch/work/campaign" ]; then
    run work-dir campaign fast
    run work-dir-per-input --per-input --format json campaign
  fi
fi
echo "$cases cases, $differ differ"
[ "$differ" -eq 0 ]
