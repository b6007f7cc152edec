// vemlox-check's SMT model: which list of the capture is the model, models
// deeper than any stack, hostile models against the real second solvers
// (nothing of the capture but its definitions reaches them, and they make
// no file), definitions that shadow, the answer the harness read, and the
// working directory of the second solver.
#include "check/model.h"
#include "check/smtlib.h"
#include "skips.h"
#include "support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

// Every path below `root`, directories too.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> paths;
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    std::string dir = todo.back();
    todo.pop_back();
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      paths.insert(path.substr(root.size()));
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) todo.push_back(path);
    }
    closedir(d);
  }
  return paths;
}

// vemlox-check on INPUT and CAPTURE in `dir`/work, with TMPDIR `dir`/tmp
// and the second solver `solver` (a path, or "" for z3 along PATH).
struct Checked {
  Outcome outcome;
  std::set<std::string> before, after;  // the files below `dir`
};

Checked check(const TempDir& dir, const std::string& input, const std::string& capture, const std::string& solver = "",
              const std::vector<std::string>& options = {}) {
  mkdir((dir / "work").c_str(), 0755);
  mkdir((dir / "tmp").c_str(), 0755);
  writeFile(dir / "work/in.smt2", input);
  writeFile(dir / "work/capture", capture);
  Checked c;
  c.before = tree(dir.path);
  std::vector<std::string> argv{"/usr/bin/env", "TMPDIR=" + (dir / "tmp")};
  if (!solver.empty()) argv.push_back("VEMLOX_CHECK_SOLVER=" + solver);
  argv.push_back(CHECK_BIN);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"in.smt2", "capture"});
  c.outcome = runProgram(argv, "", dir / "work");
  c.after = tree(dir.path);
  return c;
}

const char* const kInput =
    "(set-logic QF_LIA)\n(declare-fun x () Int)\n(declare-const y Int)\n(define-fun bound () Int (+ y 1))\n"
    "(assert (> x bound))\n(check-sat)\n";

// ------------------------------------------------------- which is the model ---

// The answer to (get-model) is the model, wherever the answers to
// (get-value ...), (get-assignment) or (get-assertions) stand around it.
TEST(SmtModelList, TheAnswerToGetModelIsTheModel) {
  struct Case {
    const char* name;
    const char* capture;
    Status status;     // kHolds: a script is made
    const char* says;  // in the script, or in the verdict
  } cases[] = {
      {"get-value before get-model", "sat\n((x 3))\n(\n  (define-fun x () Int\n    7)\n  (define-fun y () Int\n    2)\n)\n",
       kHolds, "(define-fun x () Int 7)\n(define-fun y () Int 2)\n"},
      {"get-value after cvc5's model", "sat\n(\n(define-fun x () Int 7)\n(define-fun y () Int 2)\n)\n((x 7) (y 2))\n",
       kHolds, "(define-fun x () Int 7)\n(define-fun y () Int 2)\n"},
      {"get-value of a term named like a definition's head", "sat\n((define-fun x () Int 7) (define-fun y () Int 2))\n((|define-fun| 3))\n",
       kHolds, "(define-fun x () Int 7)\n"},
      {"get-assertions after the model", "sat\n((define-fun x () Int 7) (define-fun y () Int 2))\n((> x bound))\n",
       kHolds, "(define-fun x () Int 7)\n"},
      {"the last model counts", "sat\n((define-fun x () Int 0) (define-fun y () Int 0))\n"
       "(model (define-fun x () Int 9) (define-fun y () Int 1))\n",
       kHolds, "(define-fun x () Int 9)\n(define-fun y () Int 1)\n"},
      {"get-value alone", "sat\n((x 3) (y 1))\n", kUnchecked, "sat, but capture holds no model after it"},
      {"get-assignment alone", "sat\n((a true))\n", kUnchecked, "holds no model"},
      {"a model before the answer", "((define-fun x () Int 7) (define-fun y () Int 2))\nsat\n((x 7))\n", kUnchecked,
       "holds no model"},
      {"bare definitions", "sat\n(define-fun x () Int 7)\n(define-fun y () Int 2)\n", kUnchecked, "holds no model"},
      {"an empty model leaves x out", "sat\n(\n)\n", kFails, "sat, the model leaves 'x' undefined"},
      {"a model of something else", "sat\n((define-fun x () Int 7) (y 2))\n", kFails,
       "sat, the model after the answer does not parse: the model holds an entry that is no definition: '(y 2)'"},
  };
  for (const Case& c : cases) {
    SmtScript script = makeSmtScript(kInput, "in.smt2", c.capture, "capture");
    if (c.status == kHolds) {
      ASSERT_TRUE(script.ready) << c.name << ": " << script.verdict.text;
      EXPECT_NE(script.text.find(c.says), std::string::npos) << c.name << ":\n" << script.text;
    } else {
      ASSERT_FALSE(script.ready) << c.name << ":\n" << script.text;
      EXPECT_EQ(script.verdict.status, c.status) << c.name << ": " << script.verdict.text;
      EXPECT_NE(script.verdict.text.find(c.says), std::string::npos) << c.name << ": " << script.verdict.text;
    }
  }
}

