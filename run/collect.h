// The run's statistics from its result and its records, its row and its
// list entry: what a finished run leaves in the result directory.
#pragma once

#include "run/files.h"
#include "run/rules.h"

#include <string>

// Builds the run's statistics from `result` and the records of its
// captures, and writes its list entry and its row. `pid` is the launch's,
// for verbose mode; `spaceRanOut`, that the result directory's file system
// was seen full while the run went on. Returns the error when a result
// could not be kept.
std::string collectRun(BatchFiles& files, const RunFiles& run, pid_t pid, const RunResult& result,
                       const RunLimits& limits, bool spaceRanOut);
