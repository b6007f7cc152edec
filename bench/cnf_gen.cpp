// Writes a planted random 3-SAT formula, fast, for the checker's benchmark:
//
//   bench_cnf_gen VARIABLES CLAUSES CNF CAPTURE
//
// CNF gets the formula, every clause satisfied by an assignment drawn from
// a fixed seed; CAPTURE gets a solver's output with that assignment as its
// model ("s SATISFIABLE" and v lines), so that vemlox-check holds on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: bench_cnf_gen VARIABLES CLAUSES CNF CAPTURE\n");
    return 2;
  }
  long variables = atol(argv[1]);
  long clauses = atol(argv[2]);
  FILE* cnf = fopen(argv[3], "w");
  FILE* capture = fopen(argv[4], "w");
  if (variables < 3 || clauses < 0 || !cnf || !capture) {
    fprintf(stderr, "bench_cnf_gen: bad arguments or files\n");
    return 2;
  }
  std::mt19937_64 random(21);
  std::vector<char> truth(static_cast<size_t>(variables) + 1);
  for (long v = 1; v <= variables; v++) truth[v] = random() & 1;
  static char buffer[1 << 20];
  setvbuf(cnf, buffer, _IOFBF, sizeof buffer);
  fprintf(cnf, "c planted random 3-SAT for the benchmark\np cnf %ld %ld\n", variables, clauses);
  for (long c = 0; c < clauses; c++) {
    long lits[3];
    for (;;) {
      bool some = false;
      for (long& lit : lits) {
        uint64_t r = random();
        long v = 1 + static_cast<long>(r % static_cast<uint64_t>(variables));
        bool positive = (r >> 40) & 1;
        lit = positive ? v : -v;
        some |= truth[v] == positive;
      }
      if (some) break;
    }
    fprintf(cnf, "%ld %ld %ld 0\n", lits[0], lits[1], lits[2]);
  }
  fprintf(capture, "s SATISFIABLE\n");
  for (long v = 1; v <= variables; v++) fprintf(capture, "%s%ld%s", v % 10 == 1 ? "v " : "", truth[v] ? v : -v, v % 10 == 0 || v == variables ? "\n" : " ");
  fprintf(capture, "v 0\n");
  return fclose(cnf) == 0 && fclose(capture) == 0 ? 0 : 1;
}
