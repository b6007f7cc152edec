// The run's statistics from its result and its records, its row and its
// list entry: what a finished run leaves in the result directory.
#pragma once

#include "resultdir/answer.h"
#include "results/statmap.h"
#include "run/files.h"
#include "run/rules.h"
#include "run/settings.h"

#include <string>

// The run's statistics: the harness's own from `result`, then the records
// of its stdout capture (and its answer, where Answer is named or
// `wantAnswer`), then those of its stderr capture. `pid` is the launch's, for
// verbose mode; `spaceRanOut`, that the result directory's file system was
// seen full while the run went on. Returns the error when the run's result
// cannot be kept (its captures may be cut short).
std::string runStatistics(const RunSettings& settings, BatchFiles& files, const RunFiles& run, pid_t pid,
                          const RunResult& result, const RunLimits& limits, bool spaceRanOut, bool wantAnswer,
                          StatMap& stats, Answer& answer);

// Writes the run's list entry, its record in the checks list (with
// --check) and its row. Returns the error when a result could not be kept.
std::string keepRun(const RunSettings& settings, BatchFiles& files, const RunFiles& run, const RunResult& result,
                    const RunLimits& limits, const StatMap& stats);
