// libFuzzer target for vemlox-check's proof reader and both proof
// checkers: on any bytes, read as text, as binary or by their first bytes,
// the reader ends without a fault and takes only whole steps; a proof
// whose backward check verifies has a certificate that the simple checker
// accepts, and a lemma that the backward check finds false the forward
// check finds false too.
#include "check/drat.h"
#include "check/lrat.h"
#include "check/proof.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Four pigeons, three holes: small, and refuted by no unit propagation.
Formula pigeons() {
  Formula f;
  auto var = [](int p, int h) { return static_cast<uint32_t>(p * 3 + h + 1); };
  for (int p = 0; p < 4; p++) {
    for (int h = 0; h < 3; h++) f.clauses.literals.push_back(2 * var(p, h));
    f.clauses.close();
  }
  for (int h = 0; h < 3; h++)
    for (int p = 0; p < 4; p++)
      for (int q = p + 1; q < 4; q++) {
        f.clauses.literals.push_back(2 * var(p, h) + 1);
        f.clauses.literals.push_back(2 * var(q, h) + 1);
        f.clauses.close();
      }
  f.variables = 12;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const Formula pristine = pigeons();
  Formula formula = pristine;
  ProofForm form = data[0] % 3 == 0 ? ProofForm::Guess : data[0] % 3 == 1 ? ProofForm::Text : ProofForm::Binary;
  Source source;
  source.path = "fuzz";
  source.buffer.assign(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
  source.buffer.push_back('\0');
  source.end = size - 1;
  source.eof = true;
  Proof proof;
  if (!readProof(source, form, formula, proof).empty()) abort();
  if (proof.deletion.size() != proof.clauses.size() || proof.where.size() != proof.clauses.size()) abort();
  if (proof.notDrat && proof.fault.empty()) abort();
  if (!proof.fault.empty() || proof.variables > 64) return 0;
  int fd = memfd_create("lrat", 0);
  if (fd < 0) abort();
  DratResult result;
  if (!checkDrat(formula, proof, fd, result).empty()) abort();
  if (result.kind == DratResult::Verified) {
    LratVerdict verdict;
    if (!checkLrat(formula, fd, verdict).empty() || !verdict.ok) abort();
  } else if (result.kind == DratResult::LemmaFails) {
    if (lemmaFollows(formula, proof, result.ignored, result.failedStep)) abort();
  }
  close(fd);
  return 0;
}
