// The check of an SMT-LIB answer: the model that the solver printed, put in
// place of the input's declarations, given to a second solver, whose answer
// says whether the model satisfies the assertions.
#pragma once

#include "check/verdict.h"
#include "resultdir/answer.h"

#include <string>

struct SecondSolver {
  std::string path = "z3";  // looked up along PATH when it holds no '/'
  long seconds = 60;        // its limit, CPU and wall-clock time
};

// The script that the second solver gets: the input's commands in force at
// the check-sat that the last answer of `capture` came from (push and pop
// followed), copied from the input, with the model's definitions, each
// printed anew from what vemlox-check read (check/model.h), in place of the
// declarations they define, the elements of uninterpreted sorts declared
// and distinct, and that check-sat; nothing else of the capture. A verdict
// with its status set instead when there is nothing to give it: no sat
// answer or no model (kUnchecked); a model that leaves out a symbol that an
// assertion uses, that defines a symbol of the input's other than its
// declared ones or of SMT-LIB and its theories, or that does not parse or
// holds a token that cannot be printed safely (kFails); an input that does
// not parse (kError). Verdict texts start with the answer they speak of
// ("sat, ...").
struct SmtScript {
  std::string text;
  size_t definitions = 0;  // how many of the model's were put in
  bool ready = false;
  Verdict verdict;
};
SmtScript makeSmtScript(const std::string& input, const std::string& inputName, const std::string& capture,
                        const std::string& captureName);

// Runs the second solver on the script and reads its verdict.
Verdict runSecondSolver(const SecondSolver& solver, const SmtScript& script);

// `claimed` is the answer that the harness read from the run (vemlox-check
// --answer), or Answer::None when none was given; a capture whose last
// answer line is another, or that holds none, fails.
Verdict checkSmt(const std::string& input, const std::string& inputName, const std::string& capture,
                 const std::string& captureName, const SecondSolver& solver, Answer claimed = Answer::None);
