// Watching one run from its launch to its end: the wait for the tool's
// first process, the looks at the run's whole process tree through the
// backend, the kill when the rules say so, and the clean-up of whatever the
// run left behind. It produces the run's result and nothing else: it draws
// nothing, writes nothing, and never ends the harness; a signal to the
// harness is part of the result, for the batch to act on.
//
//   Watch watch(pid, wallStart, limits, backend);
//   while (watchStep(watch)) { ...the caller's own work between looks... }
//   RunResult result = endWatch(watch);
#pragma once

#include "run/backend.h"
#include "run/rules.h"

#include <sys/resource.h>
#include <sys/types.h>

struct Watch {
  Watch(pid_t first, double launched, const RunLimits& runLimits, Backend& measuring);

  pid_t pid;          // the first process, -1 when the launch failed; its process group too
  double wallStart;   // the launch, on the monotonic clock
  RunLimits limits;
  Backend& backend;
  KillState rule;
  bool sampling;      // a CPU or memory limit is looked after
  double tick = -1;   // the interval the timer is armed with
  bool over = false;  // no step is left: the first process ended, a limit or a signal struck
  bool reaped = false;
  int status = 0;
  struct rusage usage = {};
  double limitClock = -1;
  double kernelLimit = -1;  // its RLIMIT_CPU, read with limitClock
  long peakKiB = 0;  // the largest peak of the processes reaped so far
  Kill killed = Kill::none;
  // At the CPU limit the busy processes go first, and the rest of the tree
  // gets a grace to end on its own: from the look (`stoppedAt`, on the
  // clock of Look::at) and the CPU time (`stoppedCpu`) of that kill.
  bool stopping = false;
  double stoppedAt = 0, stoppedCpu = 0;
  int interrupt = 0;
};

// Waits until the next look or the end of the run. True while the run goes
// on, so that the caller may do its own work (draw the progress line)
// between two looks; false once the first process has ended, a limit struck
// or a signal came.
bool watchStep(Watch& watch);

// Kills and reaps whatever of the run is left and measures it.
RunResult endWatch(Watch& watch);
