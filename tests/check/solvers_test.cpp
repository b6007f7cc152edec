// vemlox-check on real solvers' output: cadical and minisat through the
// example wrappers on the generated DIMACS set, a cadical with a broken
// model, and the models of z3 and cvc5 on the SMT-LIB examples. Each skips
// without its solver on a developer's machine and fails under CI=true.
#include "resultdir/answer.h"
#include "dimacs_answers.h"
#include "skips.h"
#include "support.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

// The last answer line of a solver's output.
std::string lastAnswer(const std::string& output) {
  Answer answer = Answer::None;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    Answer a = answerOfLine(line.data(), line.size());
    if (a != Answer::None) answer = a;
  }
  return answerName(answer);
}

// Whether the v lines of `output` satisfy the CNF file, evaluated apart
// from vemlox-check: the whole file and model in memory.
bool modelSatisfies(const std::string& cnfPath, const std::string& output) {
  std::map<long, bool> value;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream words(line.substr(2));
    long lit;
    while (words >> lit)
      if (lit != 0) value[std::labs(lit)] = lit > 0;
  }
  std::ifstream cnf(cnfPath);
  bool satisfied = false, all = true;
  std::string word;
  while (cnf >> word) {
    if (word == "c" || word == "p") {
      std::getline(cnf, word);
      continue;
    }
    long lit = std::stol(word);
    if (lit == 0) {
      all &= satisfied;
      satisfied = false;
      continue;
    }
    auto v = value.find(std::labs(lit));
    if (v != value.end() && v->second == (lit > 0)) satisfied = true;
  }
  return all;
}

struct SolvedRun {
  Outcome solver;
  Outcome check;
};

SolvedRun solveAndCheck(const std::vector<std::string>& solver, const std::string& input, const TempDir& dir,
                  const std::vector<std::string>& env = {}) {
  SolvedRun run;
  std::vector<std::string> argv{"/usr/bin/env"};  // which looks the solver up along PATH
  argv.insert(argv.end(), solver.begin(), solver.end());
  argv.push_back(input);
  run.solver = runProgram(argv);
  writeFile(dir / "capture", run.solver.out);
  std::vector<std::string> check{"/usr/bin/env"};
  check.insert(check.end(), env.begin(), env.end());
  check.insert(check.end(), {CHECK_BIN, input, dir / "capture"});
  run.check = runProgram(check);
  return run;
}

class SatSolver : public testing::TestWithParam<const char*> {};

// Every answer of the set is the expected one, every sat model checks ok,
// every unsat is unchecked; the wrappers' records are there.
TEST_P(SatSolver, ExampleSetChecksOk) {
  std::string name = GetParam();
  if (!haveProgram(name)) SKIP_OR_FAIL_IN_CI("no " + name + " (Debian package " + name + ")");
  std::map<std::string, std::string> answers = dimacsAnswers();
  ASSERT_GE(answers.size(), 20u);
  TempDir dir;
  int sat = 0;
  for (const auto& [file, expected] : answers) {
    std::string input = std::string(EXAMPLES_DIR) + "/dimacs/" + file;
    SolvedRun run = solveAndCheck({std::string(EXAMPLES_DIR) + "/" + name + "-wrapper"}, input, dir);
    EXPECT_EQ(lastAnswer(run.solver.out), expected) << file;
    EXPECT_EQ(run.solver.exitCode, expected == "sat" ? 10 : 20) << file << run.solver.err;
    for (const char* record : {"conflicts", "decisions", "propagations", "time"})
      EXPECT_NE(run.solver.out.find(std::string("VEMLOX_STAT ") + record + " "), std::string::npos) << file << record;
    EXPECT_EQ(run.check.exitCode, expected == "sat" ? 0 : 2) << file << ": " << run.check.out << run.check.err;
    sat += expected == "sat";
  }
  EXPECT_GT(sat, 10);
}

