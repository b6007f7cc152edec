// The proof check of an unsat answer: a backward DRAT checker that finds
// the lemmas that the refutation needs and writes their dependencies as an
// LRAT certificate, which a second, simple checker (check/lrat.h) then
// checks on its own. The verdict is theirs together.
#pragma once

#include "check/proof.h"
#include "check/source.h"
#include "check/verdict.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProofRequest {
  std::string path;          // the proof
  ProofForm form = ProofForm::Guess;
  std::string lratPath;      // where to keep the certificate, or ""
};

// What the backward checker found.
struct DratResult {
  enum Kind { Verified, LemmaFails, NoRefutation } kind = Verified;
  size_t failedStep = 0;            // for LemmaFails: the proof's step
  std::vector<uint8_t> ignored;     // per step: a deletion that the convention ignores
  uint64_t ignoredUnits = 0, ignoredMissing = 0;
  uint64_t lemmas = 0, used = 0;    // lemmas added, lemmas the refutation uses
};

// Checks `proof` against `formula` backward; on Verified, writes the
// certificate in LRAT text to `lratFd`. Returns an error on a write error.
// The clauses' literals are reordered while it runs, each clause's first
// literal back in front at the end (the sets are what counts).
std::string checkDrat(Formula& formula, Proof& proof, int lratFd, DratResult& result);

// The whole check of an unsat answer: `input` opened and past its problem
// line (`line` the next line).
Verdict checkUnsatProof(Source& input, uint64_t line, const ProofRequest& request);