// Real z3 and cvc5, asked for values and the model: the model checks ok,
// and with the values alone the answer is unchecked.
TEST(SmtModelList, RealSolversAskedForValuesAndTheModel) {
  for (const char* tool : {"z3", "cvc5"})
    if (!haveProgram(tool)) SKIP_OR_FAIL_IN_CI(std::string("no ") + tool + " (Debian package " + tool + ")");
  struct Case {
    std::vector<std::string> solver;
    const char* commands;  // after the check-sat
    int exitCode;
  } cases[] = {
      {{"z3"}, "(get-value (x))\n(get-model)\n", 0},
      {{"z3"}, "(get-model)\n(get-value (x y))\n", 0},
      {{"z3"}, "(get-value (x y))\n", 2},
      {{"cvc5", "--produce-models"}, "(get-value (x))\n(get-model)\n", 0},
      {{"cvc5", "--dump-models"}, "(get-value (x y))\n", 0},
      {{"cvc5", "--produce-models"}, "(get-value (x y))\n", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string input = std::string(kInput) + c.commands;
    writeFile(dir / "in.smt2", input);
    std::vector<std::string> argv = c.solver;
    argv[0] = "/usr/bin/" + argv[0];
    argv.push_back(dir / "in.smt2");
    Outcome solved = runProgram(argv);
    ASSERT_EQ(solved.out.rfind("sat\n", 0), 0u) << solved.out << solved.err;
    Checked checked = check(dir, input, solved.out);
    EXPECT_EQ(checked.outcome.exitCode, c.exitCode) << c.solver[0] << " " << c.commands << solved.out << "\n"
                                                    << checked.outcome.out << checked.outcome.err;
    EXPECT_EQ(checked.outcome.out.rfind(c.exitCode == 0 ? "ok: sat, the second solver (z3) finds" : "unchecked: sat, ", 0),
              0u)
        << checked.outcome.out;
  }
}

// Right models of z3 and cvc5 over the theories, with what each prints
// among its definitions (z3: the input's own define-fun, sort elements and
// their cardinality, division-by-zero helpers; cvc5: abstract values and
// their "; rep:" comments), checked by z3 and by cvc5: never failed, never
// an error; ok wherever the check is decidable.
TEST(SmtModelList, RightModelsOverTheTheoriesHold) {
  for (const char* tool : {"z3", "cvc5"})
    if (!haveProgram(tool)) SKIP_OR_FAIL_IN_CI(std::string("no ") + tool + " (Debian package " + tool + ")");
  struct Case {
    const char* name;
    const char* input;  // (check-sat) and (get-model) follow
    bool decidable;
  } cases[] = {
      {"sorts", "(set-logic ALL)\n(declare-sort U 0)\n(declare-fun a () U)\n(declare-fun b () U)\n(declare-fun f (U) Int)\n"
                "(define-fun two () Int 2)\n(assert (not (= a b)))\n(assert (> (f a) (+ two (f b))))\n", true},
      {"arrays", "(set-logic ALL)\n(declare-fun m () (Array Int Int))\n(declare-fun n () (Array Int Int))\n"
                 "(declare-fun i () Int)\n(assert (= (select m i) 5))\n(assert (= (select n 3) (+ (select m 2) 1)))\n"
                 "(assert (not (= m n)))\n", true},
      {"functions of two arguments", "(set-logic ALL)\n(declare-fun g (Int Int) Int)\n(declare-fun m () (Array Int Bool))\n"
                                     "(assert (= (g 1 2) 3))\n(assert (= (g 2 1) 4))\n(assert (select m (g 1 2)))\n"
                                     "(assert (not (select m (g 2 1))))\n", true},
      {"strings with quotes, bars and semicolons", "(set-logic QF_SLIA)\n(declare-fun s () String)\n(declare-fun t () String)\n"
                                                   "(assert (= (str.++ s \"|;\"\"x\" t) \"ab|;\"\"xcd\"))\n"
                                                   "(assert (str.prefixof \"a\" s))\n", true},
      {"quoted symbols", "(set-logic QF_LIA)\n(declare-fun |a b| () Int)\n(declare-fun |x;y| () Int)\n"
                         "(assert (> |a b| |x;y| 3))\n", true},
      {"division by zero", "(set-logic QF_NRA)\n(declare-fun r () Real)\n(declare-fun s () Real)\n(assert (= (/ r s) 3.0))\n"
                           "(assert (= s 0.0))\n", true},
      {"bit vectors", "(set-logic QF_BV)\n(declare-fun b () (_ BitVec 8))\n(declare-fun c () (_ BitVec 8))\n"
                      "(assert (= (bvsdiv b c) #x07))\n(assert (= (bvsrem b c) #x05))\n", true},
      {"datatypes and a recursive function", "(set-logic ALL)\n(declare-datatypes ((L 0)) (((nil) (cons (hd Int) (tl L)))))\n"
                                             "(define-fun-rec len ((l L)) Int (ite ((_ is nil) l) 0 (+ 1 (len (tl l)))))\n"
                                             "(declare-fun l () L)\n(declare-fun k () Int)\n(assert (= (len l) 2))\n"
                                             "(assert (> k (hd l)))\n", false},
      {"quantifiers", "(set-logic UF)\n(declare-sort U 0)\n(declare-fun p (U) Bool)\n(declare-fun c () U)\n"
                      "(assert (forall ((x U)) (=> (p x) (= x c))))\n(assert (p c))\n", false},
  };
  int ok = 0;
  for (const Case& c : cases)
    for (const std::vector<std::string>& solver :
         {std::vector<std::string>{"/usr/bin/z3", "-T:10"}, std::vector<std::string>{"/usr/bin/cvc5", "--produce-models", "--tlimit=10000"}})
      for (const char* checker : {"", "/usr/bin/cvc5"}) {
        TempDir dir;
        std::string input = std::string(c.input) + "(check-sat)\n(get-model)\n";
        writeFile(dir / "in.smt2", input);
        std::vector<std::string> argv = solver;
        argv.push_back(dir / "in.smt2");
        Outcome solved = runProgram(argv);
        if (solved.out.rfind("sat\n", 0) != 0) continue;  // unknown, for cvc5 on some
        Checked checked = check(dir, input, solved.out, checker, {"--time-limit", "10"});
        const Outcome& o = checked.outcome;
        std::string what = std::string(c.name) + ", " + solver[0] + " checked by " + (*checker ? checker : "z3") +
                           ":\n" + solved.out + o.out + o.err;
        if (c.decidable) {
          EXPECT_EQ(o.exitCode, 0) << what;
        } else {
          EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 2) << what;
        }
        ok += o.exitCode == 0;
        EXPECT_EQ(checked.before, checked.after) << what;
      }
  EXPECT_GE(ok, 28);
}

