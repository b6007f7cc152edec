// The processes of a run. The harness is the child subreaper, so that every
// process a run starts stays its descendant, whatever it does (a double
// fork, setsid): orphans come back to the harness, not to init. The tree is
// read from /proc; no cgroup is needed.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Makes the harness the subreaper of its descendants.
void becomeSubreaper();

// What the live descendants of the harness use right now: CPU time (user
// plus system, their own and that of the children they waited for) and
// resident memory. Processes that ended and were reaped are not in it.
struct TreeSample {
  size_t processes = 0;
  double cpuSeconds = 0;
  uint64_t residentBytes = 0;
};
TreeSample sampleTree();

// Kills every descendant of the harness with SIGKILL and reaps them all,
// until none is left; stopped processes and those that ignore every other
// signal included. Returns the largest peak resident set size, in KiB, of
// the processes it reaped (0 when there were none). Costs one system call
// when no descendant is left.
long killAndReapTree();
