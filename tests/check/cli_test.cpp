// vemlox-check as the harness calls it: the answer read from the capture by
// the table that the harness's scanner shares, the answer that the harness
// hands over with --answer, inputs named like options, and the memory that
// a problem line's claim must not make it take.
#include "check/dimacs.h"
#include "resultdir/answer.h"
#include "answer_cases.h"
#include "support.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kCnf = "c three clauses\np cnf 4 3\n1 -2 0\n2 3 0\n-1 -3 0\n";

// The answer of `output` by answerOfLine on each of its lines, the last
// that gives one counting: the table's own rule, outside any reader.
std::string answerLineByLine(const std::string& output) {
  Answer last = Answer::None;
  for (size_t begin = 0; begin < output.size();) {
    size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    Answer answer = answerOfLine(output.data() + begin, end - begin);
    if (answer != Answer::None) last = answer;
    begin = end + 1;
  }
  return answerName(last);
}

// Runs vemlox-check with `args` in `dir`, and its peak RSS in KiB, as
// wait4 reports it.
struct Measured {
  Outcome outcome;
  long peakKiB = 0;
};
Measured runMeasured(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words{CHECK_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::string out = dir / "stdout", err = dir / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Measured run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.outcome.out = readFile(out);
  run.outcome.err = readFile(err);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// ------------------------------------------------------------- answers ---

// Every output of the shared table gives its answer to the capture's
// reader, read from a pipe in pieces of any size, and to vemlox-check,
// whose verdict begins with that answer, alone and with --answer saying the
// same. The table holds lines of any length: an answer line of 300 blanks
// and a word counts as one, wherever the reader's buffer ends.
TEST(Answers, TheSharedTableReadsTheSameEverywhere) {
  for (const AnswerCase& c : kAnswerCases) {
    std::string output = c.output, name = output.substr(0, 40);
    ASSERT_EQ(answerLineByLine(output), c.answer) << "the table itself: " << name;

    for (size_t piece : {size_t(1), size_t(7), size_t(1) << 16}) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      pid_t writer = fork();
      if (writer == 0) {
        close(fds[0]);
        for (size_t at = 0; at < output.size(); at += piece)
          if (write(fds[1], output.data() + at, std::min(piece, output.size() - at)) < 0) _exit(1);
        _exit(0);
      }
      close(fds[1]);
      DimacsModel model;
      EXPECT_EQ(readDimacsModel(fds[0], "capture", 4, model), "");
      close(fds[0]);
      waitpid(writer, nullptr, 0);
      EXPECT_STREQ(answerName(model.answer), c.answer) << name << ", pieces of " << piece;
    }

    TempDir dir;
    writeFile(dir / "in.cnf", kCnf);
    writeFile(dir / "capture", output);
    std::vector<std::vector<std::string>> calls = {{dir / "in.cnf", dir / "capture"}};
    if (*c.answer) calls.push_back({"--answer", c.answer, "--", dir / "in.cnf", dir / "capture"});
    for (const auto& args : calls) {
      std::vector<std::string> argv{CHECK_BIN};
      argv.insert(argv.end(), args.begin(), args.end());
      Outcome o = runProgram(argv);
      // "WORD: ANSWER, ...", whatever the model of the table's v lines gives.
      std::string begins = *c.answer ? std::string(c.answer) + ", " : "no answer";
      size_t colon = o.out.find(": ");
      ASSERT_NE(colon, std::string::npos) << name << "\n" << o.out << o.err;
      EXPECT_EQ(o.out.compare(colon + 2, begins.size(), begins), 0) << name << "\n" << o.out << o.err;
      EXPECT_EQ(o.exitCode, o.out.rfind("ok: ", 0) == 0 ? 0 : o.out.rfind("failed: ", 0) == 0 ? 1 : 2) << name;
    }
  }
}

// The answer that the harness read (from the capture, or from the exit
// status 10 or 20 of a solver that prints no answer line) is checked as
// the capture's own would be; a capture whose last answer line says
// otherwise fails, naming both.
TEST(Answers, TheHarnessAnswerIsChecked) {
  struct Case {
    const char* name;
    const char* answer;
    const char* capture;
    int exitCode;
    const char* says;  // the start of standard output, or standard error for 3
  } cases[] = {
      {"sat with the model alone", "sat", "v 1 2 -3 0\n", 0, "ok: sat, the model satisfies every clause (3 clauses"},
      {"sat with a false model alone", "sat", "v 1 -2 -3 0\n", 1,
       "failed: sat, clause 2 (line 4) is false under the model: 2 3 0"},
      {"sat, the model split and after other lines", "sat", "c x\nv 1\nc y\nv 2 -3 0\n", 0, "ok: sat, the model"},
      {"sat and no model", "sat", "", 2, "unchecked: sat, but"},
      {"unsat from the exit status", "unsat", "c done\n", 2, "unchecked: unsat, which no model shows"},
      {"unknown", "unknown", "", 2, "unchecked: unknown,"},
      {"the same answer in the capture", "sat", "s SATISFIABLE\nv 1 2 -3 0\n", 0, "ok: sat,"},
      {"sat, but the capture says unsat", "sat", "s UNSATISFIABLE\nv 1 2 -3 0\n", 1,
       "failed: sat by --answer, but the last answer line of "},
      {"unsat, but the capture says sat", "unsat", "s SATISFIABLE\nv 1 2 -3 0\n", 1,
       "failed: unsat by --answer, but the last answer line of "},
      {"the capture's last answer counts", "sat", "s SATISFIABLE\nv 1 2 -3 0\ns UNKNOWN\n", 1,
       "failed: sat by --answer, but the last answer line of "},
      {"an answer line of 100 blanks and a word", "sat",
       "s SATISFIABLE\nv 1 2 -3 0\n" VEMLOX_ANSWER_B100 "s UNSATISFIABLE\n", 1, "failed: sat by --answer, but"},
      {"no such answer", "SAT", "", 3, "vemlox-check: --answer: 'SAT' is not sat, unsat or unknown\n"},
      {"an empty answer", "", "", 3, "vemlox-check: --answer: '' is not sat, unsat or unknown\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "in.cnf", kCnf);
    writeFile(dir / "capture", c.capture);
    Outcome o = runProgram({CHECK_BIN, "--answer", c.answer, "--", dir / "in.cnf", dir / "capture"});
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << "\n" << o.out << o.err;
    EXPECT_EQ((c.exitCode == 3 ? o.err : o.out).rfind(c.says, 0), 0u) << c.name << "\n" << o.out << o.err;
    if (c.exitCode == 1 && std::string(c.says).find("by --answer") != std::string::npos) {
      std::string other = std::string(c.answer) == "sat" ? (std::string(c.capture).find("UNKNOWN") != std::string::npos
                                                                ? "unknown" : "unsat")
                                                          : "sat";
      EXPECT_EQ(o.out, "failed: " + std::string(c.answer) + " by --answer, but the last answer line of " +
                           (dir / "capture") + " says " + other + "\n")
          << c.name;
    }
  }
  // As the harness hands the capture over: on a pipe, with --answer=VALUE.
  TempDir dir;
  writeFile(dir / "in.cnf", kCnf);
  Outcome piped = runProgram({"/bin/sh", "-c", std::string(CHECK_BIN) + " --answer=sat -- in.cnf /dev/fd/3 3<&0"},
                             "v 1 2 -3 0\n", dir.path);
  EXPECT_EQ(piped.exitCode, 0) << piped.out << piped.err;
  EXPECT_EQ(piped.out.rfind("ok: sat, ", 0), 0u) << piped.out;
}

// ------------------------------------------------------------- options ---

// An input named like an option never makes vemlox-check print its usage
// and exit 0 as if an answer had been checked: after "--" it is an input,
// before it an option that must stand alone, or an unknown one, since long
// options count only when spelled out in full.
TEST(Command, InputsNamedLikeOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;  // in standard error
  } cases[] = {
      {{"--", "-h", "capture"}, 0, ""},
      {{"--", "--help", "capture"}, 0, ""},
      {{"--", "--vers", "capture"}, 0, ""},
      {{"--", "--time-limit", "capture"}, 0, ""},
      {{"--answer", "sat", "--", "-h", "capture"}, 0, ""},
      {{"--answer", "sat", "--", "--vers", "capture"}, 0, ""},
      {{"--time-limit", "5", "--", "--time-limit", "capture"}, 0, ""},
      {{"-h", "capture"}, 3, "--help stands alone"},
      {{"--help", "capture"}, 3, "--help stands alone"},
      {{"--answer", "sat", "-h", "capture"}, 3, "--help stands alone"},
      {{"-h", "--", "-h", "capture"}, 3, "--help stands alone"},
      {{"-hh"}, 3, "--help stands alone"},
      {{"--version", "--vers", "capture"}, 3, "--version stands alone"},
      {{"--vers", "capture"}, 3, "unknown option '--vers'"},
      {{"--answer", "sat", "--vers", "capture"}, 3, "unknown option '--vers'"},
      {{"--hel", "--", "-h", "capture"}, 3, "unknown option '--hel'"},
      {{"--time", "5", "-h", "capture"}, 3, "unknown option '--time'"},
      {{"--time=5", "-h", "capture"}, 3, "unknown option '--time=5'"},
      {{"--ans", "sat", "-h", "capture"}, 3, "unknown option '--ans'"},
      {{"--time-limit", "capture"}, 3, ""},
      {{"--time-limit", "-h", "capture"}, 3, "--time-limit: '-h' is not a whole number"},
      {{"-h", "--time-limit", "capture"}, 3, "--help stands alone"},
      {{"--answer"}, 3, "option '--answer' needs a value"},
      {{"--time-limit=5", "--answer=sat", "in", "capture"}, 0, ""},
  };
  TempDir dir;
  for (const char* name : {"-h", "--help", "--vers", "--time-limit", "in"}) writeFile(dir / name, kCnf);
  writeFile(dir / "capture", "s SATISFIABLE\nv 1 2 -3 0\n");
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    std::vector<std::string> argv{CHECK_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Outcome o = runProgram(argv, "", dir.path);
    EXPECT_EQ(o.exitCode, c.exitCode) << line << "\n" << o.out << o.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(o.out.rfind("ok: sat, the model satisfies", 0), 0u) << line << "\n" << o.out;
      EXPECT_EQ(o.err, "") << line;
    } else {
      EXPECT_EQ(o.out, "") << line;  // no usage text, no verdict
      EXPECT_NE(o.err.find(c.err), std::string::npos) << line << "\n" << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << line << "\n" << o.err;
    }
  }
  // Alone they print and exit 0.
  Outcome help = runProgram({CHECK_BIN, "-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: vemlox-check [OPTION]... [--] INPUT CAPTURE [PROOF]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--answer"), std::string::npos);
  Outcome version = runProgram({CHECK_BIN, "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vemlox-check ", 0), 0u);
}

