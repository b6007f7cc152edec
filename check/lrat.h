// The second checker, kept simple on purpose and apart from the backward
// one: it reads the LRAT certificate back and checks each step with the
// clauses that the step names, and it checks one lemma of a DRAT proof
// forward against every clause active before it.
#pragma once

#include "check/proof.h"

#include <cstdint>
#include <string>
#include <vector>

struct LratVerdict {
  bool ok = false;
  std::string fault;  // why not: "certificate line N: ..."
};

// Checks the certificate on `fd`, read from its start, against `formula`:
// each lemma's hints unit in turn, then false (RUP), or for a RAT lemma a
// group for each active clause with its first literal's negation; the
// deletions name active clauses; an empty clause ends it. Returns an error
// on a read error.
std::string checkLrat(const Formula& formula, int fd, LratVerdict& verdict);

// Whether the lemma of `step` follows from the clauses active before it
// (the formula, the lemmas before it, less the deletions that `ignored`
// does not mark): reverse unit propagation, else a resolution asymmetric
// tautology on its first literal. Every clause every round: no watches.
bool lemmaFollows(const Formula& formula, const Proof& proof, const std::vector<uint8_t>& ignored, size_t step);
