# vemlox-check on cadical's binary DRAT proofs: the CPU time of the check
# (user + system, all its threads) over the CPU time of the solve that wrote
# the proof, the least of VEMLOX_BENCH_PROOF_ROUNDS rounds (default 3) of
# each, median per family; the backward checker alone (reading and its
# certificate, from bench_proof_phases) and the whole program (both
# checkers) side by side. Families of growing size: pigeonhole with 8, 9
# and 10 holes (one more pigeon); random 3-SAT at clause ratio 4.26, the
# first formula that cadical finds unsatisfiable for each of 200, 210, ...,
# 250 variables; two parity chains over the same variables in orders that
# differ within windows of 18, one even and one odd, over 240, 360 and 600
# variables.
#
# The figures to beat are a public backward checker's on such proofs:
# pigeonhole 1.22, 1.16 and 1.65 (for 8, 9, 10 holes), random 3-SAT 0.55 to
# 0.76. The goals: the backward checker alone at most 0.8 of them (per
# pigeonhole size, the median of ours over theirs at most 0.8; random 3-SAT
# at most 0.6), both checkers at most them (1.0 and 0.76); the parity family
# has no public figure (INFO). Memory: the peak at most three times the
# proof's size plus the formula's, and at most the public checker's, 342
# MiB, on the proof of pigeonhole 10 (its floor of 63 MiB is shown for the
# rest). Reading: a binary proof of 1 GB (copies of pigeonhole 9's, with
# VEMLOX_BENCH_PROOF_BIG=1) read at least at half the speed of cat on a
# fresh copy, first read (cold) and second (warm); read means parsed: every
# step in the checker's arrays and every deletion matched to its clause,
# ready for the check. The whole check of that proof is shown beside it.
#
# Called as the other parts are, `sh bench/proof.sh BUILD_DIR SCRATCH_DIR`,
# or alone, `sh bench/proof.sh`, which builds build-bench in Release mode
# first. VEMLOX_BENCH_PROOF_HOLES lists the pigeonhole sizes (default
# "8 9 10"), VEMLOX_BENCH_PROOF_RANDOM the random sizes (default "200 210
# 220 230 240 250"), VEMLOX_BENCH_PROOF_PARITY the parity sizes (default
# "240 360 600").
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_standalone "$@"
command -v cadical > /dev/null || { skip "proof" "no cadical (Debian package cadical)"; exit 0; }
[ -x /usr/bin/time ] || { skip "proof" "no /usr/bin/time (Debian package time)"; exit 0; }
cmake --build "$build" -j 6 --target vemlox-check bench_proof_phases >&2 || exit 1
check=$build/vemlox-check
phases=$build/bench/bench_proof_phases
work=$scratch/proof
mkdir -p "$work"
holes=${VEMLOX_BENCH_PROOF_HOLES:-8 9 10}
randoms=${VEMLOX_BENCH_PROOF_RANDOM:-200 210 220 230 240 250}
parities=${VEMLOX_BENCH_PROOF_PARITY:-240 360 600}
prounds=${VEMLOX_BENCH_PROOF_ROUNDS:-3}

# The formulas: pigeonhole as examples/dimacs/generate.py writes them,
# random 3-SAT by seed (24 seeds for each size), the parity chains.
python3 - "$work" "$holes" "$randoms" "$parities" <<'PY' || exit 1
import random, sys
work, holes, randoms, parities = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(), sys.argv[4].split()
def write(path, n, clauses):
    with open(path, "w") as out:
        out.write("p cnf %d %d\n" % (n, len(clauses)))
        for c in clauses:
            out.write(" ".join(map(str, c)) + " 0\n")
for h in map(int, holes):
    var = lambda p, k: p * h + k + 1
    cl = [[var(p, k) for k in range(h)] for p in range(h + 1)]
    cl += [[-var(p, k), -var(q, k)] for k in range(h) for p in range(h + 1) for q in range(p + 1, h + 1)]
    write("%s/php-%d.cnf" % (work, h), (h + 1) * h, cl)