// -------------------------------------------------------------- memory ---

// What vemlox-check keeps follows the variables that occur in the model
// and the clauses, not the problem line's count: a header of 2^31 - 1
// variables, a literal of the largest beside small ones, take what a small
// formula takes (the bound is loose: a few MiB of blocks and threads). A
// header whose count is far beyond what occurs is said in the verdict.
TEST(Memory, FollowsTheVariablesThatOccurNotTheHeader) {
  struct Case {
    const char* name;
    const char* cnf;
    const char* capture;
    int exitCode;
    const char* says;
  } cases[] = {
      {"a header's count far beyond the clauses", "p cnf 2147483647 1\n1 0\n", "s SATISFIABLE\nv 1 0\n", 0,
       "ok: sat, the model satisfies every clause (1 clauses, 1 variables; its problem line says 2147483647 "
       "variables)\n"},
      {"the largest variable beside the smallest", "p cnf 2147483647 2\n-1 2147483647 0\n1 -2147483647 0\n",
       "s SATISFIABLE\nv 1 2147483647 0\n", 0,
       "ok: sat, the model satisfies every clause (2 clauses, 2147483647 variables)\n"},
      {"far variables, one false clause", "p cnf 2000000000 3\n1 -1500000000 0\n1500000000 2000000000 0\n"
       "-1 -2000000000 0\n", "s SATISFIABLE\nv 1 -1500000000 2000000000 0\n", 1,
       "failed: sat, clause 3 (line 4) is false under the model: -1 -2000000000 0\n"},
      {"a far variable left out", "p cnf 2000000000 2\n1 0\n-1 1999999999 0\n", "s SATISFIABLE\nv 1 2000000000 0\n",
       1, "failed: sat, clause 2 (line 3) holds variable 1999999999, which the model leaves unassigned"},
      {"a far variable given both values", "p cnf 2000000000 1\n1 0\n", "s SATISFIABLE\nv 2000000000 1 -2000000000 0\n",
       1, "failed: sat, the model gives variable 2000000000 both values"},
      {"clauses and variables fewer than said", "p cnf 100 50\n1 -2 0\n", "s SATISFIABLE\nv 1 2 0\n", 0,
       "ok: sat, the model satisfies every clause (1 clauses, 2 variables; its problem line says 100 variables, 50 "
       "clauses)\n"},
      {"a variable beyond the header", "p cnf 2 1\n1 3 0\n", "s SATISFIABLE\nv 1 2 0\n", 3,
       "line 2: variable 3 is beyond the 2 of the problem line"},
  };
  long small = 0;
  {
    TempDir dir;
    writeFile(dir / "in.cnf", kCnf);
    writeFile(dir / "capture", "s SATISFIABLE\nv 1 2 -3 0\n");
    Measured run = runMeasured(dir, {"in.cnf", "capture"});
    ASSERT_EQ(run.outcome.exitCode, 0) << run.outcome.out << run.outcome.err;
    small = run.peakKiB;
  }
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "in.cnf", c.cnf);
    writeFile(dir / "capture", c.capture);
    Measured run = runMeasured(dir, {"in.cnf", "capture"});
    EXPECT_EQ(run.outcome.exitCode, c.exitCode) << c.name << "\n" << run.outcome.out << run.outcome.err;
    const std::string& text = c.exitCode == 3 ? run.outcome.err : run.outcome.out;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.name << "\n" << text;
    EXPECT_LT(run.peakKiB, small + 32 * 1024) << c.name << ": peak RSS " << run.peakKiB << " KiB, " << small
                                              << " KiB for three clauses";
  }
}

