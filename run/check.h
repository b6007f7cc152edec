// The check of a run's answer: after a run that answered sat or unsat and
// ended on its own, the checker (--check CHECKER) runs as a second run of
// its own, through launch and watch as the tool does (its own process
// group, its tree killed at its end, limits of its own: --checkCpu), on
// the input and the run's standard output capture, given as an open
// descriptor (/dev/fd/3), and with --proof the run's proof (/dev/fd/4), so
// that it never opens the result directory by name. It
// counts in no run's figures: the run's are taken before it, and the next
// run's CPU time is the growth after it. Its standard output and standard
// error go to NAME.check; for a run that a limit stopped or a signal ended,
// whose output may be cut anywhere, the harness writes there why it did
// not check it.
#pragma once

#include "resultdir/answer.h"
#include "run/backend.h"
#include "run/files.h"
#include "run/rules.h"
#include "run/settings.h"

#include <string>
#include <vector>

// The verdict of the checker, by its exit status: "ok" (0), "failed" (1),
// "unchecked" (2), "error" (anything else, a signal, or its limit).
const char* checkerVerdict(const RunResult& result);

// Why the answer of a run is not checked: "the run was stopped by the cpu
// limit" (or the wall-clock or the memory limit), "the run was ended by
// signal 11 (SIGSEGV)", "the run was stopped by the proof limit" (with
// `proofStopped`); "" for a run that ended on its own.
std::string whyNotChecked(const RunResult& result, const RunLimits& limits, bool proofStopped = false);

// Whether `checker` is vemlox-check (its name after its last '/').
bool isVemloxCheck(const std::string& checker);

// The checker's words for a run on `input` that answered `answer`: for
// vemlox-check, "--answer ANSWER -- INPUT /dev/fd/3"; for any other,
// "INPUT /dev/fd/3", with "./" before a relative INPUT that starts with
// '-'. No input is ever an option. With `proof`, "/dev/fd/4" (the proof)
// after them; with `lrat`, vemlox-check also gets "--lrat /dev/fd/5" (the
// certificate it writes) before "--".
std::vector<std::string> checkerArguments(const std::string& checker, const std::string& input, Answer answer,
                                          bool proof = false, bool lrat = false);

// The answer that the checker's verdict line vouches for: of the last line
// of `output` that starts with "ok: ", "sat" for "ok: sat, ..." and "unsat"
// for "ok: unsat, ...", else "".
std::string vouchedAnswer(const std::string& output);

// What a check came to.
struct CheckOutcome {
  std::string verdict;  // ok, failed, unchecked, error
  std::string warning;  // said once, on the harness's stderr; "" for none
  int interrupt = 0;    // a signal to the harness during the check
};

// Checks the answer `answer` of `run` (with --proof: its proof as
// /dev/fd/4, and with --keepProofs and vemlox-check NAME.lrat made afresh
// as /dev/fd/5) under the check's own limits (checkCpuLimit,
// checkWallLimit; a checker stopped by one gives error and a warning), or
// says in NAME.check why not (see whyNotChecked). Returns the error that stops the batch: NAME.check that
// cannot be written, or a result directory's file system seen full during
// the check, which may have cut the checker's output short (the run then
// gets no row, as for a fill during the run).
std::string checkAnswer(const RunSettings& settings, const ResultDir& dir, const RunFiles& run,
                        const std::string& checkName, Answer answer, const RunResult& runResult, Backend& backend,
                        const RunLimits& limits, CheckOutcome& outcome);

// With --proof: makes the run's proof file NAME.proof afresh and empty
// before the run (see createFresh: a planted link never redirects it).
std::string makeProofFile(const ResultDir& dir, const RunFiles& run);

// With --proof, after the run and its check (`verdict`, "" for a run not
// checked): removes the proof and its certificate, unless --keepProofs is
// given or the check failed or went wrong; the proof of a run that
// --proofMax stopped always goes. A kept empty certificate goes. Returns
// the error of a removal.
std::string settleProof(const RunSettings& settings, const ResultDir& dir, const RunFiles& run,
                        const std::string& verdict);
