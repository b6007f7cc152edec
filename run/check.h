// The check of a run's answer: after a run that answered sat or unsat, the
// checker (--check CHECKER) runs as a second run of its own, through launch
// and watch as the tool does (its own process group, its tree killed at its
// end, the run's limits), on the input and the run's standard output
// capture, given as an open descriptor (/dev/fd/3), so that it never opens
// the result directory by name. It counts in no run's figures: the run's
// are taken before it, and the next run's CPU time is the growth after it.
// Its standard output and standard error go to NAME.check.
#pragma once

#include "run/backend.h"
#include "run/files.h"
#include "run/rules.h"

#include <string>

// The verdict of the checker, by its exit status: "ok" (0), "failed" (1),
// "unchecked" (2), "error" (anything else, a signal, or its limit).
const char* checkVerdict(const RunResult& result);

// Runs the checker on `run`. Returns the verdict in `verdict` and the
// error that stops the batch (none so far); a signal to the harness during
// the check is in `interrupt`.
std::string checkAnswer(const ResultDir& dir, const RunFiles& run, const std::string& checkName, Backend& backend,
                        const RunLimits& limits, std::string& verdict, int& interrupt);
