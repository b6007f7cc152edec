// Starting a run's first process: a child that shares its parent's memory
// and runs `main` on a stack of its own until it executes the tool (as
// posix_spawn does, which cannot set a resource limit). No page tables are
// copied, so a start costs the same whatever the parent's size; the parent
// waits until the child has executed the tool or ended (but see `sibling`).
//
// Given a cgroup v2 directory, the child starts inside that cgroup
// (clone3 with CLONE_INTO_CGROUP): no process moves between cgroups, which
// costs the mover a wait for an RCU grace period, and many at
// once wait in turn.
//
// What starts the tools is the launcher (run/launcher.h), not the harness:
// at exec the kernel carries the old memory's peak into the tool's own (the
// maximum resident set that wait4 reports), so the tool starts from the
// launcher's small memory, never from the harness's. The launcher starts
// each as its sibling: a child of the harness, which waits for it, and
// reads the child's failure from the page that the two share.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

// Returns the child's pid, or -1 with errno set. With `cgroupFd` >= 0 and
// no kernel or architecture that can start a child inside a cgroup, fails
// with ENOSYS. With `sibling` the child is the caller's parent's child
// (CLONE_PARENT), ends with the caller's own exit signal, and the call
// returns at once: the caller leaves alone what the child reads (its
// Launch, the strings, the descriptors it dup2s) until the parent has seen
// the child end; the child's stack is the one of this file.
pid_t startChild(int (*main)(void*), void* arg, int cgroupFd = -1, bool sibling = false);

// Whether a child can start inside the cgroup of `cgroupFd`: starts one
// that ends at once, and waits for it.
bool canStartInside(int cgroupFd);

// What the child does between the start and the exec of the tool: system
// calls alone, on what its parent prepared; a failure is left in
// `failedStep` and `error` for the parent to report (the launcher keeps its
// Launch in the page it shares with the harness).
enum FailedStep { noFailure, stdoutCapture, stderrCapture, execution };

struct Launch {
  char* const* argv;
  int dirFd;
  const char* stdoutName;
  const char* stderrName;  // null: standard error goes where standard output goes
  const int* passFds;      // descriptors the child gets as 3, 4, ... (each above those), -1 for none
  int passCount;
  rlim_t cpuLimit;
  bool defaultPipe;
  bool ignoreAlarm;
  int joinFds[2];  // cgroup.procs of the cgroups the run joins, or -1
  const void* cpus;  // the CPU affinity (a cpu_set_t) to give the tool; null: the parent's
  pid_t parent;    // the child ends at once when its parent is no longer this one (the harness)
  volatile int failedStep;
  volatile int error;
  volatile int joinError;  // errno of a cgroup join that failed (the tool ran on outside it), else 0
};

// The child's `main` for startChild, with a Launch.
int childMain(void* launch);