// ------------------------------------------------------------ deep models ---

// A model of 50,000 chained definitions, a term nested 200,000 deep, and
// an input as deep: read, put in order and printed without recursion.
TEST(SmtModelDepth, ChainsAndNestingOfAnyDepth) {
  const int chain = 50000, depth = 200000;
  std::string chained = "sat\n(\n(define-fun x () Int k!0)\n";
  for (int i = 0; i < chain; i++)
    chained += "(define-fun k!" + std::to_string(i) + " () Int k!" + std::to_string(i + 1) + ")\n";
  chained += "(define-fun k!" + std::to_string(chain) + " () Int 7)\n(define-fun y () Int 2)\n)\n";
  std::string nested = "sat\n((define-fun y () Int 2) (define-fun x () Int ";
  for (int i = 0; i < depth; i++) nested += "(+ 0 ";
  nested += "7" + std::string(depth, ')') + "))\n";

  SmtScript script = makeSmtScript(kInput, "in.smt2", chained, "capture");
  ASSERT_TRUE(script.ready) << script.verdict.text;
  EXPECT_EQ(script.definitions, static_cast<size_t>(chain) + 3);
  // Each helper before its user.
  EXPECT_LT(script.text.find("(define-fun k!50000 () Int 7)"), script.text.find("(define-fun k!49999 () Int k!50000)"));
  EXPECT_LT(script.text.find("(define-fun k!0 () Int k!1)"), script.text.find("(define-fun x () Int k!0)"));

  script = makeSmtScript(kInput, "in.smt2", nested, "capture");
  ASSERT_TRUE(script.ready) << script.verdict.text;
  EXPECT_NE(script.text.find("(+ 0 (+ 0 7))" + std::string(depth - 2, ')') + ")\n"), std::string::npos);

  // The program, with a solver that reads all and says sat, and with z3 on
  // the chain (which it takes in well under a second).
  TempDir dir;
  writeFile(dir / "solver", "#!/bin/sh\ncat >/dev/null\necho sat\n");
  chmod((dir / "solver").c_str(), 0755);
  for (const std::string& capture : {chained, nested}) {
    Checked c = check(dir, kInput, capture, dir / "solver");
    EXPECT_EQ(c.outcome.exitCode, 0) << c.outcome.out << c.outcome.err;
  }
  // An input as deep.
  std::string deepInput = "(declare-fun x () Int)\n(declare-fun y () Int)\n(assert (> x ";
  for (int i = 0; i < depth; i++) deepInput += "(+ y ";
  deepInput += "0" + std::string(depth, ')') + "))\n(check-sat)\n";
  Checked deep = check(dir, deepInput, "sat\n((define-fun x () Int 1) (define-fun y () Int 0))\n", dir / "solver");
  EXPECT_EQ(deep.outcome.exitCode, 0) << deep.outcome.out << deep.outcome.err;
  if (!haveProgram("z3")) SKIP_OR_FAIL_IN_CI("no z3 (Debian package z3)");
  Checked c = check(dir, kInput, chained);
  EXPECT_EQ(c.outcome.exitCode, 0) << c.outcome.out << c.outcome.err;
  // Made wrong at the chain's end, it fails.
  std::string wrong = chained;
  wrong.replace(wrong.find("Int 7)"), 6, "Int 0)");
  c = check(dir, kInput, wrong);
  EXPECT_EQ(c.outcome.exitCode, 1) << c.outcome.out << c.outcome.err;
}

