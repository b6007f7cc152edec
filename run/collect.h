// The parent's half of a run: watch it to its end, then build the run's
// statistics from its result and its records, and write its row and its
// list entry.
#pragma once

#include "run/batch.h"

#include <string>
#include <sys/types.h>

// Waits for the child `pid` (the launch result, -1 when it failed) and
// collects its run. `wallStart` is the monotonic time, in seconds, taken just
// before the launch. Returns the error when a result could not be kept.
std::string collectRun(BatchFiles& files, const RunFiles& run, pid_t pid, double wallStart);
