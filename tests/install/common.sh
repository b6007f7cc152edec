# Shared by the install tests (sourced, POSIX sh): messages, skipping, and
# one batch of the installed harness over the installed examples.

fail() { echo "FAIL: $*" >&2; exit 1; }

# run_logged LOG COMMAND...: runs COMMAND with its output in LOG, which is
# shown when it fails.
run_logged() {
  log=$1
  shift
  status=0
  "$@" > "$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$log" >&2; fail "'$*' exited with status $status"; }
}

# A tool the tests need is missing: a failure in CI, where the setup script
# installs it, a skip (ctest's SKIP_RETURN_CODE) elsewhere.
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [ "${CI:-}" = true ] && fail "$1 is missing in CI (.ci/setup.d/install.sh installs ${2:-$1})"
  echo "SKIP: $1 is not installed (Debian package ${2:-$1})"
  exit 77
}

# demo_batch BINDIR DATADIR WORK: runs BINDIR/vemlox with DATADIR/demo-tool
# over DATADIR/inputs into WORK/out and checks the table and the timeouts,
# then reads the result with BINDIR/vemlox-report. The inputs' answers and
# line counts fix every value but the CPU times.
demo_batch() {
  bin=$1 data=$2 work=$3
  rm -rf "$work/out"
  run_logged "$work/batch.log" "$bin/vemlox" --cpu 1 --out "$work/out" \
    --format File:Status:result:conflicts:decisions:Cpu "$data"/inputs/*.smt2 -- "$data/demo-tool"
  cat > "$work/expected" <<'EOF'
File,Status,result,conflicts,decisions
bits.smt2,0,sat,56,88
small-sat.smt2,0,sat,42,66
small-unsat.smt2,0,unsat,49,77
spin.smt2,9,unknown,,
EOF
  # Cpu, last, varies; it is a number with three decimals.
  cut -d, -f1-5 "$work/out/stats" > "$work/table"
  if ! cmp -s "$work/expected" "$work/table"; then
    diff "$work/expected" "$work/table" >&2 || true
    fail "$bin/vemlox over $data/inputs wrote another table"
  fi
  sed 1d "$work/out/stats" | cut -d, -f6 | grep -v -q -x '[0-9]*\.[0-9][0-9][0-9]' &&
    fail "$bin/vemlox wrote a Cpu that is not a number: $(cut -d, -f6 "$work/out/stats" | tr '\n' ' ')"
  [ "$(cat "$work/out/timeouts")" = spin.smt2 ] ||
    fail "timeouts holds '$(cat "$work/out/timeouts")', not spin.smt2"

  if [ -x "$bin/vemlox-report" ]; then
    "$bin/vemlox-report" --answer result --limit 1 --format csv "$work/out" > "$work/report" ||
      fail "$bin/vemlox-report over $work/out exited with status $?"
    grep -q '^out,4,3,2,1,0,1,0,0,' "$work/report" ||
      { cat "$work/report" >&2; fail "$bin/vemlox-report: no row 'out,4,3,2,1,0,1,0,0,...'"; }
  fi
  if [ -x "$bin/vemlox-shard" ]; then
    printf 'a\nb\nc\n' | "$bin/vemlox-shard" split --shards 2 --index 1 - > "$work/shard" ||
      fail "$bin/vemlox-shard split failed"
    [ "$(cat "$work/shard")" = b ] || fail "$bin/vemlox-shard split printed '$(cat "$work/shard")', not b"
  fi
}

# doc_links FILE: the relative link targets of a Markdown file, one per
# line, without their #fragment: inline links and images, and reference
# definitions, outside fenced code blocks and code spans. Addresses with a
# scheme (https:, mailto:) and absolute paths are left out.
doc_links() {
  awk '
    /^ *(```|~~~)/ { fence = !fence; next }
    fence { next }
    {
      gsub(/`[^`]*`/, "")
      line = $0
      while (match(line, /\]\([^)]*\)/)) {
        print substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
      if (match($0, /^ *\[[^]]+\]:[ \t]+/)) print substr($0, RLENGTH + 1)
    }' "$1" |
    sed -e 's/^<\([^>]*\)>.*/\1/' -e 's/[ \t].*//' -e 's/#.*//' |
    grep -v -E '^$|^[A-Za-z][A-Za-z0-9+.-]*:|^/' || true
}

# check_doc_links DOCDIR: every relative link of every Markdown file in the
# installed DOCDIR (share/doc/vemlox), and in the examples it links to,
# names a file or folder that is installed. The copies of other projects'
# READMEs under licenses/ are theirs and left out.
check_doc_links() {
  docdir=$1
  links=0
  find "$docdir" "$docdir/examples/" -name '*.md' ! -path '*/licenses/*' > "$work/docs"
  grep -q -x "$docdir/README.md" "$work/docs" || fail "no README.md in $docdir"
  doc_links "$docdir/README.md" | grep -q -x docs/report.md ||
    fail "no link to docs/report.md found in $docdir/README.md: $(doc_links "$docdir/README.md" | tr '\n' ' ')"
  while read -r doc; do
    doc_links "$doc" > "$work/links"
    while read -r target; do
      [ -e "$(dirname "$doc")/$target" ] ||
        fail "${doc#"$docdir"/} links to '$target', which is not installed"
      links=$((links + 1))
    done < "$work/links"
  done < "$work/docs"
  echo "ok: $links relative links of $(wc -l < "$work/docs") installed documents resolve"
}
