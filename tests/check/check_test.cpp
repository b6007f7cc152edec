// vemlox-check: how answers are read, the DIMACS model check as a table of
// cases and against a brute-force evaluator, the script that the second
// solver gets, and the second solver's handling, with fake solvers.
#include "resultdir/answer.h"
#include "check/dimacs.h"
#include "check/smtlib.h"
#include "check/source.h"
#include "dimacs_reference.h"
#include "skips.h"
#include "support.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs vemlox-check on INPUT and CAPTURE with the given content, after
// `env` words (VAR=VALUE) and options.
Outcome runCheck(const TempDir& dir, const std::string& inputName, const std::string& input,
                 const std::string& capture, const std::vector<std::string>& env = {},
                 const std::vector<std::string>& options = {}) {
  // Both files are overwritten on each call, so one directory can serve several runs in a row, but
  // two runs must not overlap in it.
  writeFile(dir / inputName, input);
  writeFile(dir / "capture", capture);
  // env takes the first word without '=' for the program to run, so the VAR=VALUE words must come
  // before the checker's path and the options after it. With no such words it simply runs the
  // checker.
  std::vector<std::string> argv{"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(CHECK_BIN);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(dir / inputName);
  argv.push_back(dir / "capture");
  return runProgram(argv);
}

// ------------------------------------------------------------- answers ---

TEST(Answer, EachConventionAndNothingElse) {
  // The table fixes how strict the reading is. Blanks around the answer and one CR at the end are
  // dropped, so "sat\r" counts and "sat\r\r" does not. Case matters, nothing may follow the word,
  // and the "s" needs a blank after it. The unknown answers do not cross conventions: "s UNKNOWN"
  // and a bare "INDETERMINATE" count, a bare "UNKNOWN" and "s INDETERMINATE" do not.
  struct Case {
    const char* line;
    Answer answer;
  } cases[] = {
      {"s SATISFIABLE", Answer::Sat},      {"s UNSATISFIABLE", Answer::Unsat}, {"s UNKNOWN", Answer::Unknown},
      {"sat", Answer::Sat},                {"unsat", Answer::Unsat},           {"unknown", Answer::Unknown},
      {"SATISFIABLE", Answer::Sat},        {"UNSATISFIABLE", Answer::Unsat},   {"INDETERMINATE", Answer::Unknown},
      {"  sat\t ", Answer::Sat},           {"sat\r", Answer::Sat},             {"\ts \t UNSATISFIABLE \r", Answer::Unsat},
      {"sat\r\r", Answer::None},           {"sat\rx", Answer::None},           {"sat x", Answer::None},
      {"Sat", Answer::None},               {"satisfiable", Answer::None},      {"s sat", Answer::None},
      {"sSATISFIABLE", Answer::None},      {"s", Answer::None},                {"", Answer::None},
      {"c s SATISFIABLE", Answer::None},   {"UNKNOWN", Answer::None},          {"s INDETERMINATE", Answer::None},
      {"v 1 -2 0", Answer::None},          {"(error \"sat\")", Answer::None},  {"timeout", Answer::None},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    // The length is passed along with the pointer and holds no newline, so a CR in the table
    // stands where a CRLF line would leave it.
    EXPECT_EQ(answerOfLine(line.data(), line.size()), c.answer) << "'" << line << "'";
  }
}

// --------------------------------------------------------------- DIMACS ---

const char* const kCnf = "c three clauses\np cnf 4 3\n1 -2 0\n2 3 0\n-1 -3 0\n";

TEST(Dimacs, TableOfCases) {
  struct Case {
    const char* name;
    const char* cnf;
    const char* capture;
    int exitCode;
    const char* says;  // in standard output (or standard error for 3)
  } cases[] = {
      {"SAT competition", kCnf, "c x\ns SATISFIABLE\nv 1 2 -3 0\n", 0, "ok: sat, the model satisfies every clause (3"},
      {"SMT-LIB answer", kCnf, "sat\nv 1 2 -3 0\n", 0, "ok:"},
      {"minisat's answer", kCnf, "SATISFIABLE\nv 1 2 -3 0\n", 0, "ok:"},
      {"CR line ends", kCnf, "s SATISFIABLE\r\nv 1 2 -3 0\r\n", 0, "ok:"},
      {"no final newline", kCnf, "s SATISFIABLE\nv 1 2 -3 0", 0, "ok:"},
      {"variable of the header in no clause", kCnf, "s SATISFIABLE\nv 1 2 -3 0\n", 0, "ok:"},
      {"satisfied only by a later v line", kCnf, "s SATISFIABLE\nv -3\nv 2\nv 1 0\n", 0, "ok:"},
      {"model before the answer", kCnf, "v 1 2 -3 0\ns SATISFIABLE\n", 0, "ok:"},
      {"the last answer counts", kCnf, "s UNSATISFIABLE\ns SATISFIABLE\nv 1 2 -3 0\n", 0, "ok:"},
      {"missing variable", kCnf, "s SATISFIABLE\nv 1 2 0\n", 1,
       "failed: sat, clause 2 (line 4) holds variable 3, which the model leaves unassigned: 2 3 0"},
      {"contradicting literal", kCnf, "s SATISFIABLE\nv 1 2 -3\nv -1 0\n", 1,
       "failed: sat, the model gives variable 1 both values (literal -1 on line 3"},
      {"literal out of range", kCnf, "s SATISFIABLE\nv 1 2 -3 -5 0\n", 1,
       "failed: sat, the model's literal -5 (line 2"},
      {"falsified clause", kCnf, "s SATISFIABLE\nv 1 -2 -3 0\n", 1,
       "failed: sat, clause 2 (line 4) is false under the model: 2 3 0"},
      {"no literal in a v line", kCnf, "s SATISFIABLE\nv 1 two -3 0\n", 1, "'two' in a v line is not a literal"},
      {"empty v line", kCnf, "s SATISFIABLE\nv\n", 1, "leaves unassigned"},
      {"empty clause", "p cnf 1 2\n1 0\n0\n", "s SATISFIABLE\nv 1 0\n", 1, "clause 2 (line 3) is false"},
      {"comments and SATLIB's end", "p cnf 2 1\nc between\n1 2 0\n%\n0\n", "s SATISFIABLE\nv -1 2 0\n", 0, "(1 clauses"},
      {"last clause without its 0", "p cnf 2 2\n1 0\n-1 2", "s SATISFIABLE\nv 1 -2 0\n", 1, "clause 2 (line 3)"},
      {"sat without a model", kCnf, "s SATISFIABLE\n", 2, "unchecked: sat, but"},
      {"unsat", kCnf, "s UNSATISFIABLE\n", 2, "unchecked: unsat, which no model shows"},
      {"unknown after sat", kCnf, "s SATISFIABLE\nv 1 2 -3 0\ns UNKNOWN\n", 2, "unchecked: unknown,"},
      {"no answer", kCnf, "c nothing\n", 2, "unchecked: no answer"},
      {"variable beyond the header", "p cnf 2 1\n1 3 0\n", "s SATISFIABLE\nv 1 2 0\n", 3,
       "line 2: variable 3 is beyond the 2 of the problem line"},
      {"no problem line", "1 2 0\n", "s SATISFIABLE\nv 1 2 0\n", 3, "comes before the problem line"},
      {"a word in a clause", "p cnf 2 1\n1 x2 0\n", "s SATISFIABLE\nv 1 2 0\n", 3, "unexpected 'x'"},
      {"bad problem line", "p cnf 2\n1 0\n", "s SATISFIABLE\nv 1 2 0\n", 3, "is no problem line"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome o = runCheck(dir, "in.cnf", c.cnf, c.capture);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << "\n" << o.out << o.err;
    const std::string& text = c.exitCode == 3 ? o.err : o.out;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << o.out << o.err;
    if (c.exitCode == 3) {
      EXPECT_EQ(o.err.rfind("vemlox-check: ", 0), 0u) << c.name;
    } else {
      EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << c.name;
    }
  }
}

// Compressed inputs through the system's decompressors, told by their magic
// bytes; the capture read from a pipe.
TEST(Dimacs, CompressedInputsAndACaptureOnAPipe) {
  const std::string model = "s SATISFIABLE\nv 1 2 -3 0\n";
  for (const char* tool : {"gzip", "xz", "bzip2"}) {
    if (!haveProgram(tool)) SKIP_OR_FAIL_IN_CI(std::string("no ") + tool);
    TempDir dir;
    writeFile(dir / "in", kCnf);
    writeFile(dir / "capture", model);
    // The result is called in.z whichever tool wrote it, so the name gives no hint and the format
    // has to come from the content.
    ASSERT_EQ(runProgram({"/bin/sh", "-c", std::string(tool) + " -c in > in.z"}, "", dir.path).exitCode, 0);
    // /dev/stdin is the pipe from cat here, which can be neither rewound nor read twice. The shell
    // returns the status of the last command of the pipeline, so the exit code is the checker's.
    Outcome o = runProgram({"/bin/sh", "-c", std::string("cat capture | ") + CHECK_BIN + " in.z /dev/stdin"}, "",
                           dir.path);
    EXPECT_EQ(o.exitCode, 0) << tool << o.out << o.err;
    // A wrong model is caught through the decompressor as well.
    writeFile(dir / "capture", "s SATISFIABLE\nv 1 -2 -3 0\n");
    EXPECT_EQ(runProgram({CHECK_BIN, dir / "in.z", dir / "capture"}).exitCode, 1) << tool;
  }
  // A file cut short is the decompressor's failure, and so an error.
  TempDir dir;
  // All 20000 clauses are true under the model 1 2 3, even one cut off after its first literal.
  // What still comes out of the shortened file therefore gives no falsified clause, and the error
  // has to come from the decompressor's failure.
  std::string big = "p cnf 3 20000\n";
  for (int i = 0; i < 20000; i++) big += "1 2 3 0\n";
  writeFile(dir / "big", big);
  writeFile(dir / "capture", "s SATISFIABLE\nv 1 2 3 0\n");
  // The steps are joined by &&, so a failure in compressing or cutting shows in the exit status
  // and is not taken for the truncated file under test.
  ASSERT_EQ(runProgram({"/bin/sh", "-c", "gzip -c big > full.gz && head -c $(($(wc -c < full.gz) / 2)) full.gz > cut.gz"}, "", dir.path).exitCode, 0);
  Outcome cut = runProgram({CHECK_BIN, dir / "cut.gz", dir / "capture"});
  EXPECT_EQ(cut.exitCode, 3) << cut.out << cut.err;
  EXPECT_NE(cut.err.find("gzip could not decompress"), std::string::npos) << cut.err;
  // No decompressor to be found.
  ASSERT_EQ(runProgram({"/bin/sh", "-c", "gzip -c big > big.gz"}, "", dir.path).exitCode, 0);
  // PATH is reduced to the test's own directory, which holds no gzip. env is named by its full
  // path, so it is found all the same.
  Outcome none = runProgram({"/usr/bin/env", "PATH=" + dir.path, CHECK_BIN, dir / "big.gz", dir / "capture"});
  EXPECT_EQ(none.exitCode, 3) << none.out << none.err;
  EXPECT_NE(none.err.find("cannot run 'gzip'"), std::string::npos) << none.err;
}

// Every full and many partial assignments of random small formulas,
// against evaluation by enumeration: the check holds exactly when every
// variable of the clauses is assigned and every clause has a true literal.
TEST(Dimacs, AgreesWithABruteForceEvaluator) {
  // The seed is fixed and the standard defines the generator's sequence, so each run tests the
  // same formulas and a failure can be repeated. Adding or moving a call of random() changes every
  // formula after it.
  std::mt19937 random(21);
  TempDir dir;
  int cases = 0, holding = 0;
  for (int formula = 0; formula < 40; formula++) {
    int variables = 1 + static_cast<int>(random() % 5);
    // 0 to 6 clauses; a formula without clauses holds under every assignment, even the one that
    // assigns nothing.
    int clauses = static_cast<int>(random() % 7);
    std::vector<std::vector<int>> cnf(clauses);
    std::string text = "p cnf " + std::to_string(variables) + " " + std::to_string(clauses) + "\n";
    for (auto& clause : cnf) {
      int size = static_cast<int>(random() % 4);  // 0 is the empty clause, false under any model
      // Seven times in eight the size grows from 0..3 to 1..4, so an empty clause comes up about
      // once in 32. More of them would make nearly every formula false and leave few models that
      // hold.
      if (random() % 8 != 0) size++;
      for (int k = 0; k < size; k++) {
        int v = 1 + static_cast<int>(random() % variables);
        clause.push_back(random() % 2 ? v : -v);  // duplicates and tautologies come too
        // About one literal in three is followed by a newline, so clauses run over several lines
        // and only the 0 ends them.
        text += std::to_string(clause.back()) + (random() % 3 ? " " : "\n");
      }
      text += "0\n";
    }
    writeFile(dir / "in.cnf", text);
    // Each variable true, false, or (in partial models) left out.
    int states = 1;
    // Three states for each variable give at most 3^5 = 243 assignments, few enough to go through
    // them all.
    for (int v = 0; v < variables; v++) states *= 3;
    for (int state = 0; state < states; state++) {
      std::vector<int> value(variables + 1);
      int s = state;
      // The digits of `state` in base 3 are the values, the lowest digit first. With two
      // variables, state 5 gives 5 % 3 = 2, variable 1 false, and then 5 / 3 = 1, variable 2 true.
      for (int v = 1; v <= variables; v++, s /= 3) value[v] = s % 3;  // 0 out, 1 true, 2 false
      bool full = true;
      for (int v = 1; v <= variables; v++) full &= value[v] != 0;
      // Full assignments are all checked, partial ones about one time in three. random() is drawn
      // only for the partial ones, because && stops at a full one.
      if (!full && random() % 3 != 0) continue;
      bool holds = true;
      for (const auto& clause : cnf) {
        bool some = false;
        for (int lit : clause) {
          int v = std::abs(lit);
          // A variable left out fails the whole model even if another literal makes its clause
          // true, the same rule as in the "missing variable" case of the table above.
          if (value[v] == 0) holds = false;
          some |= value[v] == (lit > 0 ? 1 : 2);
        }
        // An empty clause never enters the inner loop, so `some` stays false and no model holds.
        holds &= some;
      }
      std::string capture = "s SATISFIABLE\n";
      std::string line = "v";
      for (int v = 1; v <= variables; v++) {
        if (value[v] == 0) continue;
        line += " " + std::to_string(value[v] == 1 ? v : -v);
        // The model is split over v lines at random places. After a split at the last variable, or
        // with nothing assigned, the last line is just "v 0", which must be accepted too.
        if (random() % 3 == 0) {
          capture += line + "\n";
          line = "v";
        }
      }
      capture += line + " 0\n";
      writeFile(dir / "capture", capture);

      Source input;
      ASSERT_EQ(openSource(input, dir / "in.cnf"), "");
      int fd = open((dir / "capture").c_str(), O_RDONLY);
      Verdict verdict = checkDimacs(input, fd, "capture");
      close(fd);
      closeSource(input, true);
      ASSERT_EQ(verdict.status, holds ? kHolds : kFails) << text << capture << verdict.text;
      cases++;
      holding += holds;
    }
  }
  // Both verdicts came up often enough for the comparison to mean something.
  EXPECT_GT(holding, 100);
  EXPECT_GT(cases - holding, 100);
}

// The clauses read in blocks of any size, on one thread or several, give
// the verdict and the text of the byte loop before them (dimacs_reference.h),
// on random inputs of good and bad words: every word comes to lie across a
// block's border, at a file's end without its newline, in 64-byte stretches
// of literals alone and beside comments, '%', huge numbers and stray bytes.
TEST(Dimacs, BlocksAndThreadsChangeNoVerdict) {
  const std::vector<std::string> kBad = {"x", "--1", "-", "1-2", "\v", "%", "-0", "00", "0003", "12345678", "123456789012",
                              "1234567890123", "4294967297", "99999999", "c", "c 1 x -\n", "c xyzzy", "\t", "\r",
                              "5", "1x", std::string("\0", 1), "c% 0\n", "x\n1 0"};
  std::mt19937 random(7);
  TempDir dir;
  auto check = [&](const std::string& text, const DimacsModel& model, const ClauseReading* how) {
    writeFile(dir / "in.cnf", text);
    Source input;
    EXPECT_EQ(openSource(input, dir / "in.cnf"), "");
    uint32_t variables = 0;
    uint64_t clauses = 0, line = 1;
    std::string error = readDimacsHeader(input, variables, clauses, line);
    EXPECT_EQ(error, "");
    Verdict verdict = how ? checkDimacsClauses(input, model, variables, clauses, line, *how)
                          : reference::checkDimacsClauses(input, model, variables, clauses, line);
    closeSource(input, false);
    return verdict;
  };
  int errors = 0, fails = 0, holds = 0;
  for (int round = 0; round < 300; round++) {
    // Literals mostly true under the model, so that clauses hold often
    // enough for the words after them to count.
    // Variable 4 of the model stands in its vector, in its map, or in its
    // map far out as 9999999 (7 digits, which the fast path reads).
    DimacsModel model;
    int layout = round % 3;
    uint32_t four = layout == 2 ? 9999999 : 4;
    std::vector<uint8_t> value(5, 0);
    for (int v = 1; v <= 4; v++) value[v] = random() % 8 == 0 ? 0 : 1 + random() % 2;
    model.value.assign(value.begin(), value.begin() + (layout == 0 ? 5 : 4));
    if (layout != 0 && value[4] != 0) model.sparse[four] = value[4];
    std::string header = "p cnf " + std::to_string(four) + " 9\n";
    std::string text = random() % 2 ? "c head\n" + header : header;
    int words = 5 + static_cast<int>(random() % 120);
    bool broken = random() % 3 == 0;
    for (int w = 0; w < words; w++) {
      if (broken && random() % 12 == 0) {
        text += kBad[random() % kBad.size()];
      } else if (random() % 4 == 0) {
        text += "0";
      } else {
        int v = 1 + static_cast<int>(random() % 4);
        bool negative = random() % 4 == 0 ? random() % 2 : value[v] == 2;
        text += (negative ? "-" : "") + std::to_string(v == 4 ? four : v);
      }
      unsigned gap = random() % 10;
      text += gap < 6 ? " " : gap < 8 ? "\n" : gap < 9 ? " \t\r\n" : random() % 4 ? "\nc a comment 0\n" : "  ";
    }
    if (random() % 3 == 0) text.pop_back();  // the last word at the file's end
    Verdict expected = check(text, model, nullptr);
    errors += expected.status == kError;
    fails += expected.status == kFails;
    holds += expected.status == kHolds;
    for (size_t block : {1, 2, 3, 5, 8, 13, 64, 100, 1 << 20})
      for (unsigned threads : {1u, 3u}) {
        if (block == 1 && threads > 1) continue;  // a block a byte is slow on threads, and no stronger
        ClauseReading how{block, threads};
        Verdict verdict = check(text, model, &how);
        ASSERT_EQ(verdict.status, expected.status) << text << "\nblock " << block << ", threads " << threads;
        ASSERT_EQ(verdict.text, expected.text) << text << "\nblock " << block << ", threads " << threads;
      }
  }
  EXPECT_GT(errors, 20);
  EXPECT_GT(fails, 20);
  EXPECT_GT(holds, 5);
  // A word of 1 MiB without a blank is refused, in a clause and in a
  // comment, as before; one byte less is read on.
  DimacsModel model;
  model.value.assign(3, 1);
  for (const char* head : {"1 ", "c "})
    for (size_t size : {size_t(1) << 20, (size_t(1) << 20) - 3}) {
      std::string text = std::string("p cnf 2 1\n1 2 0\n") + head + std::string(size, 'x') + "\n1 0\n";
      Verdict expected = check(text, model, nullptr);
      for (unsigned threads : {1u, 3u}) {
        ClauseReading how{4096, threads};
        Verdict verdict = check(text, model, &how);
        EXPECT_EQ(verdict.status, expected.status) << head << size;
        EXPECT_EQ(verdict.text, expected.text) << head << size;
      }
    }
}

// -------------------------------------------------------------- SMT-LIB ---

const char* const kSmt =
    "(set-logic QF_LIA)\n(set-info :status sat)\n(declare-fun x () Int)\n(declare-const y Int)\n"
    "(declare-fun unused () Int)\n(define-fun bound () Int (+ y 1))\n(assert (> x bound))\n(check-sat)\n"
    "(get-model)\n";

TEST(SmtScript, TableOfCases) {
  struct Case {
    const char* name;
    const char* input;
    const char* capture;
    Status status;     // kHolds: a script is made
    const char* says;  // in the script, or in the verdict
    const char* notIn; // not in the script
  } cases[] = {
      {"z3 -model", kSmt, "sat\n(\n  (define-fun x () Int\n    7)\n  (define-fun y () Int\n    2)\n)\n", kHolds,
       "(set-logic QF_LIA)\n(define-fun x () Int 7)\n(define-fun y () Int 2)\n(declare-fun unused () Int)\n"
       "(define-fun bound () Int (+ y 1))\n(assert (> x bound))\n(check-sat)\n(exit)\n",
       ":status"},
      {"(model ...)", kSmt, "sat\n(model (define-fun x () Int 7) (define-fun y () Int 2))\n", kHolds,
       "(define-fun x () Int 7)\n(define-fun y () Int 2)\n", "declare-fun x"},
      {"among other lines", kSmt,
       "sat\nVEMLOX_STAT result |sat\n(:conflicts 3)\n((define-fun y () Int 2)\n(define-fun x () Int 7))\n(:time 1)\n",
       kHolds, "(define-fun x () Int 7)\n(define-fun y () Int 2)\n", "conflicts"},
      // The model answers (get-model); definitions outside a list answer
      // nothing, as no solver prints them so.
      {"bare definitions are no model", kSmt, "sat\n(define-fun y () Int 2)\n(define-fun x () Int 7)\n", kUnchecked,
       "holds no model after it", ""},
      {"a symbol the assertions use left out", kSmt, "sat\n(\n(define-fun x () Int 7)\n)\n", kFails,
       "the model leaves 'y' undefined, and an assertion uses it", ""},
      {"unsat", kSmt, "unsat\n", kUnchecked, "unsat, which no model shows", ""},
      {"unknown", kSmt, "unknown\n(\n)\n", kUnchecked, "unknown, no answer to check", ""},
      {"sat without a model", kSmt, "sat\n", kUnchecked, "holds no model after it", ""},
      {"a model cut short", kSmt, "sat\n(\n(define-fun x () Int 7)\n", kFails, "does not parse", ""},
      {"input that does not parse", "(assert (> x 1)\n", "sat\n()\n", kError, "a '(' without its ')'", ""},
      // The second answer belongs to the second check-sat, with the scope
      // of the first popped; the definition of the model that z3 adds for
      // its own function goes in before its user.
      {"push, pop and several check-sats",
       "(declare-fun x () Int)\n(push 1)\n(declare-fun z () Int)\n(assert (< x z))\n(check-sat)\n(pop 1)\n"
       "(assert (> x 0))\n(check-sat)\n(assert (> x 9))\n(check-sat)\n",
       "sat\n(\n(define-fun x () Int 1)\n(define-fun z () Int 2)\n)\nsat\n"
       "(\n(define-fun x () Int (k!0 1))\n(define-fun k!0 ((a Int)) Int a)\n)\n",
       kHolds, "(define-fun k!0 ((a Int)) Int a)\n(define-fun x () Int (k!0 1))\n(assert (> x 0))\n(check-sat)\n(exit)\n",
       "z"},
      {"cvc5's elements of a sort", "(declare-sort U 0)\n(declare-fun a () U)\n(declare-fun b () U)\n"
       "(assert (not (= a b)))\n(check-sat)\n",
       "sat\n(\n; cardinality of U is 3\n; rep: (as @U_0 U)\n; rep: (as @U_1 U)\n; rep: (as @U_2 U)\n"
       "(define-fun a () U (as @U_0 U))\n(define-fun b () U (as @U_1 U))\n)\n",
       kHolds,
       "(declare-sort U 0)\n(declare-fun vemlox@U_0 () U)\n(declare-fun vemlox@U_1 () U)\n(declare-fun vemlox@U_2 () U)\n"
       "(assert (distinct vemlox@U_0 vemlox@U_1 vemlox@U_2))\n(define-fun a () U (as vemlox@U_0 U))\n",
       "forall"},
      {"z3's elements, and quantifiers over the sort", "(declare-sort U 0)\n(declare-fun a () U)\n"
       "(assert (forall ((v U)) (= v a)))\n(check-sat)\n",
       "sat\n(\n  (declare-fun U!val!0 () U)\n  (forall ((x U)) (= x U!val!0))\n  (define-fun a () U U!val!0)\n)\n",
       kHolds,
       "(declare-sort U 0)\n(declare-fun U!val!0 () U)\n(assert (forall ((vemlox.x U)) (or (= vemlox.x U!val!0) false)))\n"
       "(define-fun a () U U!val!0)\n",
       "distinct"},
  };
  for (const Case& c : cases) {
    SmtScript script = makeSmtScript(c.input, "in.smt2", c.capture, "capture");
    if (c.status == kHolds) {
      ASSERT_TRUE(script.ready) << c.name << ": " << script.verdict.text;
      EXPECT_NE(script.text.find(c.says), std::string::npos) << c.name << ":\n" << script.text;
      if (*c.notIn) {
        EXPECT_EQ(script.text.find(c.notIn), std::string::npos) << c.name << ":\n" << script.text;
      }
    } else {
      ASSERT_FALSE(script.ready) << c.name << ":\n" << script.text;
      EXPECT_EQ(script.verdict.status, c.status) << c.name << ": " << script.verdict.text;
      EXPECT_NE(script.verdict.text.find(c.says), std::string::npos) << c.name << ": " << script.verdict.text;
    }
  }
}

// The second solver's verdicts, with fake solvers of a line.
TEST(SecondSolver, VerdictsOfFakeSolvers) {
  struct Case {
    const char* name;
    const char* solver;  // its shell script
    int exitCode;
    const char* says;
  } cases[] = {
      {"sat", "cat >/dev/null; echo sat", 0, "ok: sat, the second solver"},
      {"unsat", "cat >/dev/null; echo unsat", 1, "failed: sat, the second solver"},
      {"unknown", "cat >/dev/null; echo unknown", 2, "unchecked: sat, the second solver"},
      {"at its limit", "while :; do :; done", 2, "reached its limit of 1 s"},
      {"asleep past the limit, output closed", "exec >&- 2>&-; sleep 20", 2, "reached its limit of 1 s"},
      {"rejects the script", "cat >/dev/null; echo '(error \"unknown constant x\")'; echo sat", 3,
       "rejected the input with the model in place: (error \"unknown constant x\")"},
      {"no answer", "cat >/dev/null; exit 4", 3, "gave no answer (exit status 4)"},
      {"reads nothing", "echo sat", 0, "ok:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "solver", std::string("#!/bin/sh\n") + c.solver + "\n");
    chmod((dir / "solver").c_str(), 0755);
    std::string model = "sat\n(\n(define-fun x () Int 7)\n(define-fun y () Int 2)\n)\n";
    // Big enough that the script fills the pipe before a solver reads it.
    std::string input = kSmt;
    for (int i = 0; i < 20000; i++) input += "(assert (> x 0))\n";
    Outcome o = runCheck(dir, "in.smt2", input, model, {"VEMLOX_CHECK_SOLVER=" + (dir / "solver")}, {"--time-limit", "1"});
    EXPECT_EQ(o.exitCode, c.exitCode) << c.name << ": " << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << c.name << ": " << o.out << o.err;
  }
  TempDir dir;
  Outcome o = runCheck(dir, "in.smt2", kSmt, "sat\n((define-fun x () Int 7) (define-fun y () Int 2))\n",
                       {"VEMLOX_CHECK_SOLVER=" + (dir / "none")});
  EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
  EXPECT_NE(o.err.find("cannot run '" + (dir / "none") + "'"), std::string::npos) << o.err;
}

// Reads the state from /proc. The program's name stands in parentheses and may itself hold ')' or
// blanks, so the last ')' is the one to look for; the state letter comes two characters later. In
// "42 (sh) S" these are positions 6 and 8. A zombie counts as ended: the solver is no child of
// this test, which cannot reap it.
bool alive(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// The second solver and what it starts end with vemlox-check: with its
// process group on a stop signal, by PR_SET_PDEATHSIG on a SIGKILL.
TEST(SecondSolver, GoesWithTheChecker) {
  // SIGTERM can be caught and passed on to the group, SIGKILL cannot, so there the kernel has to
  // end the solver. A process forked later does not inherit the parent-death signal, but exec
  // keeps it, hence the two solver scripts.
  for (int signo : {SIGTERM, SIGKILL}) {
    TempDir dir;
    // The solver's shell waits on a sleeping child; under SIGKILL the
    // solver is one process, which exec makes of it.
    writeFile(dir / "solver", signo == SIGKILL ? "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 30\n"
                                               : "#!/bin/sh\nsleep 30 &\necho $! > \"$0.pid\"\nwait\n");
    chmod((dir / "solver").c_str(), 0755);
    writeFile(dir / "in.smt2", kSmt);
    writeFile(dir / "capture", "sat\n((define-fun x () Int 7) (define-fun y () Int 2))\n");
    pid_t checker = fork();
    if (checker == 0) {
      setenv("VEMLOX_CHECK_SOLVER", (dir / "solver").c_str(), 1);
      execl(CHECK_BIN, CHECK_BIN, (dir / "in.smt2").c_str(), (dir / "capture").c_str(), (char*)nullptr);
      // Reached only if exec fails. _exit skips the destructors and exit handlers that the child
      // copied from the test, which would otherwise remove the directory the parent is still
      // using.
      _exit(127);
    }
    std::string pidText;
    // Waits up to 500 times 10 ms, or 5 s, for the solver to write its process id. The newline
    // shows that the number is complete.
    for (int i = 0; i < 500 && pidText.find('\n') == std::string::npos; i++) {
      usleep(10000);
      pidText = readFile(dir / "solver.pid");
    }
    pid_t solver = atoi(pidText.c_str());
    // atoi gives 0 when no number came. This must stop the test here, since kill with process id 0
    // would signal the test's own process group.
    ASSERT_GT(solver, 0);
    // The process has to be running before the signal, or its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(alive(solver));
    kill(checker, signo);
    int status = 0;
    waitpid(checker, &status, 0);
    // The checker must die by the signal itself. An exit with some status after cleaning up would
    // hide from its caller that it was stopped.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << status;
    bool gone = false;
    // The solver may end a little after the checker, so this allows 2 s. With the 5 s above that
    // stays well below the 30 s of its sleep, so it cannot pass by simply running out.
    for (int i = 0; i < 200 && !gone; i++) {
      gone = !alive(solver);
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "signal " << signo << ": the solver's process " << solver << " lives on";
    if (!gone) kill(solver, SIGKILL);
  }
}

TEST(Command, UsageAndOptions) {
  EXPECT_EQ(runProgram({CHECK_BIN}).exitCode, 3);
  EXPECT_EQ(runProgram({CHECK_BIN, "a"}).exitCode, 3);
  Outcome bad = runProgram({CHECK_BIN, "--time-limit", "0", "a", "b"});
  EXPECT_EQ(bad.exitCode, 3);
  EXPECT_EQ(bad.err, "vemlox-check: --time-limit: '0' is not a whole number of seconds from 1\n");
  Outcome unknown = runProgram({CHECK_BIN, "--frobnicate", "a", "b"});
  EXPECT_EQ(unknown.exitCode, 3);
  EXPECT_NE(unknown.err.find("unknown option '--frobnicate'"), std::string::npos) << unknown.err;
  Outcome help = runProgram({CHECK_BIN, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: vemlox-check [OPTION]... [--] INPUT CAPTURE [PROOF]\n", 0), 0u);
  EXPECT_EQ(runProgram({CHECK_BIN, "--version"}).out.rfind("vemlox-check ", 0), 0u);
  TempDir dir;
  Outcome missing = runProgram({CHECK_BIN, dir / "none.cnf", dir / "capture"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.err, "vemlox-check: cannot open '" + (dir / "none.cnf") + "': No such file or directory\n");
}

}  // namespace
