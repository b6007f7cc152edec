// The processes of a run, read from /proc. The harness is the child
// subreaper, so that every process a run starts stays its descendant,
// whatever it does (a double fork, setsid, a move to another cgroup):
// orphans come back to the harness, not to init. The descendants are found
// by following /proc/PID/task/TID/children from the harness down, so a look
// costs a few reads per process of the run, not a read of every process on
// the machine; where the kernel has no such files, all of /proc is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

// Makes the harness the subreaper of its descendants.
void becomeSubreaper();

// A child of the harness that is no part of any run (the launcher; -1:
// none): the looks pass over it, and no kill reaches it.
void passOverInTree(pid_t helper);

// The wait status of that process when a kill of the tree reaped it (it
// had died); else -1.
int passedOverEnd();

// Whether /proc can tell the harness's descendants; otherwise the reason.
std::string procUnreadable();

// What the live descendants of the harness use right now: CPU time (user
// plus system, their own and that of the children they waited for) and
// resident memory; and the CPU time of those that vanished since the run
// started without any process of the tree waiting for them (the kernel
// reaped them, as it does for the children of a process that ignores
// SIGCHLD), each with the time of the last look that saw it. Whether a
// vanished process was waited for shows in its nearest live ancestor's
// children's times in /proc/PID/stat: they grew by at least the vanished
// processes' last times, or by less, and the rest was lost to the tree.
// A process that starts and ends between two looks unwaited is never seen,
// nor is what a vanished one used after the last look that saw it.
struct TreeSample {
  size_t processes = 0;
  double cpuSeconds = 0;                // user plus system, of the live and the vanished unwaited
  double userSeconds = 0;               // the user part of it
  double systemSeconds = 0;             // the system part
  double lostUser = 0, lostSystem = 0;  // the vanished unwaited processes' share
  uint64_t residentBytes = 0;     // the sum over the processes
  uint64_t largestPeakBytes = 0;  // the largest peak of one of them (VmHWM), with `peaks`
};
// With `memoryOf`, the memory figures are those of the processes for which
// it holds alone (and peaks are read for those alone).
TreeSample sampleTree(bool peaks, const std::function<bool(pid_t)>& memoryOf = nullptr);

// The sum of the proportional set sizes (smaps_rollup's Pss) of the
// processes of the last look, in bytes: a page that several share counts
// once in all. Costs a walk of each process's page tables, so it is read
// only where the sum of resident sets may decide.
uint64_t proportionalBytes();

// Kills with SIGKILL the busiest processes of the last look: those whose
// own CPU time is at least half of the largest one's (a tick at least). At
// the CPU limit these are the ones the kernel's own limit would have
// stopped (a solver, not the wrapper or the filter around it, which may
// then end on their own). False when none had used a tick.
bool killBusiest();

// Forgets the processes seen and the times lost: a run starts.
void startTreeRun();

// Kills every descendant of the harness with SIGKILL, and the process group
// `group` of the run (0: none), and reaps them all, until none is left but
// the one passed over (while it lives, a run's process that /proc cannot
// show is known by its group alone);
// stopped processes and those that ignore every other signal included.
// Returns the largest peak resident set size, in KiB, of the processes it
// reaped (0 when there were none). Costs one system call when no
// descendant is left.
long killAndReapTree(pid_t group);
