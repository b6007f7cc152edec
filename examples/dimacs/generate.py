#!/usr/bin/env python3
"""Writes a small DIMACS CNF benchmark set and its answers.

    examples/dimacs/generate.py [DIR]      (DIR defaults to this script's folder)

Two families, whose answers are known by construction:
  planted-V-R-S.cnf  random 3-SAT with V variables and R*V/100 clauses, each
                     clause drawn until the assignment planted by seed S
                     satisfies it: sat, however hard
  php-N.cnf          the pigeonhole principle, N+1 pigeons into N holes: unsat,
                     and exponentially hard for resolution as N grows
  tseitin-N.cnf      the parity of the edges at each vertex of an N by N torus
                     grid, odd at one vertex and even at the others: unsat, as
                     the charges' sum is odd, and hard for resolution as N grows
and DIR/answers, one line "INPUT ANSWER" per file, as vemlox-report
--expected-from reads them. The same DIR always gets the same bytes: every
file has a seed of its own.
"""
import os
import random
import sys


def planted(variables, ratio, seed):
    rng = random.Random(seed)
    truth = [None] + [rng.random() < 0.5 for _ in range(variables)]
    clauses = []
    count = variables * ratio // 100
    while len(clauses) < count:
        picked = rng.sample(range(1, variables + 1), 3)
        clause = [v if rng.random() < 0.5 else -v for v in picked]
        if any((lit > 0) == truth[abs(lit)] for lit in clause):
            clauses.append(clause)
    header = ["c planted random 3-SAT: %d variables, %d clauses, seed %d" % (variables, count, seed),
              "c satisfiable by construction"]
    return header, variables, clauses


def pigeonhole(holes):
    pigeons = holes + 1

    def var(p, h):
        return p * holes + h + 1

    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                clauses.append([-var(p, h), -var(q, h)])
    header = ["c pigeonhole: %d pigeons, %d holes, at most one pigeon a hole" % (pigeons, holes),
              "c unsatisfiable"]
    return header, pigeons * holes, clauses


def tseitin(n):
    # Edge variables: the right and the lower neighbour of each vertex.
    def right(r, c):
        return 2 * (r * n + c) + 1

    def down(r, c):
        return 2 * (r * n + c) + 2

    clauses = []
    for r in range(n):
        for c in range(n):
            edges = [right(r, c), down(r, c), right(r, (c - 1) % n), down((r - 1) % n, c)]
            charge = 1 if r == 0 and c == 0 else 0
            # The clauses that forbid each assignment of the wrong parity.
            for bits in range(16):
                if bin(bits).count("1") % 2 != charge:
                    clauses.append([-e if bits >> i & 1 else e for i, e in enumerate(edges)])
    header = ["c Tseitin parity on the %d by %d torus grid, one odd vertex" % (n, n), "c unsatisfiable"]
    return header, 2 * n * n, clauses


def write(path, header, variables, clauses):
    with open(path, "w") as out:
        for line in header:
            out.write(line + "\n")
        out.write("p cnf %d %d\n" % (variables, len(clauses)))
        for clause in clauses:
            out.write(" ".join(str(lit) for lit in clause) + " 0\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    answers = []
    for variables in (50, 100, 200, 400):
        for ratio in (400, 426):
            for seed in (1, 2):
                name = "planted-%d-%d-%d.cnf" % (variables, ratio, seed)
                write(os.path.join(folder, name), *planted(variables, ratio, seed * 1000 + variables + ratio))
                answers.append((name, "sat"))
    for holes in range(3, 9):
        name = "php-%d.cnf" % holes
        write(os.path.join(folder, name), *pigeonhole(holes))
        answers.append((name, "unsat"))
    for n in (4, 5):
        name = "tseitin-%d.cnf" % n
        write(os.path.join(folder, name), *tseitin(n))
        answers.append((name, "unsat"))
    with open(os.path.join(folder, "answers"), "w") as out:
        for name, answer in answers:
            out.write("%s %s\n" % (name, answer))


if __name__ == "__main__":
    main()
