// solvers_test VEMLOX EXAMPLES SOLVER
//
// Runs the harness over EXAMPLES/smtlib with EXAMPLES/SOLVER-wrapper (z3 or
// cvc5) under a 3 s CPU limit and checks the table against what is known of
// each benchmark: answers agree with the truth, exactly the files too hard
// for this solver are in the timeouts list, every row is complete, and the
// wrappers' records say what the solver said. Skips (77) when the solver is
// not installed, except in CI.
#include "run_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>

namespace {

// Five times the longest solved run here (z3 on nlzbs128, 0.55 s), so that
// a slow machine still solves the easy files.
const char* const kCpuLimit = "3";

// What is known of each file in examples/smtlib (see its README). `answer` is
// the truth, which differs from `status` for the one file whose :status is
// wrong; `z3Hard`/`cvc5Hard` mark runs that the limit stops (each solver
// needs 15 s or more on them).
struct Benchmark {
  const char* file;
  const char* status;
  const char* answer;
  bool z3Hard, cvc5Hard;
};
const Benchmark kBenchmarks[] = {
    {"QF_BV__WRONGSTATUS__simple3.smt2", "unsat", "sat", false, false},
    {"QF_BV__brummayerbiere__nlzbs128.smt2", "unsat", "unsat", false, true},
    {"QF_BV__grsbits__grs-32-16.smt2", "unsat", "unsat", true, true},
    {"QF_BV__noetzli__bv-term-small-rw_1048b.smt2", "unsat", "unsat", false, false},
    {"QF_BV__p4dfa__simple_bit8_na1_nr1_twocond.smt2", "sat", "sat", false, false},
    {"QF_BV__simpleproc__simple_processors_006_002_0008.smt2", "unsat", "unsat", false, false},
    {"QF_LIA__bofill__ex7880_2400_100.smt2", "sat", "sat", false, false},
    {"QF_LIA__cav2009__problem__030.smt2", "sat", "sat", false, false},
    {"QF_LIA__pigeons__pigeon-hole-12.smt2", "unsat", "unsat", true, false},
    {"QF_LIA__primecone__prime_cone_unsat_16.smt2", "unsat", "unsat", false, false},
    {"QF_LIA__rings__ring_2exp10_8vars_1ite_unsat.smt2", "unsat", "unsat", true, true},
    {"QF_LIA__rings__ring_2exp12_4vars_2ite_unsat.smt2", "unsat", "unsat", false, false},
    {"QF_LRA__tgc__tgc_io-safe-13.smt2", "unsat", "unsat", false, false},
    {"QF_LRA__tm__p2-zenonumeric_s6.smt2", "sat", "sat", false, false},
    {"QF_UF__qg__iso_brn045.smt2", "sat", "sat", false, false},
    {"QF_UF__seq__SEQ038_size7.smt2", "unsat", "unsat", false, false},
};

// How each solver ends on the file with the wrong :status: z3 answers and
// then exits 1 with an error about the annotation, cvc5 aborts (exit 134).
struct Solver {
  const char* name;
  const char* variable;
  const char* wrongStatusExit;  // "Status" column: exit code << 8
};
const Solver kSolvers[] = {{"z3", "Z3", "256"}, {"cvc5", "CVC5", "34304"}};

// The columns asked for; the first eight must be filled in every row.
const char* const kColumns[] = {"File",   "Status",   "Cpu",       "Sys",       "Wall", "Mem",
                                "result", "expected", "conflicts", "decisions", "time"};
const size_t kAlwaysFilled = 8;

// A run that the limit stops ends one of two ways: the kernel kills the
// solver at its hard limit and the wrapper exits 137, or the harness sees
// the run's processes together at the limit first and kills them all,
// the wrapper by SIGKILL (status 9). Which comes first is a matter of
// ticks; both are the timeout that the timeouts list must hold.
bool isKilledStatus(const std::string& status) { return status == "35072" || status == "9"; }

std::vector<std::string> smt2Files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".smt2") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool isCount(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: solvers_test VEMLOX EXAMPLES SOLVER\n");
    return kFail;
  }
  std::string vemlox = argv[1], examples = argv[2];
  const Solver* solver = nullptr;
  for (const Solver& s : kSolvers)
    if (std::strcmp(s.name, argv[3]) == 0) solver = &s;
  if (!solver) {
    std::fprintf(stderr, "solvers_test: unknown solver '%s'\n", argv[3]);
    return kFail;
  }
  if (findTool(solver->name, solver->variable).empty()) {
    if (inCI()) {
      std::fprintf(stderr, "FAIL: %s is not installed (CI must install it: .ci/setup.d/solvers.sh)\n", solver->name);
      return kFail;
    }
    std::printf("SKIPPED: %s not found on PATH and %s not set; install Debian's %s to run this test\n", solver->name,
                solver->variable, solver->name);
    return kSkip;
  }
  bool z3 = std::strcmp(solver->name, "z3") == 0;

  Checks checks;
  std::string smtlib = examples + "/smtlib";
  std::vector<std::string> files = smt2Files(smtlib);
  std::vector<std::string> known;
  for (const Benchmark& b : kBenchmarks) known.push_back(b.file);
  std::sort(known.begin(), known.end());
  checks.expect(files == known, "the .smt2 files in " + smtlib + " are not the ones this test knows");

  TempDir scratch;
  std::string out = scratch / "out";
  std::string format;
  for (const char* column : kColumns) format += (format.empty() ? "" : ":") + std::string(column);
  std::vector<std::string> args = {vemlox, "--cpu", kCpuLimit, "--out", out, "--format", format};
  for (const Benchmark& b : kBenchmarks) args.push_back(smtlib + "/" + b.file);
  args.push_back("--");
  args.push_back(examples + "/" + solver->name + "-wrapper");
  Outcome run = runProgram(args);
  checks.expect(run.exitCode == 0, "the harness did not exit 0: " + run.err);

  Table table = readTable(out + "/stats");
  std::vector<std::string> wantHeader(std::begin(kColumns), std::end(kColumns));
  checks.expect(table.header == wantHeader, "the stats header is not " + format);
  checks.expect(
      table.rows.size() == std::size(kBenchmarks),
      "stats has " + std::to_string(table.rows.size()) + " rows, want " + std::to_string(std::size(kBenchmarks)));

  std::vector<std::string> timeouts = readLines(out + "/timeouts");
  std::set<std::string> listed(timeouts.begin(), timeouts.end());
  checks.expect(listed.size() == timeouts.size(), "a label appears twice in timeouts");

  for (size_t i = 0; i < table.rows.size() && i < std::size(kBenchmarks); i++) {
    const Benchmark& b = kBenchmarks[i];
    std::map<std::string, std::string>& row = table.rows[i];
    std::string at = std::string(b.file) + ": ";
    auto want = [&](const char* label, const std::string& value) {
      checks.expect(row[label] == value, at + label + " is '" + row[label] + "', want '" + value + "'");
    };
    want("File", b.file);
    checks.expect(table.fieldCounts[i] == wantHeader.size(),
                  at + std::to_string(table.fieldCounts[i]) + " fields, want " + std::to_string(wantHeader.size()));
    for (size_t c = 0; c < kAlwaysFilled; c++) checks.expect(!row[kColumns[c]].empty(), at + "no " + kColumns[c]);

    want("expected", b.status);
    const std::string& result = row["result"];
    checks.expect(result == "sat" || result == "unsat" || result == "unknown",
                  at + "result '" + result + "' is not sat, unsat or unknown");
    if (result != "unknown") want("result", b.answer);

    bool hard = z3 ? b.z3Hard : b.cvc5Hard;
    bool inTimeouts = listed.count(b.file) > 0;
    if (hard) {
      checks.expect(inTimeouts, at + "not in timeouts, but the limit stops this solver on it");
      checks.expect(isKilledStatus(row["Status"]), at + "Status is '" + row["Status"] + "', want 35072 or 9");
      want("result", "unknown");
      double cpu = 0, sys = 0;
      checks.expect(
          parseNumber(row["Cpu"], cpu) && parseNumber(row["Sys"], sys) && cpu + sys >= 0.9 * std::atof(kCpuLimit),
          at + "stopped at Cpu " + row["Cpu"] + " + Sys " + row["Sys"] + ", well below the limit");
      continue;
    }
    checks.expect(!inTimeouts, at + "in timeouts, but it is easy for this solver");
    // Solved within the limit: the answer, and the solver's own figures.
    want("result", b.answer);
    bool wrongStatus = std::strcmp(b.status, b.answer) != 0;
    want("Status", wrongStatus ? solver->wrongStatusExit : "0");
    if (wrongStatus && !z3) continue;  // cvc5 aborts before its statistics
    checks.expect(isCount(row["conflicts"]), at + "conflicts '" + row["conflicts"] + "'");
    checks.expect(isCount(row["decisions"]), at + "decisions '" + row["decisions"] + "'");
    double time = 0;
    checks.expect(parseNumber(row["time"], time) && time >= 0, at + "time '" + row["time"] + "'");
  }
  for (const std::string& label : timeouts) {
    bool known = false;
    for (const Benchmark& b : kBenchmarks) known = known || label == b.file;
    checks.expect(known, "timeouts lists '" + label + "', not an input");
  }

  // The wrapper passes the solver's own output on: the answer of one solved
  // file, and cvc5's abort message, must be in the captures.
  std::string solved = readFile(out + "/QF_UF__seq__SEQ038_size7.smt2.stdout");
  checks.expect(solved.rfind("unsat\n", 0) == 0, "the solver's answer is not the first line of stdout");
  if (!z3) {
    std::string err = readFile(out + "/QF_BV__WRONGSTATUS__simple3.smt2.stderr");
    checks.expect(err.find("Expected result unsat but got sat") != std::string::npos,
                  "cvc5's abort message is not in the stderr capture");
  }
  int verdict = checks.result();
  if (verdict == kPass) std::printf("%s: %zu runs checked\n", solver->name, table.rows.size());
  return verdict;
}
