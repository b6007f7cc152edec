// The phases of vemlox-check's proof check, each timed on its own in CPU
// time (user + system, all threads): reading the formula and the proof,
// the backward checker with its certificate, the certificate's checker.
// For bench/proof.sh, which times the whole program as well.
//
//   bench_proof_phases [--read] FORMULA PROOF
//
// prints "READ DRAT LRAT VERDICT" (seconds, VERDICT ok or the fault); with
// --read, only "READ WALL", the reading's CPU and wall seconds. The formula
// is a DIMACS CNF whose problem line is its first line.
#include "check/drat.h"
#include "check/lrat.h"
#include "check/proof.h"
#include "check/source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

static double cpu() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

static void die(const std::string& what) {
  fprintf(stderr, "bench_proof_phases: %s\n", what.c_str());
  exit(1);
}

static double wall() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
  bool readOnly = argc == 4 && strcmp(argv[1], "--read") == 0;
  if (readOnly) argv++, argc--;
  if (argc != 3) die("usage: bench_proof_phases [--read] FORMULA PROOF");
  double w0 = wall(), t0 = cpu();
  Source input;
  std::string error = openSource(input, argv[1]);
  if (error.empty()) error = refill(input);
  if (!error.empty()) die(error);
  // Past the problem line.
  while (input.pos < input.end && input.buffer[input.pos] != '\n') input.pos++;
  if (input.pos == input.end) die("no problem line in the first block");
  input.pos++;
  Formula formula;
  if (!(error = readFormula(input, 2, formula)).empty()) die(error);
  closeSource(input, true);
  Source source;
  Proof proof;
  if (!(error = openSource(source, argv[2])).empty() || !(error = readProof(source, ProofForm::Guess, formula, proof)).empty())
    die(error);
  closeSource(source, true);
  if (!proof.fault.empty()) die("the proof is malformed: " + proof.fault);
  double t1 = cpu();
  if (readOnly) {
    printf("%.3f %.3f\n", t1 - t0, wall() - w0);
    return 0;
  }
  const char* dir = getenv("TMPDIR");
  int fd = open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) die(std::string("no temporary file: ") + strerror(errno));
  DratResult result;
  if (!(error = checkDrat(formula, proof, fd, result)).empty()) die(error);
  double t2 = cpu();
  std::string verdict = result.kind == DratResult::Verified ? "ok" : "drat-rejects";
  proof = Proof();
  if (result.kind == DratResult::Verified) {
    LratVerdict lrat;
    if (!(error = checkLrat(formula, fd, lrat)).empty()) die(error);
    if (!lrat.ok) verdict = "lrat-rejects";
  }
  double t3 = cpu();
  printf("%.3f %.3f %.3f %s\n", t1 - t0, t2 - t1, t3 - t2, verdict.c_str());
  return 0;
}