for n in map(int, randoms):
    for s in range(24):
        rng = random.Random(1000 * n + s)
        cl = []
        for _ in range(int(n * 4.26)):
            vs = rng.sample(range(1, n + 1), 3)
            cl.append([v if rng.random() < 0.5 else -v for v in vs])
        write("%s/rand-%d-%02d.cnf" % (work, n, s), n, cl)
for n in map(int, parities):
    rng = random.Random(n)
    top = [n]
    cl = []
    def chain(order, odd):
        acc = order[0]
        for x in order[1:]:
            top[0] += 1
            y = top[0]
            cl.extend([[-acc, -x, -y], [acc, x, -y], [acc, -x, y], [-acc, x, y]])
            acc = y
        cl.append([acc] if odd else [-acc])
    order = list(range(1, n + 1))
    chain(order, False)
    for i in range(0, n, 18):
        w = order[i:i + 18]
        rng.shuffle(w)
        order[i:i + 18] = w
    chain(order, True)
    write("%s/parity-%d.cnf" % (work, n), top[0], cl)
PY

# cpu_of FILE: user + system seconds from /usr/bin/time -f '%U %S %M'.
cpu_of() { awk 'END { print $1 + $2 }' "$1"; }
rss_kib() { awk 'END { print $3 }' "$1"; }
least() { sort -g | head -1; }

# one INPUT FAMILY PUBLIC: solve and check in rounds, note the ratios
# (PUBLIC: the public checker's figure, or 0). Fails when cadical does
# not find it unsatisfiable.
one() {
  input=$1 family=$2 public=$3
  name=$(basename "$input" .cnf)
  base=$work/$name
  : > "$base.solves"; : > "$base.fasts"; : > "$base.boths"; : > "$base.peaks"
  round=0
  while [ "$round" -lt "$prounds" ]; do
    round=$((round + 1))
    /usr/bin/time -f '%U %S %M' -o "$base.solve" cadical -q "$input" "$base.proof" > "$base.out"
    status=$?
    if [ "$status" != 20 ]; then rm -f "$base.proof"; return 1; fi
    cpu_of "$base.solve" >> "$base.solves"
    /usr/bin/time -f '%U %S %M' -o "$base.check" "$check" --answer unsat -- "$input" "$base.out" "$base.proof" \
      > "$base.verdict" 2> "$base.err"
    cstatus=$?
    [ "$cstatus" = 0 ] || { fail "proof: $name" "the check exited $cstatus: $(cat "$base.verdict")"; break; }
    cpu_of "$base.check" >> "$base.boths"
    rss_kib "$base.check" >> "$base.peaks"
    set -- $("$phases" "$input" "$base.proof")
    [ "$4" = ok ] || fail "proof: $name" "bench_proof_phases: $*"
    awk -v r="$1" -v d="$2" 'BEGIN { print r + d }' >> "$base.fasts"
  done
  solve=$(least < "$base.solves") fast=$(least < "$base.fasts") both=$(least < "$base.boths")
  rss=$(least < "$base.peaks")
  size=$(($(wc -c < "$base.proof") + $(wc -c < "$input")))
  rf=$(ratio "$fast" "$solve") rb=$(ratio "$both" "$solve")
  note "$name: solve ${solve}s, backward checker ${fast}s, both ${both}s, peak ${rss} KiB, proof+formula" \
    "$((size >> 10)) KiB: $(cat "$base.verdict")"
  awk -v n="$name" -v f="$rf" -v b="$rb" -v p="$public" -v m="$rss" -v s="$size" 'BEGIN {
    printf "proof: %s check/solve = %.2f alone, %.2f with the certificate checker", n, f, b
    if (p > 0) printf " (public %.2f: %.2f and %.2f of it)", p, f / p, b / p
    printf "; peak %.0f MiB = %.2f x (proof + formula) INFO\n", m / 1024, m * 1024 / s }'
  echo "$rf" >> "$work/$family.fast"
  echo "$rb" >> "$work/$family.both"
  if [ "$public" != 0 ]; then
    ratio "$rf" "$public" >> "$work/$family.fast.public"
    ratio "$rb" "$public" >> "$work/$family.both.public"
  fi
  awk -v r="$rss" -v s="$size" 'BEGIN { printf "%.6f\n", r * 1024 / s }' >> "$work/memory"
  [ "$name" = php-10 ] && echo "$rss" > "$work/php-10.peak"
  [ "$name" = php-9 ] && [ "${VEMLOX_BENCH_PROOF_BIG:-0}" = 1 ] && cp "$base.proof" "$work/php-9.keep"
  rm -f "$base.proof"
  return 0
}

