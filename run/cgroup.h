// The cgroups of a batch, where the harness can make them: below its own
// cgroup, in cgroup v2 (cpu.stat) or v1 (cpuacct) for the CPU time of a
// run's whole tree, and with --applyMem in v2 (memory.max) or v1
// (memory.limit_in_bytes) for the memory limit, which the kernel then
// enforces.
//
// For the CPU time every run starts inside the batch's cgroup: for a short
// batch in v2 the harness starts the run's first process there (clone3),
// else the harness itself sits in the cgroup, at no cost per run, and its
// own time is taken off the count. All of a run's processes are gone when
// the next run starts, so the counter reads per run as a difference.
//
// Each run gets a memory cgroup of its own, made before it starts and
// removed after it: the kernel hands what a run left charged (tmpfs files,
// shared memory, page cache) to the parent, so no run is charged with
// another's. The run joins it before the tool executes, so that the
// harness's memory is not charged to it.
#pragma once

#include "run/backend.h"

// Finds what the machine offers for `wish`, leaving nothing behind.
CgroupFacts findCgroupFacts(const BackendWish& wish);

// Makes the cgroup backend that `choice` names; null with `error` when the
// cgroups cannot be made after all.
std::unique_ptr<Backend> makeCgroupBackend(const BackendWish& wish, const BackendChoice& choice, std::string& error);
