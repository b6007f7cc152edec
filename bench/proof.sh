# vemlox-check on cadical's DRAT proofs: the CPU time of the check (user +
# system, all its threads) over the CPU time of the solve that wrote the
# proof, median per family, and the check's peak memory against the proof's
# size plus the formula's. Families: pigeonhole with 8, 9 and 10 holes (one
# more pigeon), random 3-SAT at clause ratio 4.26 with 200 to 250 variables
# that cadical finds unsatisfiable. The goals are 0.8 of the ratios that a
# public backward checker reaches on the same kind of proofs (pigeonhole
# 1.22, 1.16, 1.65; random 3-SAT 0.55 to 0.76): at most 0.95 on pigeonhole
# and 0.6 on random 3-SAT; memory at most three times the binary proof plus
# the formula. Called as the other parts are, `sh bench/proof.sh BUILD_DIR
# SCRATCH_DIR`, or alone, `sh bench/proof.sh`, which builds build-bench in
# Release mode first. VEMLOX_BENCH_PROOF_HOLES lists the pigeonhole sizes
# (default "8 9 10"), VEMLOX_BENCH_PROOF_RANDOM the random formulas (default
# 5), VEMLOX_BENCH_PROOF_TEXT=1 checks the text form too.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_standalone "$@"
command -v cadical > /dev/null || { skip "proof" "no cadical (Debian package cadical)"; exit 0; }
[ -x /usr/bin/time ] || { skip "proof" "no /usr/bin/time (Debian package time)"; exit 0; }
cmake --build "$build" -j 6 --target vemlox-check >&2 || exit 1
check=$build/vemlox-check
work=$scratch/proof
mkdir -p "$work"
holes=${VEMLOX_BENCH_PROOF_HOLES:-8 9 10}
randoms=${VEMLOX_BENCH_PROOF_RANDOM:-5}

# The formulas: pigeonhole as examples/dimacs/generate.py writes them, and
# random 3-SAT by seed, kept when cadical finds them unsatisfiable.
python3 - "$work" "$holes" "$randoms" <<'PY' || exit 1
import random, sys
work, holes, randoms = sys.argv[1], [int(h) for h in sys.argv[2].split()], int(sys.argv[3])
def write(path, n, clauses):
    with open(path, "w") as out:
        out.write("p cnf %d %d\n" % (n, len(clauses)))
        for c in clauses:
            out.write(" ".join(map(str, c)) + " 0\n")
for h in holes:
    var = lambda p, k: p * h + k + 1
    cl = [[var(p, k) for k in range(h)] for p in range(h + 1)]
    cl += [[-var(p, k), -var(q, k)] for k in range(h) for p in range(h + 1) for q in range(p + 1, h + 1)]
    write("%s/php-%d.cnf" % (work, h), (h + 1) * h, cl)
for s in range(4 * randoms):
    rng = random.Random(s)
    n = 200 + 10 * (s % 6)
    cl = []
    for _ in range(int(n * 4.26)):
        vs = rng.sample(range(1, n + 1), 3)
        cl.append([v if rng.random() < 0.5 else -v for v in vs])
    write("%s/rand-%d-%d.cnf" % (work, n, s), n, cl)
PY

# cpu_of FILE: user + system seconds from /usr/bin/time -f '%U %S %M'.
cpu_of() { awk 'END { print $1 + $2 }' "$1"; }
rss_kib() { awk 'END { print $3 }' "$1"; }

# one INPUT FAMILY FORM: solve, check, and note the ratios.
one() {
  input=$1 family=$2 form=$3
  base=$work/$(basename "$input" .cnf).$form
  flag=
  [ "$form" = text ] && flag=--no-binary
  /usr/bin/time -f '%U %S %M' -o "$base.solve" cadical -q $flag "$input" "$base.proof" > "$base.out"
  status=$?
  if [ "$status" != 20 ]; then rm -f "$base.proof"; return 1; fi
  /usr/bin/time -f '%U %S %M' -o "$base.check" "$check" --answer unsat -- "$input" "$base.out" "$base.proof" \
    > "$base.verdict" 2> "$base.err"
  cstatus=$?
  solve=$(cpu_of "$base.solve") checked=$(cpu_of "$base.check") rss=$(rss_kib "$base.check")
  size=$(($(wc -c < "$base.proof") + $(wc -c < "$input")))
  note "$(basename "$input") $form: solve ${solve}s, check ${checked}s (exit $cstatus), peak ${rss} KiB, proof+formula $((size >> 10)) KiB: $(cat "$base.verdict")"
  [ "$cstatus" = 0 ] || { fail "proof: $(basename "$input")" "the check exited $cstatus"; }
  r=$(ratio "$checked" "$solve")
  info "proof: $(basename "$input" .cnf) $form check/solve" "$r"
  echo "$r" >> "$work/$family.$form.ratio"
  awk -v r="$rss" -v s="$size" 'BEGIN { printf "%.6f\n", r * 1024 / s }' >> "$work/$family.$form.memory"
  rm -f "$base.proof"
  return 0
}

forms=binary
[ "${VEMLOX_BENCH_PROOF_TEXT:-0}" = 1 ] && forms="binary text"
for form in $forms; do
  for h in $holes; do one "$work/php-$h.cnf" php "$form"; done
  kept=0
  for input in "$work"/rand-*.cnf; do
    [ "$kept" -lt "$randoms" ] || break
    one "$input" random "$form" && kept=$((kept + 1))
  done
  verdict "proof: pigeonhole $form check/solve, median" "$(median < "$work/php.$form.ratio")" "<=" 0.95
  [ -s "$work/random.$form.ratio" ] &&
    verdict "proof: random 3-SAT $form check/solve, median of $kept" "$(median < "$work/random.$form.ratio")" "<=" 0.6
  cat "$work"/*."$form".memory | sort -g | tail -1 > "$work/worst"
  verdict "proof: $form peak memory / (proof + formula), worst" "$(cat "$work/worst")" "<=" 3
done