for h in $holes; do
  case $h in 8) public=1.22 ;; 9) public=1.16 ;; 10) public=1.65 ;; *) public=0 ;; esac
  one "$work/php-$h.cnf" php "$public"
done
for n in $randoms; do
  for input in "$work"/rand-"$n"-*.cnf; do one "$input" random 0 && break; done
done
for n in $parities; do one "$work/parity-$n.cnf" parity 0; done

if [ -s "$work/php.fast.public" ]; then
  verdict "proof: pigeonhole, backward checker's check/solve over the public one's, median" \
    "$(median < "$work/php.fast.public")" "<=" 0.8
  verdict "proof: pigeonhole, both checkers' check/solve over the public one's, median" \
    "$(median < "$work/php.both.public")" "<=" 1
fi
if [ -s "$work/random.fast" ]; then
  verdict "proof: random 3-SAT, backward checker's check/solve, median" "$(median < "$work/random.fast")" "<=" 0.6
  verdict "proof: random 3-SAT, both checkers' check/solve, median" "$(median < "$work/random.both")" "<=" 0.76
fi
if [ -s "$work/parity.fast" ]; then
  info "proof: parity, backward checker's check/solve, median" "$(median < "$work/parity.fast")"
  info "proof: parity, both checkers' check/solve, median" "$(median < "$work/parity.both")"
fi
[ -s "$work/memory" ] &&
  verdict "proof: peak memory / (proof + formula), worst" "$(sort -g "$work/memory" | tail -1)" "<=" 3
[ -s "$work/php-10.peak" ] &&
  verdict "proof: peak memory on pigeonhole 10" "$(awk '{ print $1 / 1024 }' "$work/php-10.peak")" "<=" 342 " MiB"

# The reading of a binary proof of 1 GB against cat's of the same bytes.
if [ -s "$work/php-9.keep" ]; then
  need=$((3 << 30))
  if [ "$(free_bytes "$work")" -lt "$need" ]; then
    skip "proof: reading 1 GB" "less than 3 GiB free in $work"
  else
    : > "$work/big.proof"
    while [ "$(wc -c < "$work/big.proof")" -lt $((1 << 30)) ]; do cat "$work/php-9.keep" >> "$work/big.proof"; done
    for kind in cold warm; do
      if [ "$kind" = cold ]; then
        cp "$work/big.proof" "$work/big.cat" && cp "$work/big.proof" "$work/big.read" && sync
      fi
      start=$(date +%s.%N)
      cat "$work/big.cat" > /dev/null
      catted=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
      set -- $("$phases" --read "$work/php-9.cnf" "$work/big.read")
      note "reading 1 GB ($kind): cat ${catted}s, the proof reader ${2}s wall, ${1}s CPU" \
        "(parsed: every step in the checker's arrays, each deletion matched to its clause, ready for the check)"
      verdict "proof: reading 1 GB ($kind), speed over cat's" "$(ratio "$catted" "$2")" ">=" 0.5
    done
    # The whole check of the same proof (the steps after its first empty
    # clause are read, not checked), against the reading alone; cadical's
    # answer to pigeonhole 9 is still in php-9.out.
    start=$(date +%s.%N)
    "$check" --answer unsat -- "$work/php-9.cnf" "$work/php-9.out" "$work/big.read" > "$work/big.verdict" 2> /dev/null
    whole=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    info "proof: the whole check of 1 GB (wall seconds, the reading ${2}s of it): $(cut -c1-40 "$work/big.verdict")" \
      "$whole"
    rm -f "$work/big.proof" "$work/big.cat" "$work/big.read" "$work/big.verdict"
  fi
  rm -f "$work/php-9.keep"
fi
