// Starting a run's first process: a child that shares the harness's memory
// and runs `main` on a stack of its own until it executes the tool (as
// posix_spawn does, which cannot set a resource limit). No page tables are
// copied, so a start costs the same whatever the harness's size; the
// harness waits until the child has executed the tool or ended.
//
// Given a cgroup v2 directory, the child starts inside that cgroup
// (clone3 with CLONE_INTO_CGROUP): no process moves between cgroups, which
// costs the mover a wait for an RCU grace period, about 8 ms, and many at
// once wait in turn.
#pragma once

#include <sys/types.h>

// Returns the child's pid, or -1 with errno set. With `cgroupFd` >= 0 and
// no kernel or architecture that can start a child inside a cgroup, fails
// with ENOSYS.
pid_t startChild(int (*main)(void*), void* arg, int cgroupFd = -1);

// Whether a child can start inside the cgroup of `cgroupFd`: starts one
// that ends at once, and waits for it.
bool canStartInside(int cgroupFd);
