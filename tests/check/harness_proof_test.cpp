// --proof in the harness, driven from outside: the tool gets the path of
// NAME.proof after its input, the checker reads the proof as /dev/fd/4, the
// proof goes after its check unless it is to be kept, --proofMax stops a
// run, and the check has limits of its own. The tools and checkers are a
// few lines of shell; real cadical and minisat run as they are where the
// vemlox-check built here reads proofs.
#include "batch.h"
#include "dimacs_answers.h"
#include "skips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::map<std::string, std::map<std::string, std::string>> rowsOf(const std::string& out) {
  return rowsByLabel(readFile(out + "/stats"));
}

std::string makeScript(const std::string& path, const std::string& script) {
  writeFile(path, "#!/bin/sh\n" + script + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

bool isLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A solver of a few lines: writes "proof of INPUT" to its second argument,
// then answers as the input's name says (sat, unsat, none, spin).
const char* const proofWriter =
    "printf 'proof of %s\\n' \"${1##*/}\" > \"$2\"\n"
    "case $1 in *spin*) echo sat; while :; do :; done;; *sat*) echo \"${1##*/}\" | sed 's/[.].*//';; esac";

TEST(HarnessProof, TheToolGetsTheProofPathAfterItsInput) {
  TempDir dir;
  writeFile(dir / "a.cnf", "");
  mkdir((dir / "sub").c_str(), 0700);
  writeFile(dir / "sub/a.cnf", "");
  // Out relative and starting with '-': the tool still gets an absolute path.
  mkdir((dir / "run").c_str(), 0700);
  Outcome o = runProgram({vemloxPath, "--proof", "--keepProofs", "--out", "-out", "--format", "File", dir / "a.cnf",
                          dir / "sub/a.cnf", "--", FAKE_TOOL_BIN, "args"},
                         "", dir / "run");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::string out = dir / "run/-out";
  char resolved[4096];
  ASSERT_TRUE(realpath(out.c_str(), resolved));
  const std::string head = std::string(FAKE_TOOL_BIN) + "\nargs\n";
  EXPECT_EQ(readFile(out + "/a.cnf.stdout"), head + dir / "a.cnf" + "\n" + resolved + "/a.cnf.proof\n");
  EXPECT_EQ(readFile(out + "/a.cnf.2.stdout"), head + dir / "sub/a.cnf" + "\n" + resolved + "/a.cnf.2.proof\n");
  EXPECT_TRUE(exists(out + "/a.cnf.proof"));
  EXPECT_TRUE(exists(out + "/a.cnf.2.proof"));
  // Without --proof the argument vector is as always.
  o = runVemlox({"--out", dir / "plain", "--format", "File", dir / "a.cnf", "--", FAKE_TOOL_BIN, "args"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(dir / "plain/a.cnf.stdout"), head + dir / "a.cnf" + "\n");
  EXPECT_FALSE(exists(dir / "plain/a.cnf.proof"));
}

TEST(HarnessProof, APlantedLinkNeverRedirectsTheProof) {
  TempDir dir;
  writeFile(dir / "a.cnf", "");
  writeFile(dir / "precious", "keep me\n");
  mkdir((dir / "out").c_str(), 0700);
  ASSERT_EQ(symlink((dir / "precious").c_str(), (dir / "out/a.cnf.proof").c_str()), 0);
  Outcome o = runVemlox({"--proof", "--keepProofs", "--out", dir / "out", "--format", "File", dir / "a.cnf", "--",
                         "/bin/sh", "-c", "echo written > \"$2\"", "sh"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(dir / "precious"), "keep me\n");
  EXPECT_FALSE(isLink(dir / "out/a.cnf.proof"));
  EXPECT_EQ(readFile(dir / "out/a.cnf.proof"), "written\n");
}

// Which proofs stay: those of a check that failed or went wrong, and every
// one with --keepProofs; the checker reads the proof the run wrote.
TEST(HarnessProof, AProofGoesAfterItsCheckUnlessItIsToBeKept) {
  const struct {
    const char* input;
    int checkerExit;
    const char* checked;
    bool kept;
  } cases[] = {
      {"sat.cnf", 0, "ok", false},         {"unsat.cnf", 0, "ok", false},      {"unsat.1.cnf", 1, "failed", true},
      {"unsat.3.cnf", 3, "error", true},   {"unsat.2.cnf", 2, "unchecked", false},
      {"none.cnf", 0, "", false},          {"spin.cnf", 0, "unchecked", false},
  };
  for (bool keepProofs : {false, true}) {
    SCOPED_TRACE(keepProofs ? "--keepProofs" : "no --keepProofs");
    TempDir dir;
    std::string checker = makeScript(
        dir / "checker", "cat \"$3\"; case $1 in *.1.cnf) exit 1;; *.2.cnf) exit 2;; *.3.cnf) exit 3;; esac");
    std::string tool = makeScript(dir / "tool", proofWriter);
    std::vector<std::string> args = {"--cpu", "1", "--proof", "--check", checker, "--out", dir / "out", "--format",
                                     "File:Answer:Checked:Limit"};
    if (keepProofs) args.push_back("--keepProofs");
    for (const auto& c : cases) {
      writeFile(dir / c.input, "");
      args.push_back(dir / c.input);
    }
    args.insert(args.end(), {"--", tool});
    Outcome o = runVemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    auto rows = rowsOf(dir / "out");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input);
      const std::string input = c.input, out = dir / "out/";
      EXPECT_EQ(rows[input]["Checked"], c.checked);
      bool kept = keepProofs || c.kept;
      EXPECT_EQ(exists(out + input + ".proof"), kept);
      if (kept) {
        EXPECT_EQ(readFile(out + input + ".proof"), "proof of " + input + "\n");
      }
      if (*c.checked && input != "spin.cnf") {
        EXPECT_EQ(readFile(out + input + ".check"), "proof of " + input + "\n");
      }
    }
    EXPECT_EQ(rows["spin.cnf"]["Limit"], "cpu");
  }
}

// A proof that reaches --proofMax stops its run: Limit says proof, the
// proof goes even with --keepProofs, the run is in neither list, and a
// resume does not run it again.
TEST(HarnessProof, ProofMaxStopsTheRunForGood) {
  TempDir dir;
  writeFile(dir / "big.cnf", "");
  writeFile(dir / "small.cnf", "");
  std::string tool = makeScript(dir / "tool",
                                "echo \"${1##*/}\" >> " + dir / "log" +
                                    "\ncase $1 in *big*) echo unsat; head -c 3000000 /dev/zero > \"$2\"; sleep 30;; "
                                    "*) echo x > \"$2\"; echo unsat;; esac");
  std::string checker = makeScript(dir / "checker", "exit 0");
  std::vector<std::string> args = {"--proof", "--keepProofs", "--proofMax", "1", "--wall", "20", "--check", checker,
                                   "--out", dir / "out", "--format", "File:Answer:Checked:Limit", dir / "big.cnf",
                                   dir / "small.cnf", "--", tool};
  Outcome o = runVemlox(args);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  auto rows = rowsOf(dir / "out");
  EXPECT_EQ(rows["big.cnf"]["Limit"], "proof");
  EXPECT_EQ(rows["big.cnf"]["Checked"], "unchecked");
  EXPECT_EQ(readFile(dir / "out/big.cnf.check"), "unchecked: the run was stopped by the proof limit\n");
  EXPECT_FALSE(exists(dir / "out/big.cnf.proof"));
  EXPECT_EQ(rows["small.cnf"]["Limit"], "");
  EXPECT_EQ(rows["small.cnf"]["Checked"], "ok");
  EXPECT_TRUE(exists(dir / "out/small.cnf.proof"));
  EXPECT_EQ(readFile(dir / "out/timeouts"), "");
  EXPECT_EQ(readFile(dir / "out/memouts"), "");
  args.insert(args.begin(), "--resume");
  o = runVemlox(args);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(dir / "log"), "big.cnf\nsmall.cnf\n");
}

// --checkCpu bounds the checker; a checker stopped by its limit gives error
// and a warning that names the input and the limit. By default the checker
// gets eight times --cpu, and --wall scales alike.
TEST(HarnessProof, TheCheckHasItsOwnLimits) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string checker;
    const char* checked;
    std::string warning;
  } cases[] = {
      {"--checkCpu stops a spinning checker", {"--checkCpu", "1"}, "while :; do :; done", "error",
       "the check of INPUT was stopped by its cpu limit of 1 seconds; its verdict is error"},
      {"eight times --cpu: a checker of 2 s passes --cpu 1", {"--cpu", "1"},
       "end=$(($(date +%s) + 2)); while [ $(date +%s) -lt $end ]; do :; done", "ok", ""},
      {"eight times --wall", {"--wall", "1"}, "sleep 2", "ok", ""},
      {"--wall scaled as --checkCpu over --cpu", {"--cpu", "10", "--wall", "10", "--checkCpu", "1"}, "sleep 30",
       "error", "the check of INPUT was stopped by its wall-clock limit of 1 seconds; its verdict is error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string checker = makeScript(dir / "checker", c.checker);
    writeFile(dir / "a.cnf", "");
    std::vector<std::string> args = {"--check", checker, "--out", dir / "out", "--format", "File:Checked"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir / "a.cnf", "--", "/bin/sh", "-c", "echo sat"});
    Outcome o = runVemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(rowsOf(dir / "out")["a.cnf"]["Checked"], c.checked);
    std::string warning = c.warning;
    if (!warning.empty()) warning = "vemlox: warning: " + warning.replace(warning.find("INPUT"), 5, dir / "a.cnf") + "\n";
    EXPECT_EQ(o.err, warning);
  }
}

