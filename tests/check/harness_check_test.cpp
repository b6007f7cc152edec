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

// A checker of a few lines of shell at `path`.
std::string makeChecker(const std::string& path, const std::string& script) {
  writeFile(path, "#!/bin/sh\n" + script + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Whether the vemlox-check built beside the harness takes the answer that
// the harness hands it (--answer); one that does not yet ends each of the
// harness's calls with its usage error, which is all that skips a test.
bool checkerTakesTheAnswer() {
  TempDir dir;
  writeFile(dir / "in.cnf", "p cnf 1 1\n1 0\n");
  writeFile(dir / "out", "s SATISFIABLE\nv 1 0\n");
  Outcome o = runProgram({CHECK_BIN, "--answer", "sat", "--", dir / "in.cnf", dir / "out"});
  return o.err.find("unknown option '--answer'") == std::string::npos;
}

#define REQUIRE_CHECKER_WITH_ANSWER()                                                               \
  do {                                                                                              \
    if (!checkerTakesTheAnswer()) GTEST_SKIP() << "the vemlox-check built here has no --answer yet"; \
  } while (0)

// A SAT solver as it is: Answer from its s line, its model checked.
TEST(HarnessCheck, ASatSolverAsItIsWithEveryModelChecked) {
  REQUIRE_CHECKER_WITH_ANSWER();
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
  REQUIRE_CHECKER_WITH_ANSWER();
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

// A run that a limit stopped or a signal ended may have been cut in the
// middle of its model: its answer is not checked, and its .check file says
// why. One that ended on its own is checked, whatever it printed.
TEST(HarnessCheck, ARunThatALimitStoppedOrASignalEndedIsNotChecked) {
  const struct {
    const char* what;
    std::string tool;
    std::vector<std::string> options;
    const char* limit;
    const char* checked;
    std::string checkFile;  // "" for the checker's own
  } cases[] = {
      {"the cpu limit", "echo sat; echo 'v 1 2'; while :; do :; done", {"--cpu", "1"}, "cpu", "unchecked",
       "unchecked: the run was stopped by the cpu limit\n"},
      {"the wall-clock limit", "echo sat; echo 'v 1'; sleep 30", {"--wall", "1"}, "wall", "unchecked",
       "unchecked: the run was stopped by the wall-clock limit\n"},
      {"a signal", "echo unsat; kill -SEGV $$", {}, "", "unchecked",
       "unchecked: the run was ended by signal 11 (SIGSEGV)\n"},
      {"its own end with a cut model", "echo sat; echo 'v 1'", {}, "", "failed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string checker = makeChecker(dir / "checker", "touch " + dir / "ran" + "; echo 'failed: the model is cut'; exit 1");
    writeFile(dir / "a.cnf", "");
    std::vector<std::string> args = {"--out", dir / "out", "--format", "File:Answer:Checked:Limit", "--check", checker};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir / "a.cnf", "--", "/bin/sh", "-c", c.tool});
    Outcome o = vemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    auto row = rowsOf(dir / "out")["a.cnf"];
    EXPECT_EQ(row["Limit"], c.limit);
    EXPECT_EQ(row["Checked"], c.checked);
    EXPECT_EQ(exists(dir / "ran"), c.checkFile.empty()) << "whether the checker ran";
    EXPECT_EQ(readFile(dir / "out/a.cnf.check"), c.checkFile.empty() ? "failed: the model is cut\n" : c.checkFile);
  }
}

// No input reaches a checker as an option: vemlox-check is told where its
// options end (and the answer the harness read, also from an exit status),
// another checker gets a relative input that starts with '-' as "./-...".
TEST(HarnessCheck, TheCheckerIsCalledSoThatNoInputIsAnOption) {
  TempDir dir;
  mkdir((dir / "bin").c_str(), 0700);
  const std::string record = "for word; do echo \"$word\"; done >> " + dir / "argv" + "; echo == >> " + dir / "argv";
  const struct {
    std::string checker;
    const char* argv;
  } cases[] = {
      {makeChecker(dir / "bin/vemlox-check", record),
       "--answer\nsat\n--\n-h\n/dev/fd/3\n==\n"
       "--answer\nunsat\n--\n--vers\n/dev/fd/3\n==\n"
       "--answer\nsat\n--\n--time-limit\n/dev/fd/3\n==\n"
       "--answer\nunsat\n--\na.cnf\n/dev/fd/3\n==\n"},
      {makeChecker(dir / "bin/other", record),
       "./-h\n/dev/fd/3\n==\n./--vers\n/dev/fd/3\n==\n./--time-limit\n/dev/fd/3\n==\na.cnf\n/dev/fd/3\n==\n"},
  };
  for (const char* name : {"-h", "--vers", "--time-limit", "a.cnf"}) writeFile(dir / name, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checker);
    unlink((dir / "argv").c_str());
    Outcome o = runProgram({VEMLOX_BIN, "--out", dir / "out", "--format", "File:Answer:Checked", "--check", c.checker,
                            "-h", "--vers", "--time-limit", "a.cnf", "--", "/bin/sh", "-c",
                            "case $0 in -h) echo sat;; --vers) exit 20;; --time-limit) exit 10;; *) echo unsat;; esac"},
                           "", dir.path);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(readFile(dir / "argv"), c.argv);
    for (const char* label : {"-h", "--vers", "--time-limit", "a.cnf"})
      EXPECT_EQ(rowsOf(dir / "out")[label]["Checked"], "ok") << label;
  }
}

// The capture is the checker's to read, not to change: a checker that
// writes to it through /proc, or renames a file of its own over it, gets
// error, and NAME.check stays what it printed.
TEST(HarnessCheck, ACheckerThatChangesItsCaptureGetsError) {
  const char* const warning = "vemlox: warning: a.cnf: the checker changed the capture it was given; its verdict is error\n";
  const struct {
    const char* what;
    const char* script;
    const char* checked;
  } cases[] = {
      {"reads it", "cat /dev/fd/3 > /dev/null", "ok"},
      {"rewrites it with as many bytes", "sleep 0.05; printf 'tas\\n' > /proc/$$/fd/3", "error"},
      {"appends to it", "echo more >> /proc/$$/fd/3", "error"},
      {"empties it", ": > /proc/$$/fd/3", "error"},
      {"renames a file over it", "p=$(readlink /proc/$$/fd/3); printf 'sat\\n' > \"$p.x\"; mv \"$p.x\" \"$p\"", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string checker = makeChecker(dir / "checker", std::string("echo 'ok: sat, it holds'; ") + c.script);
    writeFile(dir / "a.cnf", "");
    Outcome o = vemlox({"--out", dir / "out", "--format", "File:Answer:Checked", "--check", checker, dir / "a.cnf",
                        "--", "/bin/sh", "-c", "echo sat"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(rowsOf(dir / "out")["a.cnf"]["Checked"], c.checked);
    EXPECT_EQ(o.err, std::string(c.checked) == "ok" ? "" : warning);
    EXPECT_EQ(readFile(dir / "out/a.cnf.check"), "ok: sat, it holds\n");
  }
}

// An ok verdict vouches for one answer, which a checker's "ok: sat, ..." or
// "ok: unsat, ..." line names: for another answer than the run's, the
// verdict is error. Other ok lines keep the exit status's verdict.
TEST(HarnessCheck, AnOkLineMustNameTheRunsAnswer) {
  const struct {
    const char* what;
    const char* tool;
    const char* output;
    int exit;
    const char* checked;
    const char* warning;
  } cases[] = {
      {"the same answer", "echo sat", "ok: sat, the model holds", 0, "ok", ""},
      {"unsat for sat", "echo sat", "ok: unsat, the proof holds", 0, "error", "unsat, but the run answered sat"},
      {"sat for an exit status's unsat", "exit 20", "ok: sat, the model holds", 0, "error",
       "sat, but the run answered unsat"},
      {"the last ok line counts", "echo unsat", "vemlox-check: warning: a note\nok: sat, x\nok: unsat, y", 0, "ok", ""},
      {"another checker's words", "echo sat", "ok: the model satisfies every clause", 0, "ok", ""},
      {"an ok line of a failed check", "echo sat", "ok: unsat, the proof holds", 1, "failed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string checker =
        makeChecker(dir / "checker", std::string("printf '%s\\n' '") + c.output + "'; exit " + std::to_string(c.exit));
    writeFile(dir / "a.cnf", "");
    Outcome o = vemlox({"--out", dir / "out", "--format", "File:Checked", "--check", checker, dir / "a.cnf", "--",
                        "/bin/sh", "-c", c.tool});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(rowsOf(dir / "out")["a.cnf"]["Checked"], c.checked);
    std::string warning = *c.warning ? std::string("vemlox: warning: a.cnf: the checker vouched for ") + c.warning +
                                           "; its verdict is error\n"
                                     : std::string(std::string(c.checked) == "failed" ? "vemlox: warning: a.cnf: the sat answer failed its check\n" : "");
    EXPECT_EQ(o.err, warning);
  }
}

// The verdicts reach the checks list whatever --format names: one record
// per run, the label quoted as in the table. A batch without --check
// writes none and removes one left by an earlier batch.
TEST(HarnessCheck, TheChecksListHoldsEveryVerdictWhateverFormatNames) {
  if (!haveProgram("python3")) SKIP_OR_FAIL_IN_CI("python3 is not installed");
  TempDir dir;
  std::string checker = makeChecker(dir / "checker", "case ${1##*/} in b*) exit 1;; esac");
  std::vector<std::string> inputs;
  for (const char* name : {"a.cnf", "b,\"1\".cnf", "c.cnf", "d.cnf", "e.cnf"}) {
    writeFile(dir / name, "");
    inputs.push_back(dir / name);
  }
  std::string tool =
      "case ${0##*/} in a.cnf) echo sat;; b*) exit 20;; c.cnf) echo unknown;; d.cnf) echo sat; kill $$;; esac";
  for (const char* format : {"File", "File:Checked", ""}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"--out", dir / "out", "--check", checker};
    if (*format) args.insert(args.end(), {"--format", format});
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--", "/bin/sh", "-c", tool});
    Outcome o = vemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(csvRecords(dir / "out/checks"), (std::vector<std::vector<std::string>>{{"a.cnf", "ok"},
                                                                                    {"b,\"1\".cnf", "failed"},
                                                                                    {"c.cnf", ""},
                                                                                    {"d.cnf", "unchecked"},
                                                                                    {"e.cnf", ""}}));
  }
  Outcome o = vemlox({"--out", dir / "out", "--format", "File", inputs[0], "--", "/bin/sh", "-c", tool});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_FALSE(exists(dir / "out/checks"));
}

}  // namespace
