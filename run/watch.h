// Watching one run from its launch to its end: the wait for the tool's
// first process, the limits over the run's whole process tree, and the
// clean-up of whatever the run left behind. Produces the run's result; it
// writes nothing.
#pragma once

#include "run/rules.h"

#include <sys/types.h>

// Watches the run whose first process is `pid` (-1 when the launch failed),
// launched at `wallStart` on the monotonic clock. Kills the whole tree when
// the run's processes together reach the CPU limit, at the wall-clock limit,
// and with --applyMem at the memory limit. When the first process has
// ended, every process of the run that is still alive is killed and
// reaped, so that the times and the peak cover every process of the run.
// On SIGINT, SIGTERM or SIGHUP the tree is killed, the progress line
// erased, and the harness ends by that signal.
RunResult watchRun(pid_t pid, double wallStart);

// Seconds on the monotonic clock.
double monotonicSeconds();