// vemlox-check (by its name) gets --lrat /dev/fd/5 with --keepProofs, a
// NAME.lrat made by the harness, never through a planted link; other
// checkers and batches without --keepProofs get no certificate.
TEST(HarnessProof, TheCertificateIsKeptBesideTheProof) {
  for (bool keepProofs : {false, true}) {
    SCOPED_TRACE(keepProofs ? "--keepProofs" : "no --keepProofs");
    TempDir dir;
    mkdir((dir / "bin").c_str(), 0700);
    std::string checker = makeScript(dir / "bin/vemlox-check",
                                     "echo \"$@\" > " + dir / "words" + "\n"
                                     "case \"$*\" in *--lrat*) echo 'lrat of the proof' > /dev/fd/5;; esac; exit 0");
    writeFile(dir / "unsat.cnf", "");
    writeFile(dir / "precious", "keep me\n");
    mkdir((dir / "out").c_str(), 0700);
    ASSERT_EQ(symlink((dir / "precious").c_str(), (dir / "out/unsat.cnf.lrat").c_str()), 0);
    std::vector<std::string> args = {"--proof", "--check", checker, "--out", dir / "out", "--format", "File:Checked"};
    if (keepProofs) args.push_back("--keepProofs");
    args.insert(args.end(), {dir / "unsat.cnf", "--", makeScript(dir / "tool", proofWriter)});
    Outcome o = runVemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(rowsOf(dir / "out")["unsat.cnf"]["Checked"], "ok");
    EXPECT_EQ(readFile(dir / "precious"), "keep me\n");
    std::string lrat = keepProofs ? "--lrat /dev/fd/5 " : "";
    EXPECT_EQ(readFile(dir / "words"), "--answer unsat " + lrat + "-- " + dir / "unsat.cnf" + " /dev/fd/3 /dev/fd/4\n");
    EXPECT_EQ(exists(dir / "out/unsat.cnf.lrat"), keepProofs);
    if (keepProofs) {
      EXPECT_FALSE(isLink(dir / "out/unsat.cnf.lrat"));
      EXPECT_EQ(readFile(dir / "out/unsat.cnf.lrat"), "lrat of the proof\n");
    }
  }
}