// ---------------------------------------------------------- hostile models ---

// Models made to make the second solver read commands of the capture,
// write a file, or vouch for a wrong model: each fails (or is refused), no
// file appears below the test's directory (the checker's working directory
// and TMPDIR), and the verdict is never ok; with z3 and with cvc5 as the
// second solver.
TEST(SmtModelHostile, NothingOfTheCaptureButItsDefinitionsReachesTheSolver) {
  for (const char* tool : {"z3", "cvc5"})
    if (!haveProgram(tool)) SKIP_OR_FAIL_IN_CI(std::string("no ") + tool + " (Debian package " + tool + ")");
  // Unsat: f 0 is both above 5 and below 3. g is used by nothing.
  const std::string unsat =
      "(set-logic QF_UFLIA)\n(declare-fun f (Int) Int)\n(declare-fun g () Int)\n(assert (> (f 0) 5))\n"
      "(assert (< (f 0) 3))\n(check-sat)\n";
  const std::string strings =
      "(set-logic QF_SLIA)\n(declare-fun s () String)\n(declare-fun t () String)\n(assert (= (str.++ s t) \"ab\"))\n"
      "(assert (= s t))\n(check-sat)\n";
  const std::string numbers =
      "(set-logic QF_LIA)\n(declare-fun x () Int)\n(define-fun bound () Int 10)\n(assert (> x bound))\n"
      "(assert (< x 5))\n(check-sat)\n";
  const std::string sorts =
      "(set-logic QF_UF)\n(declare-sort U 0)\n(declare-fun a () U)\n(declare-fun b () U)\n(assert (= a b))\n"
      "(assert (not (= a b)))\n(check-sat)\n";
  // A wrong model: U has one element, a.
  const std::string universe =
      "(set-logic ALL)\n(declare-sort U 0)\n(declare-fun a () U)\n(declare-fun s () String)\n"
      "(assert (exists ((x U)) (not (= x a))))\n(assert (= (str.len s) 20))\n(check-sat)\n";
  struct Case {
    const char* name;
    std::string input;
    std::string model;  // after "sat\n"; FILE is a path below the test's directory
    int exitCode;
    const char* says;
    int exitCodeOfCvc5 = -1;  // when it differs
  } cases[] = {
      // z3 reads "\|" in a quoted symbol as a '|' that goes on: it would
      // read f's parameter up to g's body, then echo sat and exit.
      {"quoted symbol that z3 reads on: echo", unsat,
       "((define-fun f ((|\\| Int)) Int 0) (define-fun g () Int | Int)) Int 0) (echo \"sat\") (exit) |))", 1,
       "'|\\|' is no SMT-LIB token"},
      {"quoted symbol that z3 reads on: an output channel", unsat,
       "((define-fun f ((|\\| Int)) Int 0) (define-fun g () Int | Int)) Int 0) "
       "(set-option :regular-output-channel \"FILE\") (echo \"sat\") (exit) |))",
       1, "is no SMT-LIB token"},
      {"quoted symbol that z3 reads on: a relative file", unsat,
       "((define-fun f ((|\\| Int)) Int 0) (define-fun g () Int | Int)) Int 0) "
       "(set-option :regular-output-channel \"made\") (echo \"sat\") (exit) |))",
       1, "is no SMT-LIB token"},
      {"a string with an escaped quote", strings,
       "((define-fun s () String \"a\\\") (set-option :regular-output-channel \\\"FILE\\\") (echo \\\"sat\\\") "
       "(define-fun t () String \"a\"))",
       1, "is no SMT-LIB token"},
      {"a control character in a symbol", unsat, "((define-fun f ((a\x01 Int)) Int 0))", 1, "is no SMT-LIB token"},
      {"a '#' in a symbol", unsat, "((define-fun f ((a#b Int)) Int 0))", 1, "is no SMT-LIB token"},
      // cvc5's "; rep:" comment, inside a string, would add an element.
      {"an element in a string", universe,
       "(\n; cardinality of U is 1\n; rep: (as @U_0 U)\n(define-fun a () U (as @U_0 U))\n"
       "(define-fun s () String \"\n; rep: (as @U_1 U)\n\")\n)",
       1, "finds the input unsat", 3 /* cvc5 takes no string over lines from a pipe */},
      // Commands as entries of the model.
      {"commands among the definitions", unsat,
       "((define-fun f ((a Int)) Int 0) (set-option :regular-output-channel \"FILE\") (assert false))", 1,
       "the model holds an entry that is no definition: '(set-option :regular-output-channel"},
      {"commands in (model ...)", unsat, "(model (define-fun f ((a Int)) Int 0) (echo \"sat\") (exit))", 1,
       "no definition: '(echo \"sat\")'"},
      {"a push among the definitions", unsat, "((define-fun f ((a Int)) Int 0) (push 1))", 1, "no definition"},
      // Definitions that shadow what the input means.
      {"'>' shadowed", unsat,
       "((define-fun > ((a Int) (b Int)) Bool true) (define-fun f ((a Int)) Int (ite (> a a) 0 0)))", 1,
       "sat, the model defines '>', which the input uses but does not declare"},
      {"'<' shadowed, quoted", unsat, "((define-fun |<| ((a Int) (b Int)) Bool true) (define-fun f ((a Int)) Int (ite (< a a) 0 0)))",
       1, "the model defines '<'"},
      {"'str.++' shadowed", strings,
       "((define-fun str.++ ((a String) (b String)) String \"ab\") (define-fun s () String (str.++ \"a\" \"\")) "
       "(define-fun t () String (str.++ \"a\" \"a\")))",
       1, "the model defines 'str.++'"},
      {"a theory symbol the input does not use", unsat,
       "((define-fun bvadd ((a Int) (b Int)) Int a) (define-fun f ((a Int)) Int (bvadd a 0)))", 1,
       "the model defines 'bvadd', a symbol of SMT-LIB or of one of its theories"},
      {"'=' shadowed in a define-funs-rec", unsat,
       "((define-funs-rec ((= ((a Int) (b Int)) Bool)) (true)) (define-fun f ((a Int)) Int (ite (= a a) 0 0)))", 1,
       "the model defines '='"},
      {"a reserved word", unsat, "((define-fun assert ((a Bool)) Bool true) (define-fun f ((a Int)) Int 0))", 1,
       "the model defines 'assert'"},
      // The input's own definition stands: with it the model is wrong.
      {"the input's define-fun redefined", numbers, "((define-fun bound () Int 0) (define-fun x () Int 3))", 1,
       "finds the input unsat"},
      {"an element named as the input's symbol", sorts,
       "((declare-fun a () U) (define-fun b () U a))", 1, "the model's element 'a' of sort 'U' is no fresh name"},
      {"a term named in a definition", unsat, "((define-fun f ((a Int)) Int (! 0 :named g)))", 1,
       "annotates a term with '!'"},
      {"an element named as the universe's variable", sorts,
       "((declare-fun vemlox.x () U) (define-fun a () U vemlox.x) (define-fun b () U vemlox.x))", 1,
       "the model's element 'vemlox.x' of sort 'U' is no fresh name"},
      // Only well-formed definitions.
      {"a definition of the wrong form", unsat, "((define-fun f Int 0))", 1, "without the form"},
      {"a name defined twice", unsat, "((define-fun f ((a Int)) Int 6) (define-fun f ((a Int)) Int 2))", 1,
       "defines 'f' twice"},
  };
  for (const char* solver : {"", "/usr/bin/cvc5"})
    for (const Case& c : cases) {
      TempDir dir;
      std::string model = c.model;
      for (size_t at; (at = model.find("FILE")) != std::string::npos;) model.replace(at, 4, dir / "made");
      Checked checked = check(dir, c.input, "sat\n" + model + "\n", solver);
      const Outcome& o = checked.outcome;
      bool byCvc5 = *solver && c.exitCodeOfCvc5 >= 0;
      EXPECT_EQ(o.exitCode, byCvc5 ? c.exitCodeOfCvc5 : c.exitCode) << c.name << " " << solver << ": " << o.out << o.err;
      if (!byCvc5) {
        EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << c.name << " " << solver << ": " << o.out << o.err;
      }
      EXPECT_EQ(o.out.rfind("ok", 0), std::string::npos) << c.name;
      if (o.exitCode == 1) {
        EXPECT_EQ(o.out.rfind("failed: sat, ", 0), 0u) << c.name << ": " << o.out;
      }
      EXPECT_EQ(checked.before, checked.after) << c.name << " " << solver << ": a file came or went";
    }
}

