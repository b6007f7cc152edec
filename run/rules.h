// What one run came to, as the launch and the watch measured it, and the
// rules that read it: whether a limit stopped the run, and which. Plain
// functions over a result, so that they are tested without a process.
#pragma once

#include <cstdint>

// The limit for which the harness itself killed a run's tree.
enum class Kill { none, cpu, wall, mem };

struct RunResult {
  bool waited = false;  // the wait for the tool's first process succeeded
  int status = 0;       // its raw status word
  double cpu = 0;       // user CPU seconds of every process of the run
  double sys = 0;       // system CPU seconds, the same way
  double wall = 0;      // seconds from just before the launch to the end of the wait
  long peakKiB = 0;     // peak resident set size of the run's processes
  Kill killed = Kill::none;
  bool memoryEvent = false;  // a cgroup's memory limit killed one of its processes
};

// The limit that stopped the run: "cpu", "wall", "mem", or "" when none did.
// `cpuLimit` is in seconds (unlimited when it reads as negative).
const char* stoppingLimit(const RunResult& run, uint64_t cpuLimit);

// Listed in the timeouts list: stopped by the CPU or the wall-clock limit.
bool isTimeout(const RunResult& run, uint64_t cpuLimit);

// Listed in the memouts list: stopped by the memory limit.
bool isMemout(const RunResult& run, uint64_t cpuLimit);