// The same input twice: a repeated label gets NAME.2.proof, and each check
// reads its own run's proof.
TEST(HarnessProof, ARepeatedLabelGetsAProofOfItsOwn) {
  TempDir dir;
  mkdir((dir / "b").c_str(), 0700);
  writeFile(dir / "unsat.cnf", "");
  writeFile(dir / "b/unsat.cnf", "");
  std::string checker = makeScript(dir / "checker", "cat \"$3\"; exit 1");
  std::string tool = makeScript(dir / "tool", "echo \"$1\" > \"$2\"; echo unsat");
  Outcome o = runVemlox({"--proof", "--check", checker, "--out", dir / "out", "--format", "File:Checked",
                         dir / "unsat.cnf", dir / "b/unsat.cnf", "--", tool});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(dir / "out/unsat.cnf.proof"), dir / "unsat.cnf" + "\n");
  EXPECT_EQ(readFile(dir / "out/unsat.cnf.2.proof"), dir / "b/unsat.cnf" + "\n");
  EXPECT_EQ(readFile(dir / "out/unsat.cnf.2.check"), dir / "b/unsat.cnf" + "\n");
}

// --proof and the checker's CPU limit are in meta.json, and a resume must
// repeat --proof.
TEST(HarnessProof, AResumeMustRepeatTheProofOptions) {
  TempDir dir;
  writeFile(dir / "a.cnf", "");
  writeFile(dir / "b.cnf", "");
  std::string tool = makeScript(dir / "tool", "case $1 in *b.cnf) kill -9 $PPID;; esac; echo x > \"$2\"");
  std::vector<std::string> tail = {"--out", dir / "out", "--format", "File", dir / "a.cnf", dir / "b.cnf", "--", tool};
  std::vector<std::string> args = {"--proof", "--proofMax", "5"};
  args.insert(args.end(), tail.begin(), tail.end());
  Outcome o = runVemlox(args);
  EXPECT_NE(o.exitCode, 0);
  std::string meta = readFile(dir / "out/meta.json");
  EXPECT_NE(meta.find("\"proof\": true,"), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"proofMax\": 5,"), std::string::npos) << meta;
  EXPECT_NE(meta.find("\"checkCpu\": 480,"), std::string::npos) << meta;
  std::vector<std::string> without = {"--resume"};
  without.insert(without.end(), tail.begin(), tail.end());
  o = runVemlox(without);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("differs from its earlier batch's in --proof"), std::string::npos) << o.err;
}

}  // namespace

