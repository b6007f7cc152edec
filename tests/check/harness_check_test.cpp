// --check in the harness: a checker runs after each run that answered sat
// or unsat, as a run of its own, and its verdict goes to Checked; it never
// counts in a run's figures. Real solvers (cadical, minisat) run as they
// are, without a wrapper; a broken one is caught at once.
#include "batch.h"
#include "dimacs_answers.h"
#include "skips.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::map<std::string, std::map<std::string, std::string>> rowsOf(const std::string& out) {
  return rowsByLabel(readFile(out + "/stats"));
}

Outcome vemlox(const std::vector<std::string>& args) { return runVemlox(args); }

// A SAT solver as it is: Answer from its s line, its model checked.
TEST(HarnessCheck, ASatSolverAsItIsWithEveryModelChecked) {
  for (const char* solver : {"/usr/bin/cadical", "/usr/bin/minisat"}) {
    SCOPED_TRACE(solver);
    if (access(solver, X_OK) != 0) SKIP_OR_FAIL_IN_CI(std::string(solver) + " is not installed");
    TempDir dir;
    std::vector<std::string> args = {"--cpu", "10", "--out", dir / "out", "--format", "File:Answer:Checked:Exit",
                                     "--check", CHECK_BIN};
    auto answers = dimacsAnswers();
    for (const auto& entry : answers) args.push_back(std::string(EXAMPLES_DIR) + "/dimacs/" + entry.first);
    args.insert(args.end(), {"--", solver});
    Outcome o = vemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto rows = rowsOf(dir / "out");
    ASSERT_EQ(rows.size(), answers.size());
    for (const auto& entry : answers) {
      auto& row = rows[entry.first];
      EXPECT_EQ(row["Answer"], entry.second) << entry.first;
      // minisat prints its model only into a file: its sat answers cannot
      // be checked, and say so; an unsat answer needs a proof.
      std::string expected = entry.second == "unsat" || std::string(solver) == "/usr/bin/minisat" ? "unchecked" : "ok";
      EXPECT_EQ(row["Checked"], expected) << entry.first;
      EXPECT_TRUE(exists(dir / ("out/" + entry.first + ".check"))) << entry.first;
    }
  }
}

TEST(HarnessCheck, ABrokenSolverIsCaughtAtOnce) {
  if (access("/usr/bin/cadical", X_OK) != 0) SKIP_OR_FAIL_IN_CI("cadical is not installed");
  TempDir dir;
  std::string input = std::string(EXAMPLES_DIR) + "/dimacs/planted-50-400-1.cnf";
  Outcome o = vemlox({"--cpu", "10", "--out", dir / "out", "--format", "File:Answer:Checked", "--check", CHECK_BIN,
                      input, "--", std::string(CHECK_TESTS_DIR) + "/broken-cadical"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.err, "vemlox: warning: planted-50-400-1.cnf: the sat answer failed its check\n");
  EXPECT_EQ(rowsOf(dir / "out")["planted-50-400-1.cnf"]["Checked"], "failed");
}

// The checker of each case is a shell script; the tool answers sat (exit
// 10) or as the input's name says.
TEST(HarnessCheck, TheVerdictFollowsTheCheckersEnd) {
  const struct {
    const char* what;
    std::string checker;
    std::vector<std::string> options;
    const char* checked;
  } cases[] = {
      {"holds", "exit 0", {}, "ok"},
      {"does not hold", "exit 1", {}, "failed"},
      {"cannot be checked", "exit 2", {}, "unchecked"},
      {"an error of its own", "exit 3", {}, "error"},
      {"killed by a signal", "kill -9 $$", {}, "error"},
      {"stopped by the wall-clock limit", "sleep 30", {"--wall", "1"}, "error"},
      {"reads the capture it is given", "grep -q '^sat$' \"$2\" && test \"$2\" = /dev/fd/3", {}, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "checker", "#!/bin/sh\n" + c.checker + "\n");
    chmod((dir / "checker").c_str(), 0755);
    writeFile(dir / "a.cnf", "");
    std::vector<std::string> args = {"--out", dir / "out", "--format", "File:Answer:Checked", "--check", dir / "checker"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir / "a.cnf", "--", "/bin/sh", "-c", "echo sat"});
    Outcome o = vemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(rowsOf(dir / "out")["a.cnf"]["Checked"], c.checked) << o.err;
  }
}

// The check counts in no run's figures, and runs only for sat and unsat.
TEST(HarnessCheck, TheCheckNeverTouchesTheRunsFigures) {
  TempDir dir;
  writeFile(dir / "checker", "#!/bin/sh\nend=$(($(date +%s) + 2)); while [ $(date +%s) -lt $end ]; do :; done\n");
  chmod((dir / "checker").c_str(), 0755);
  for (const char* name : {"a.cnf", "b.cnf", "c.cnf"}) writeFile(dir / name, "");
  Outcome o = vemlox({"--out", dir / "out", "--format", "File:Answer:Checked:Cpu:Sys:Wall", "--check", dir / "checker",
                      dir / "a.cnf", dir / "b.cnf", dir / "c.cnf", "--", "/bin/sh", "-c",
                      "case $0 in *c.cnf) echo unknown;; *) exit 10;; esac"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  auto rows = rowsOf(dir / "out");
  for (const char* label : {"a.cnf", "b.cnf", "c.cnf"}) {
    SCOPED_TRACE(label);
    EXPECT_LT(std::stod(rows[label]["Cpu"]) + std::stod(rows[label]["Sys"]), 0.5);
    EXPECT_LT(std::stod(rows[label]["Wall"]), 0.5);
  }
  EXPECT_EQ(rows["a.cnf"]["Checked"], "ok");
  EXPECT_EQ(rows["b.cnf"]["Answer"], "sat");
  EXPECT_EQ(rows["c.cnf"]["Answer"], "unknown");
  EXPECT_EQ(rows["c.cnf"]["Checked"], "") << "no check for an unknown answer";
  EXPECT_FALSE(exists(dir / "out/c.cnf.check"));
}

}  // namespace