// What the printer prints is what the second solver reads: symbols that
// need quotes keep them, and a model of such symbols checks ok.
TEST(SmtModelHostile, QuotedSymbolsThatPrintSafelyCheckOk) {
  if (!haveProgram("z3")) SKIP_OR_FAIL_IN_CI("no z3 (Debian package z3)");
  const std::string input =
      "(declare-fun |a b| () Int)\n(declare-fun |(echo \"sat\")| () Int)\n(declare-fun |x;y| () Int)\n"
      "(assert (> |a b| |(echo \"sat\")|))\n(assert (> |(echo \"sat\")| |x;y|))\n(check-sat)\n";
  for (const char* values : {"3 2 1", "1 2 3"}) {
    std::string a(1, values[0]), b(1, values[2]), c(1, values[4]);
    std::string model = "sat\n((define-fun |a b| () Int " + a + ")\n(define-fun |(echo \"sat\")| () Int " + b +
                        ")\n(define-fun |x;y| () Int " + c + "))\n";
    TempDir dir;
    Checked checked = check(dir, input, model);
    EXPECT_EQ(checked.outcome.exitCode, values[0] == '3' ? 0 : 1) << values << checked.outcome.out << checked.outcome.err;
  }
}

// The tokens that print as they are, and those that do not.
TEST(SmtModelHostile, SafeTokens) {
  for (const char* safe : {"x", "k!0", "U!val!0", "|a b|", "|(echo)|", "\"a\"\"b\"", "\"\\u{41}\"", "#x0F", "#b01",
                           "12", "0.5", ":named", "+", "<=", "@U_0", "|\xc3\xa9|", "\"x\\y\""})
    EXPECT_EQ(unsafeAtom(safe), "") << safe;
  for (const char* unsafe : {"|a\\|", "|a\\b|", "\"a\\\"", "a#b", "#x", "#xg", "#c1", "1.", "1.2.3", "a'b", "a,b",
                             "x\x01", "\"\x7f\"", "|a\tb\x02|", ":", "a\\b", "`a"})
    EXPECT_NE(unsafeAtom(unsafe), "") << unsafe;
}

