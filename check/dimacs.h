// The check of a DIMACS CNF answer: the model of the `v` lines against every
// clause, read once from the input, keeping the assignment alone and the
// clauses in flight. What is kept follows the variables that occur, never
// the problem line's claim.
#pragma once

#include "resultdir/answer.h"
#include "check/drat.h"
#include "check/source.h"
#include "check/verdict.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// What a solver's output says: its answer and the model of its v lines.
// A variable's value is 0 (none), 1 (true) or 2 (false); those below
// value.size() stand in `value`, the others (a few far beyond the rest) in
// `sparse`.
struct DimacsModel {
  Answer answer = Answer::None;
  bool sawModel = false;             // a v line at all
  std::vector<uint8_t> value;
  std::unordered_map<uint32_t, uint8_t> sparse;
  std::string fault;                 // the first thing wrong in the v lines, or ""

  uint8_t of(uint64_t v) const {
    if (v < value.size()) return value[v];
    if (v > 0xffffffffULL) return 0;
    auto found = sparse.find(static_cast<uint32_t>(v));
    return found == sparse.end() ? 0 : found->second;
  }
};

// Reads the output on `fd` as a stream: answer lines by answerOfLine (a
// line of any length), the last one counting, and the literals of every v
// line ("v" then blanks, then whole numbers; 0 ends a model and is
// skipped), for variables 1 to maxVariable: a literal beyond it, one that
// contradicts an earlier one, or a word that is no literal is the model's
// fault. `name` names the output in errors.
std::string readDimacsModel(int fd, const std::string& name, uint32_t maxVariable, DimacsModel& model);

// Reads the problem line ("p cnf VARIABLES CLAUSES") after the comments.
std::string readDimacsHeader(Source& input, uint32_t& variables, uint64_t& clauses, uint64_t& line);

// How the clauses are read: in blocks of about blockSize bytes (at most
// 1 MiB), scanned on `threads` threads (0: one per CPU that the process may
// run on, at most 8). Neither changes a verdict or its text; the tests make
// the blocks small to put every word on a block's border.
struct ClauseReading {
  size_t blockSize = 1 << 20;
  unsigned threads = 0;
};

// Reads the clauses after the problem line and checks each against the
// model: every variable in a clause assigned, some literal true. Stops at
// the first clause that is not. Errors of the input's syntax (a variable
// beyond the header's count, a word that is no literal, a word of 1 MiB)
// are kError. `line` is the line after the problem line. The text of a
// verdict that holds gives the clauses and the largest variable that occur
// (clauseCounts).
Verdict checkDimacsClauses(Source& input, const DimacsModel& model, uint32_t variables, uint64_t clauses,
                           uint64_t line, const ClauseReading& how = ClauseReading());

// The largest variable that the model assigns (0: none). When the model
// satisfies every clause, it is the largest that occurs in the v lines and
// the clauses: each variable of a clause is assigned.
uint64_t largestVariable(const DimacsModel& model);

// The counts in the text of a verdict that holds: "(C clauses, V
// variables)", V the largest variable of the model, and the problem line's
// counts where they differ ("; its problem line says ...").
std::string clauseCounts(uint64_t clauses, uint64_t top, uint64_t announced, uint32_t variables);

// The whole check of `input` (opened) against the output on `captureFd`.
// `claimed` is the answer that the caller read from the run (Answer::None:
// none): it stands for a capture without an answer line, and a capture
// whose last answer line says otherwise fails. The text of the verdict
// begins with the answer that it is about ("sat, the model satisfies ...").
// An unsat answer with `proof` has the proof checked (checkUnsatProof);
// without it, it is unchecked.
Verdict checkDimacs(Source& input, int captureFd, const std::string& captureName, Answer claimed = Answer::None,
                    const ClauseReading& how = ClauseReading(), const ProofRequest* proof = nullptr);
