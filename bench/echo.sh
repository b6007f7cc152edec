# Verbose echo: the harness with --verbose, its standard output going to a
# file, over one run whose stdout capture is 1 GiB, against cat of such a
# capture into a file. Each side is timed with and without its copy, under
# the same conditions (a fresh 1 GiB capture, dirty in the page cache):
#   echo = (harness --verbose) - (harness), both writing and scanning the capture;
#   cat  = (writer > capture; cat capture) - (writer > capture).
# Rounds rotate the order of the runs; the verdict is the median over the
# rounds of echo / cat within a round. The echo starts after the progress
# and banner lines, not at the start of the output file, which makes every
# way of copying slower here (an in-kernel copy most of all); a fifth run,
# cat after as many bytes, shows that share on its own line.
. "$(dirname "$0")/lib.sh"
bench_setup "$@"
rounds=${VEMLOX_BENCH_ECHO_ROUNDS:-9}
bytes=${VEMLOX_BENCH_ECHO_BYTES:-1073741824}
work=$scratch/echo
mkdir -p "$work"

# At most two copies exist at once, a capture and its echo or copy (each
# removed right after its run); ask for room for four.
need=$((bytes * 4))
if [ "$(free_bytes "$work")" -lt "$need" ]; then
  skip "verbose echo" "less than $((need >> 20)) MiB free in $work"
  exit 0
fi

input=$work/big.smt2
: > "$input"
writer=$build/bench/bench_writer
capture=$work/out/big.smt2.stdout

run_one() {
  mkdir -p "$work/out"
  case $1 in
    quiet) "$measure" --stdout "$work/echoed" "$vemlox" --out "$work/out" "$input" -- "$writer" "$bytes" 0 ;;
    verbose) "$measure" --stdout "$work/echoed" "$vemlox" --verbose --out "$work/out" "$input" -- "$writer" "$bytes" 0 ;;
    write) "$measure" --stdout "$capture" "$writer" "$bytes" 0 ;;
    writecat) "$measure" --stdout "$work/echoed" sh -c '"$1" "$2" 0 > "$3" && exec cat "$3"' sh "$writer" "$bytes" "$capture" ;;
    writecatat) "$measure" --stdout "$work/echoed" sh -c '"$1" "$2" 0 > "$3" && head -c "$4" /dev/zero && exec cat "$3"' \
                  sh "$writer" "$bytes" "$capture" "$prefix" ;;
  esac
}

# Where the echo of the capture starts in the verbose output: after the
# bytes that precede the capture's first line.
mkdir -p "$work/out"
"$vemlox" --verbose --out "$work/out" "$input" -- "$writer" 65536 0 > "$work/echoed"
prefix=$(head -c 1048576 "$work/echoed" | grep -a -b -o -m1 -F "$(head -n1 "$capture")" | cut -d: -f1)
rm -rf "$work/echoed" "$work/out"
case $prefix in
  ''|*[!0-9]*) fail "verbose echo" "the capture's first line is not in the verbose output"; rm -rf "$work"; exit 0 ;;
esac
note "the echo starts at byte $prefix of the verbose output"

# Round 0 warms up (first writes into new files, page cache) and is not counted.
r=-1
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  order=$(rotated "$r" quiet verbose write writecat writecatat)
  for name in $order; do
    figures=$(run_one "$name") || { fail "verbose echo" "the $name run failed"; rm -rf "$work"; exit 0; }
    eval "t_$name=$(wall_of "$figures")"
    if [ "$name" = verbose ] || [ "$name" = writecat ] || [ "$name" = writecatat ]; then
      copied=$(wc -c < "$work/echoed")
      if [ "$copied" -lt "$bytes" ]; then
        fail "verbose echo" "the $name run's output holds $copied bytes, less than the capture's $bytes"
        rm -rf "$work"
        exit 0
      fi
    fi
    # Removed at once, so that no run pays for the writeback of another's
    # output (the kernel starts it when about 10% of memory is dirty).
    rm -rf "$work/echoed" "$work/out"
  done
  [ "$r" -eq 0 ] && continue
  echo_part=$(awk -v a="$t_verbose" -v b="$t_quiet" 'BEGIN { printf "%.6f\n", a - b }')
  cat_part=$(awk -v a="$t_writecat" -v b="$t_write" 'BEGIN { printf "%.6f\n", a - b }')
  cat_at=$(awk -v a="$t_writecatat" -v b="$t_write" 'BEGIN { printf "%.6f\n", a - b }')
  note "round $r: harness ${t_quiet}s, with --verbose ${t_verbose}s: echo ${echo_part}s;" \
       "writer ${t_write}s, then cat ${t_writecat}s: cat ${cat_part}s; cat after $prefix bytes ${cat_at}s"
  ratio "$echo_part" "$cat_part" >> "$work/ratios"
  ratio "$echo_part" "$cat_at" >> "$work/ratios-at"
  echo "$cat_part" >> "$work/cat"
done

info "verbose echo: cat of $((bytes >> 20)) MiB" "$(median < "$work/cat")" " s"
verdict "verbose echo: echo / cat" "$(median < "$work/ratios")" "<=" 1
info "verbose echo: echo / cat after as many bytes as precede the echo ($prefix)" "$(median < "$work/ratios-at")"
rm -rf "$work"