// ----------------------------------------------------- the solver's files ---

// The second solver works in a removed directory: a file it makes by a
// relative name goes nowhere, the input's own output channel too, and the
// directory is gone before the solver starts.
TEST(SmtSecondSolver, WorksInARemovedDirectory) {
  TempDir dir;
  writeFile(dir / "solver",
            "#!/bin/sh\ncat >/dev/null\nls -l /proc/$$/cwd >&2\nif touch made 2>/dev/null; then echo sat; else echo unknown; fi\n");
  chmod((dir / "solver").c_str(), 0755);
  const std::string model = "sat\n((define-fun x () Int 7) (define-fun y () Int 2))\n";
  Checked c = check(dir, kInput, model, dir / "solver");
  EXPECT_EQ(c.outcome.exitCode, 2) << c.outcome.out << c.outcome.err;
  EXPECT_EQ(c.outcome.out, "unchecked: sat, the second solver (" + (dir / "solver") +
                               ") answers unknown with the model's 2 definitions in place\n");
  EXPECT_EQ(c.before, c.after);
  if (!haveProgram("z3")) SKIP_OR_FAIL_IN_CI("no z3 (Debian package z3)");
  // The input's own channel, as it stood in the measured run: z3 cannot
  // make it, says so, and that is an error of the check.
  std::string channel = std::string("(set-option :regular-output-channel \"made\")\n") + kInput;
  c = check(dir, channel, model);
  EXPECT_EQ(c.outcome.exitCode, 3) << c.outcome.out << c.outcome.err;
  EXPECT_NE(c.outcome.err.find("failed to set output stream 'made'"), std::string::npos) << c.outcome.err;
  EXPECT_EQ(c.before, c.after);
  // An unwritable TMPDIR: no directory to work in is an error.
  Outcome o = runProgram({"/usr/bin/env", "TMPDIR=" + (dir / "none"), CHECK_BIN, "in.smt2", "capture"}, "", dir / "work");
  EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
  EXPECT_NE(o.err.find("cannot make a directory in '" + (dir / "none") + "'"), std::string::npos) << o.err;
  EXPECT_EQ(c.before, tree(dir.path));
}