INSTANTIATE_TEST_SUITE_P(Wrappers, SatSolver, testing::Values("cadical", "minisat"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A model of cadical's, compressed inputs, and a capture that arrives
// through a pipe, as the harness hands it over.
TEST(SatSolverCompressed, CadicalModelOnCompressedInputs) {
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  std::string input = std::string(EXAMPLES_DIR) + "/dimacs/planted-400-426-1.cnf";
  Outcome solved = runProgram({"/bin/sh", "-c", "cadical \"$0\" > capture; test $? = 10", input}, "", dir.path);
  ASSERT_EQ(solved.exitCode, 0) << solved.err;
  for (const char* tool : {"gzip", "xz", "bzip2"}) {
    if (!haveProgram(tool)) SKIP_OR_FAIL_IN_CI(std::string("no ") + tool);
    Outcome o = runProgram({"/bin/sh", "-c", std::string(tool) + " -c \"$0\" > in.z && " + CHECK_BIN +
                                                 " in.z /dev/fd/3 3< capture", input}, "", dir.path);
    EXPECT_EQ(o.exitCode, 0) << tool << ": " << o.out << o.err;
  }
}

// cadical with the first literal of its model negated: every model that is
// now wrong is caught, and one that stays right (the flipped variable was
// free) is not called wrong.
TEST(SatSolverBroken, BrokenModelsAreCaught) {
  if (!haveProgram("cadical")) SKIP_OR_FAIL_IN_CI("no cadical (Debian package cadical)");
  TempDir dir;
  int caught = 0;
  for (const auto& [file, expected] : dimacsAnswers()) {
    if (expected != "sat") continue;
    std::string input = std::string(EXAMPLES_DIR) + "/dimacs/" + file;
    SolvedRun run = solveAndCheck({std::string(CHECK_TESTS_DIR) + "/broken-cadical"}, input, dir);
    ASSERT_EQ(lastAnswer(run.solver.out), "sat") << file;
    bool right = modelSatisfies(input, run.solver.out);
    EXPECT_EQ(run.check.exitCode, right ? 0 : 1) << file << ": " << run.check.out << run.check.err;
    caught += run.check.exitCode == 1;
    if (!right) {
      EXPECT_EQ(run.check.out.rfind("failed: sat, clause ", 0), 0u) << run.check.out;
    }
  }
  EXPECT_GE(caught, 8);
}

// The SMT-LIB examples whose answer is sat or unsat within a few seconds.
std::vector<std::string> smtlibExamples() {
  std::vector<std::string> files;
  std::string folder = std::string(EXAMPLES_DIR) + "/smtlib";
  DIR* d = opendir(folder.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".smt2") == 0) files.push_back(folder + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

struct SmtCase {
  const char* solver;
  std::vector<std::string> command;  // the input follows
  const char* checker;               // VEMLOX_CHECK_SOLVER, or "" for z3
};

void PrintTo(const SmtCase& c, std::ostream* out) { *out << c.solver << " checked by " << (*c.checker ? c.checker : "z3"); }

class SmtSolver : public testing::TestWithParam<SmtCase> {};

// z3 -model and cvc5 --dump-models: every sat model holds, checked by z3
// and by cvc5; an unsat answer is unchecked; a model made wrong is failed.
TEST_P(SmtSolver, ModelsOfTheExamplesHold) {
  const SmtCase& c = GetParam();
  for (const char* tool : {c.solver, "z3", "cvc5"})
    if (!haveProgram(tool)) SKIP_OR_FAIL_IN_CI(std::string("no ") + tool + " (Debian package " + tool + ")");
  std::vector<std::string> env;
  if (*c.checker) {
    Outcome where = runProgram({"/bin/sh", "-c", std::string("command -v ") + c.checker});
    std::string path = where.out.substr(0, where.out.find('\n'));
    env.push_back("VEMLOX_CHECK_SOLVER=" + path);
  }
  TempDir dir;
  int sat = 0, unsat = 0, broken = 0;
  for (const std::string& input : smtlibExamples()) {
    SolvedRun run = solveAndCheck(c.command, input, dir, env);
    std::string answer = lastAnswer(run.solver.out);
    if (answer == "sat") {
      sat++;
      // The second solver may run out of time on a hard one; it may never
      // call a model of the solver's wrong.
      EXPECT_TRUE(run.check.exitCode == 0 || run.check.exitCode == 2) << input << ": " << run.check.out << run.check.err;
      if (run.check.exitCode == 0) {
        // The same model with its first Boolean constant negated.
        std::string out = run.solver.out;
        size_t at = out.find("() Bool");
        if (at != std::string::npos) {
          size_t value = out.find_first_not_of(" \n", at + 7);
          if (out.compare(value, 4, "true") == 0)
            out.replace(value, 4, "false");
          else if (out.compare(value, 5, "false") == 0)
            out.replace(value, 5, "true");
          else
            continue;
          writeFile(dir / "capture", out);
          std::vector<std::string> check{"/usr/bin/env"};
          check.insert(check.end(), env.begin(), env.end());
          check.insert(check.end(), {CHECK_BIN, input, dir / "capture"});
          Outcome o = runProgram(check);
          // A flipped Boolean may still satisfy the input; it is never an error.
          EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 1) << input << ": " << o.out << o.err;
          broken += o.exitCode == 1;
        }
      }
    } else if (answer == "unsat") {
      unsat++;
      EXPECT_EQ(run.check.exitCode, 2) << input << ": " << run.check.out << run.check.err;
    } else {
      EXPECT_EQ(run.check.exitCode, 2) << input << ": " << run.check.out << run.check.err;
    }
  }
  EXPECT_GE(sat, 4);
  EXPECT_GE(unsat, 4);
  EXPECT_GE(broken, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SmtSolver,
    testing::Values(SmtCase{"z3", {"z3", "-model", "-T:2"}, ""},
                    SmtCase{"cvc5", {"cvc5", "--dump-models", "--tlimit=2000"}, ""},
                    SmtCase{"z3", {"z3", "-model", "-T:2"}, "cvc5"},
                    SmtCase{"cvc5", {"cvc5", "--dump-models", "--tlimit=2000"}, "cvc5"}),
    [](const testing::TestParamInfo<SmtCase>& info) {
      return std::string(info.param.solver) + "_checked_by_" + (*info.param.checker ? info.param.checker : "z3");
    });

}  // namespace
