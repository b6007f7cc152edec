// Clauses in memory for the proof checks: the formula's and the proof's,
// read once. A literal is 2 * variable + sign (sign 1: negative), so that
// literal ^ 1 is its negation.
#pragma once

#include "check/source.h"

#include <cstdint>
#include <string>
#include <vector>

// The proof's largest variable that is taken; beyond it a proof is malformed.
constexpr uint32_t kMaxProofVariable = (1u << 28) - 1;

// A list of clauses in one arena. A clause keeps its literals in the order
// in which they were written (the first is a RAT lemma's pivot), a
// repeated literal dropped. Before its literals each clause has a header of
// kHeader words that the readers leave zero: the backward checker keeps a
// clause's number and size there, beside the literals that it visits.
struct ClauseList {
  static constexpr uint32_t kHeader = 2;
  // The words that a list holds at most.
  static constexpr uint64_t kMaxWords = 0xffffffffu;
  std::vector<uint32_t> literals;  // the headers and the literals
  std::vector<uint32_t> start;     // clause i is literals[start[i], start[i + 1]), its header first
  ClauseList() { start.push_back(0); }
  size_t size() const { return start.size() - 1; }
  uint32_t length(size_t i) const { return static_cast<uint32_t>(start[i + 1] - start[i] - kHeader); }
  const uint32_t* begin(size_t i) const { return literals.data() + start[i] + kHeader; }
  // Ends the clause of the literals appended since the last one; false
  // (and the clause dropped) when the list would pass kMaxWords.
  bool close();
  // Appends the clause of these literals (none appended since the last),
  // false as close().
  bool add(const uint32_t* clause, size_t n);

 private:
  std::vector<uint32_t> mark;  // per literal: 1 + the clause that holds it, for close()
};

struct Formula {
  ClauseList clauses;
  uint32_t variables = 0;  // the largest that occurs
};

// Reads the clauses after the problem line (`line` is the line after it).
// Syntax errors are returned, as the model's check has them.
std::string readFormula(Source& input, uint64_t line, Formula& formula);

enum class ProofForm { Guess, Text, Binary };

struct Proof {
  // One per step. A deletion's clause is empty: its header holds where its
  // literals start in `deleted` (the lower half first), where they are kept
  // 7 bits a byte, the high bit set on all but a literal's last byte, a 0
  // byte after the last literal (as the binary form has them): a deletion
  // is only looked up, and takes a third of the room.
  ClauseList clauses;
  std::vector<uint8_t> deleted;
  std::vector<uint8_t> deletion;  // per step: 1 for a deletion
  // Per step: its line (text) or byte offset (binary), the lower 32 bits;
  // the upper ones count the entries of whereWraps up to the step (the
  // steps from which they grow by one).
  std::vector<uint32_t> where;
  std::vector<uint64_t> whereWraps;
  bool binary = false;
  uint32_t variables = 0;
  // What went wrong, if anything: notDrat when the data is no DRAT proof at
  // all (its first step does not parse), else `fault` names a malformed
  // step, after which nothing is taken.
  bool notDrat = false;
  std::string fault;
  // "line N" or "byte N" for step i.
  std::string at(size_t i) const;
  // Notes where the next step is.
  void place(uint64_t at) {
    while ((at >> 32) > whereWraps.size()) whereWraps.push_back(where.size());
    where.push_back(static_cast<uint32_t>(at));
  }
  // The literals of step i, a deletion's too, in `out`.
  void literals(size_t i, std::vector<uint32_t>& out) const;
  // Makes the last step of `clauses`, a deletion, keep its literals in
  // `deleted`.
  void closeDeletion();
};

// Reads a DRAT proof from `source` (opened: decompressed), its form told by
// its first bytes unless `form` says it: binary when it starts with 'a', or
// when a NUL byte stands in its first 64 KiB and it starts with 'd' (every
// binary step ends with a NUL byte; text never holds one); text otherwise.
// Read errors are returned; a malformed proof is proof.fault.
std::string readProof(Source& source, ProofForm form, Proof& proof);

// The clause as DIMACS text: "1 -2 0".
std::string clauseText(const uint32_t* literals, uint32_t length);