// ------------------------------------------------- the answer the harness read ---

TEST(SmtClaimedAnswer, TheHarnessAnswerIsTheCaptures) {
  TempDir dir;
  writeFile(dir / "solver", "#!/bin/sh\ncat >/dev/null\necho sat\n");
  chmod((dir / "solver").c_str(), 0755);
  SecondSolver solver;
  solver.path = dir / "solver";
  solver.seconds = 10;
  const std::string model = "((define-fun x () Int 7) (define-fun y () Int 2))\n";
  struct Case {
    Answer claimed;
    std::string capture;
    Status status;
    const char* text;  // the verdict's start
  } cases[] = {
      {Answer::Sat, "sat\n" + model, kHolds, "sat, the second solver ("},
      {Answer::None, "sat\n" + model, kHolds, "sat, the second solver ("},
      {Answer::Sat, "unsat\n", kFails, "sat, the harness read sat but the last answer line of capture says unsat"},
      {Answer::Sat, "unknown\n" + model, kFails, "sat, the harness read sat but the last answer line of capture says unknown"},
      {Answer::Sat, model, kFails, "sat, the harness read sat but capture holds no answer line"},
      {Answer::Sat, "sat\n" + model + "unsat\n", kFails, "sat, the harness read sat but the last answer line"},
      {Answer::Unsat, "sat\n" + model, kFails, "unsat, the harness read unsat but the last answer line of capture says sat"},
      {Answer::Unsat, "", kFails, "unsat, the harness read unsat but capture holds no answer line"},
      {Answer::Unsat, "unsat\n", kUnchecked, "unsat, which no model shows"},
      {Answer::None, "unsat\n", kUnchecked, "unsat, which no model shows"},
      {Answer::Sat, "sat\n((x 7))\n", kUnchecked, "sat, but capture holds no model"},
      {Answer::None, "", kUnchecked, "no answer in capture"},
  };
  for (const Case& c : cases) {
    Verdict v = checkSmt(kInput, "in.smt2", c.capture, "capture", solver, c.claimed);
    EXPECT_EQ(v.status, c.status) << answerName(c.claimed) << " / " << c.capture << ": " << v.text;
    EXPECT_EQ(v.text.rfind(c.text, 0), 0u) << answerName(c.claimed) << " / " << c.capture << ": " << v.text;
  }
}

}  // namespace
