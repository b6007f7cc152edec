// The parent's half of a run: wait, measure, list timeouts, build the run's
// statistics and append them to the table.
#pragma once

#include "run/batch.h"

#include <string>
#include <sys/types.h>

// Waits for the child `pid` (the launch result, -1 when it failed) and
// collects its run. `wallStart` is the monotonic time, in seconds, taken just
// before the launch. Returns the error when a result could not be kept.
std::string collectRun(BatchFiles& files, const RunFiles& run, pid_t pid, double wallStart);

// Seconds on the monotonic clock.
double monotonicSeconds();