namespace {

// A harness killed between a run and its check (at its opening the proof
// for the check, by strace's fault injection, as a kill -9 would) leaves a
// run without a row; the resume runs it again and checks it.
TEST(HarnessProof, AResumeAfterAKillBeforeTheCheckRedoesTheCheck) {
  if (!haveProgram("strace")) SKIP_OR_FAIL_IN_CI("strace is not installed");
  TempDir dir;
  writeFile(dir / "unsat.cnf", "");
  std::string checker = makeScript(dir / "checker", "echo checked >> " + dir / "checks" + "; cat \"$3\"");
  std::string tool = makeScript(dir / "tool", "echo ran >> " + dir / "runs" + "\n" + proofWriter);
  std::vector<std::string> args = {"--proof", "--check", checker, "--out", dir / "out", "--format", "File:Checked",
                                   dir / "unsat.cnf", "--", tool};
  // LeakSanitizer cannot work under ptrace. strace matches the calls on
  // the result directory's handle; a first batch, traced only, tells which
  // of them opens the proof for the check.
  const char* asan = getenv("ASAN_OPTIONS");
  std::vector<std::string> strace = {
      "/usr/bin/env", "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0",
      "strace", "-qq", "-P", dir / "out", "-e", "trace=openat"};
  auto traced = [&](const std::vector<std::string>& how) {
    std::vector<std::string> argv = strace;
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back(vemloxPath);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  };
  mkdir((dir / "out").c_str(), 0700);
  Outcome o = traced({"-o", dir / "trace"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  int when = 0, calls = 0;
  for (const std::string& line : lines(readFile(dir / "trace")))
    if (line.compare(0, 7, "openat(") == 0 && ++calls && line.find("\"unsat.cnf.proof\", O_RDONLY") != std::string::npos)
      when = calls;
  ASSERT_GT(when, 0) << readFile(dir / "trace");
  unlink((dir / "runs").c_str());
  unlink((dir / "checks").c_str());
  o = traced({"-o", "/dev/null", "-e", "inject=openat:signal=SIGKILL:when=" + std::to_string(when)});
  EXPECT_NE(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(dir / "runs"), "ran\n");
  EXPECT_FALSE(exists(dir / "checks")) << "killed before the check";
  EXPECT_EQ(rowsOf(dir / "out").count("unsat.cnf"), 0u);
  args.insert(args.begin(), "--resume");
  o = runVemlox(args);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(readFile(dir / "runs"), "ran\nran\n");
  EXPECT_EQ(readFile(dir / "checks"), "checked\n");
  EXPECT_EQ(rowsOf(dir / "out")["unsat.cnf"]["Checked"], "ok");
  EXPECT_EQ(readFile(dir / "out/unsat.cnf.check"), "proof of unsat.cnf\n");
  EXPECT_FALSE(exists(dir / "out/unsat.cnf.proof"));
}

}  // namespace

namespace {

// Whether the vemlox-check built here reads a proof; one that does not yet
// ends each of the harness's calls with its usage error, which is all that
// skips a test.
bool checkerReadsProofs() {
  TempDir dir;
  writeFile(dir / "in.cnf", "p cnf 1 2\n1 0\n-1 0\n");
  writeFile(dir / "out", "s UNSATISFIABLE\n");
  writeFile(dir / "proof", "0\n");
  Outcome o = runProgram({CHECK_BIN, "--answer", "unsat", "--", dir / "in.cnf", dir / "out", dir / "proof"});
  return o.err.find("vemlox-check: usage: vemlox-check [OPTION]... [--] INPUT CAPTURE (--help tells more)") ==
         std::string::npos;
}

#define REQUIRE_CHECKER_WITH_PROOFS()                                                                 \
  do {                                                                                                \
    if (!checkerReadsProofs()) GTEST_SKIP() << "the vemlox-check built here reads no proofs yet"; \
  } while (0)

// cadical as it is certifies every answer; minisat writes its result file
// where the proof would be, which is no DRAT proof: unchecked. No proof is
// left after its check.
TEST(HarnessProof, RealSolversWithTheirProofsChecked) {
  REQUIRE_CHECKER_WITH_PROOFS();
  for (const char* solver : {"/usr/bin/cadical", "/usr/bin/minisat"}) {
    SCOPED_TRACE(solver);
    if (access(solver, X_OK) != 0) SKIP_OR_FAIL_IN_CI(std::string(solver) + " is not installed");
    TempDir dir;
    std::vector<std::string> args = {"--cpu", "10", "--proof", "--out", dir / "out", "--format", "File:Answer:Checked",
                                     "--check", CHECK_BIN};
    auto answers = dimacsAnswers();
    for (const auto& entry : answers) args.push_back(std::string(EXAMPLES_DIR) + "/dimacs/" + entry.first);
    args.insert(args.end(), {"--", solver});
    Outcome o = runVemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto rows = rowsOf(dir / "out");
    bool minisat = std::string(solver) == "/usr/bin/minisat";
    for (const auto& entry : answers) {
      SCOPED_TRACE(entry.first);
      EXPECT_EQ(rows[entry.first]["Answer"], entry.second);
      EXPECT_EQ(rows[entry.first]["Checked"], minisat ? "unchecked" : "ok");
      EXPECT_FALSE(exists(dir / ("out/" + entry.first + ".proof")));
      if (minisat && entry.second == "unsat") {
        EXPECT_NE(readFile(dir / ("out/" + entry.first + ".check")).find("not a DRAT proof"), std::string::npos);
      }
    }
  }
}

// A solver that answers unsat on a satisfiable input with a proof of
// nothing fails its check; its proof stays for the user. With --keepProofs
// a certified answer keeps its proof and its LRAT certificate.
TEST(HarnessProof, ABrokenProofFailsAndAGoodOneIsKeptWithItsCertificate) {
  REQUIRE_CHECKER_WITH_PROOFS();
  if (access("/usr/bin/cadical", X_OK) != 0) SKIP_OR_FAIL_IN_CI("cadical is not installed");
  TempDir dir;
  std::string broken = makeScript(dir / "broken", "echo 's UNSATISFIABLE'; echo 0 > \"$2\"; exit 20");
  std::string sat = std::string(EXAMPLES_DIR) + "/dimacs/planted-50-400-1.cnf";
  std::string unsat = std::string(EXAMPLES_DIR) + "/dimacs/php-5.cnf";
  Outcome o = runVemlox({"--proof", "--check", CHECK_BIN, "--out", dir / "out", "--format", "File:Answer:Checked", sat,
                         "--", broken});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.err, "vemlox: warning: planted-50-400-1.cnf: the unsat answer failed its check\n");
  EXPECT_EQ(rowsOf(dir / "out")["planted-50-400-1.cnf"]["Checked"], "failed");
  EXPECT_EQ(readFile(dir / "out/planted-50-400-1.cnf.proof"), "0\n");
  o = runVemlox({"--proof", "--keepProofs", "--check", CHECK_BIN, "--out", dir / "kept", "--format", "File:Checked",
                 unsat, "--", "/usr/bin/cadical"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(rowsOf(dir / "kept")["php-5.cnf"]["Checked"], "ok");
  EXPECT_FALSE(readFile(dir / "kept/php-5.cnf.proof").empty());
  EXPECT_FALSE(readFile(dir / "kept/php-5.cnf.lrat").empty());
}

}  // namespace

namespace {

// The example wrappers under --proof: cadical-wrapper hands the path on to
// cadical, which writes a binary DRAT proof there (its first byte 'a', an
// addition); minisat-wrapper, whose minisat writes no proof, writes
// minisat's result file there, and its answers and models are as without.
TEST(HarnessProof, TheWrappersPassTheProofPathOn) {
  const struct {
    const char* solver;
    std::vector<std::string> options;
    const char* unsatProof;  // the proof's first bytes for php-5.cnf
    const char* satProof;    // ... and for planted-50-400-1.cnf, "" for any
  } cases[] = {
      {"cadical", {}, "a", ""},
      {"minisat", {"-rnd-seed=3"}, "UNSAT\n", "SAT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.solver);
    if (!haveProgram(c.solver)) SKIP_OR_FAIL_IN_CI(std::string("no ") + c.solver);
    TempDir dir;
    std::string checker = makeScript(dir / "checker", "test -s \"$3\"");
    std::vector<std::string> args = {"--cpu", "10", "--proof", "--keepProofs", "--check", checker, "--out",
                                     dir / "out", "--format", "File:Answer:Checked:conflicts",
                                     std::string(EXAMPLES_DIR) + "/dimacs/php-5.cnf",
                                     std::string(EXAMPLES_DIR) + "/dimacs/planted-50-400-1.cnf", "--",
                                     std::string(EXAMPLES_DIR) + "/" + c.solver + "-wrapper"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome o = runVemlox(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    auto rows = rowsOf(dir / "out");
    EXPECT_EQ(rows["php-5.cnf"]["Answer"], "unsat");
    EXPECT_EQ(rows["planted-50-400-1.cnf"]["Answer"], "sat");
    for (const char* input : {"php-5.cnf", "planted-50-400-1.cnf"}) {
      EXPECT_EQ(rows[input]["Checked"], "ok") << input << ": a proof was written";
      EXPECT_NE(rows[input]["conflicts"], "") << input << ": the records are there";
    }
    EXPECT_EQ(readFile(dir / "out/php-5.cnf.proof").compare(0, strlen(c.unsatProof), c.unsatProof), 0);
    EXPECT_EQ(readFile(dir / "out/planted-50-400-1.cnf.proof").compare(0, strlen(c.satProof), c.satProof), 0);
    EXPECT_NE(readFile(dir / "out/planted-50-400-1.cnf.stdout").find("\nv "), std::string::npos);
  }
}

}  // namespace

namespace {

// A batch that a signal ends takes the cut run's proof along: that run has
// no row, and a resume makes its proof afresh.
TEST(HarnessProof, AnInterruptedRunLeavesNoProof) {
  TempDir dir;
  writeFile(dir / "a.cnf", "");
  std::string tool = makeScript(dir / "tool", "echo partial > \"$2\"; kill -TERM $PPID; sleep 30");
  Outcome o = runVemlox({"--proof", "--keepProofs", "--out", dir / "out", "--format", "File", dir / "a.cnf", "--",
                         tool});
  EXPECT_NE(o.exitCode, 0) << o.err;
  EXPECT_TRUE(exists(dir / "out/stats"));
  EXPECT_FALSE(exists(dir / "out/a.cnf.proof"));
}

}  // namespace