// A model of many variables in any order, first far ones alone, comes to
// the same verdict as in order: descending, the first hundred thousand
// literals stand beyond the vector's first reach.
TEST(Memory, ModelsInAnyOrder) {
  const int n = 300000;
  std::string cnf = "p cnf " + std::to_string(n) + " " + std::to_string(n) + "\n";
  for (int v = 1; v <= n; v++) cnf += std::to_string(v % 3 ? v : -v) + " 0\n";
  auto model = [&](bool descending, int leftOut) {
    std::string capture = "s SATISFIABLE\nv";
    for (int i = 0; i < n; i++) {
      int v = descending ? n - i : i + 1;
      if (v != leftOut) capture += " " + std::to_string(v % 3 ? v : -v) + (i % 10 == 9 ? "\nv" : "");
    }
    return capture + " 0\n";
  };
  for (bool descending : {false, true}) {
    TempDir dir;
    writeFile(dir / "in.cnf", cnf);
    writeFile(dir / "capture", model(descending, 0));
    Outcome o = runProgram({CHECK_BIN, dir / "in.cnf", dir / "capture"});
    EXPECT_EQ(o.exitCode, 0) << descending << o.out << o.err;
    EXPECT_EQ(o.out, "ok: sat, the model satisfies every clause (300000 clauses, 300000 variables)\n");
    writeFile(dir / "capture", model(descending, 250000));
    o = runProgram({CHECK_BIN, dir / "in.cnf", dir / "capture"});
    EXPECT_EQ(o.exitCode, 1) << descending << o.out << o.err;
    EXPECT_NE(o.out.find("holds variable 250000, which the model leaves unassigned"), std::string::npos) << o.out;
  }
}

}  // namespace
