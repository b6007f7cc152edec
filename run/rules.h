// What one run came to, as the launch and the watch measured it, and the
// rules that read it: when to kill a run while it goes on, whether a limit
// stopped it, and which. Plain functions over their arguments, so that they
// are tested as tables, without a process.
#pragma once

#include <cstddef>
#include <cstdint>

// The limits of each run, in seconds and bytes; negative for none.
struct RunLimits {
  double cpuSeconds = -1;   // user plus system time
  double wallSeconds = -1;  // wall-clock time
  double memoryBytes = -1;  // the memory limit, only with --applyMem
};

// The limits of the settings' numbers: one that reads as negative (-1, as
// RLIM_INFINITY does for the CPU limit) is none, and so is a wall-clock
// limit not given or a memory limit not applied.
RunLimits makeLimits(uint64_t cpuSeconds, bool wallGiven, uint64_t wallSeconds, bool applyMem, uint64_t memoryMB);

// The RLIMIT_CPU that each process of a run gets under the CPU limit
// `seconds` (as --cpu gives it) while the harness holds the limit itself
// over the tree's precise time: a backstop past it, by half the limit and
// at least a second, so that the kernel's tick-sampled count, which on a
// shared core has run up to 1.47 times the precise time, never stops a run
// first. A limit that reads as negative (none) stays as it is.
uint64_t kernelCpuLimit(uint64_t seconds);

// Of two measures of a run's user and system seconds, each a part of the
// truth (the waits', and a cgroup's or the looks' that also hold what no
// wait saw), the larger: `other` replaces `user` and `sys` when its sum is
// larger by more than 5 ms, beyond what the kernel's clocks disagree on, so
// that a run whose every process was waited for keeps the waits' figures.
void takeLarger(double& user, double& sys, double otherUser, double otherSys);

// The limit for which the harness itself killed a run's tree.
enum class Kill { none, cpu, wall, mem };

struct RunResult {
  bool waited = false;  // the wait for the tool's first process succeeded
  int status = 0;       // its raw status word
  double cpu = 0;       // user CPU seconds of every process of the run
  double sys = 0;       // system CPU seconds, the same way
  double wall = 0;      // seconds from just before the launch to the end of the wait
  long rssKiB = 0;      // the largest peak resident set of one process of the run
  long memKiB = 0;      // what the memory limit holds (see Backend::endRun); rssKiB without --applyMem
  // The first process's CPU time as its RLIMIT_CPU counted it (the
  // profiling clock, read before it was reaped) and that RLIMIT_CPU, read
  // for a kill by the limit's signals; negative when unknown.
  double limitClock = -1;
  double kernelLimit = -1;
  Kill killed = Kill::none;
  bool memoryEvent = false;  // a cgroup's memory limit killed one of its processes
  int interrupt = 0;         // SIGINT, SIGTERM or SIGHUP cut the run
};

// One look at a running run.
struct Look {
  double at = 0;            // seconds since the launch
  double cpuSeconds = -1;   // the run's processes together; negative: not sampled
  size_t processes = 0;     // alive now
  double memoryBytes = -1;  // what the memory limit holds now; negative: not sampled
  bool memoryEvent = false; // the kernel's memory limit struck
};

// What the kill rule remembers from one look to the next.
struct KillState {
  double lastAt = 0, lastCpu = 0;
  double rate = 0;  // the highest CPU rate seen over 20 ms or more, in CPUs
};

// Whether to kill the run's tree now, and for which limit.
Kill killNow(const RunLimits& limits, const Look& look, KillState& state);

// Seconds until the next look: a tenth of a second, less when the CPU time
// left would be used up sooner at the rate seen.
double nextLookSeconds(const RunLimits& limits, const Look& look, const KillState& state);

// The limit that stopped the run: "cpu", "wall", "mem", or "" when none did.
const char* stoppingLimit(const RunResult& run, const RunLimits& limits);

// Listed in the timeouts list: stopped by the CPU or the wall-clock limit.
bool isTimeout(const RunResult& run, const RunLimits& limits);

// Listed in the memouts list: stopped by the memory limit.
bool isMemout(const RunResult& run, const RunLimits& limits);
