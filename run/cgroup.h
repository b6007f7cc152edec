// A cgroup for the runs of a batch, where the harness can make one: under
// its own cgroup, in cgroup v2 (cpu.stat) or v1 (cpuacct) for the CPU time
// of a run's whole tree, and with --applyMem in v2 (memory.max) or v1
// (memory.limit_in_bytes) for the memory limit, which the kernel then
// enforces. For the CPU time every run starts inside the cgroup: for a
// short batch in v2 the harness starts the run's first process there
// (clone3), else the harness itself sits in the cgroup, at no cost per run,
// and its own time is taken off the count; a memory cgroup each run joins before the tool
// executes, so that the harness's memory is not charged to it. All of a
// run's processes are gone when the next run starts, so the counters read
// per run as differences. Where no cgroup can be made (no cgroup file system, no
// permission, no delegation), the watch samples /proc instead.
#pragma once

#include <cstdint>
#include <string>

// Makes the batch's cgroups for its `runs` runs. Returns false, leaving
// nothing behind, when the CPU time (and, with `limitMemory`, the memory
// limit of `memoryLimitBytes`) cannot be had from a cgroup.
bool makeBatchCgroups(bool limitMemory, uint64_t memoryLimitBytes, size_t runs);
bool haveCgroups();

// How the limits are enforced, for verbose mode: the cgroup directories.
std::string cgroupDescription();

// The "cgroup.procs" descriptors that a new run's first process writes "0"
// into, to join; -1 for none (the run starts inside already).
int cpuJoinFd();
int memoryJoinFd();

// The cgroup v2 directory that a new run's first process starts inside
// (run/child.h); -1 where it starts where the harness is.
int cpuCloneFd();

// Before a launch with a memory limit: remember the memory events, so that
// the run's own can be told afterwards, and restart the memory peak.
void startRunCounters();

// The CPU seconds (user plus system) that the run's processes have used so
// far, dead ones included, given what the batch's earlier runs used (their
// processes are all gone, so the counter holds nothing else); the number of
// processes now in the cgroup.
double runCpuSeconds(double earlierRuns);
size_t runProcessCount();

// After a run: the peak memory of its whole tree in KiB (0 when unknown),
// and whether the memory limit killed one of its processes.
long runPeakKiB();
bool runHitMemoryLimit();

// Removes the batch's cgroups; their processes are gone by then.
void removeBatchCgroups();
