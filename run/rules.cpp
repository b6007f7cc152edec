#include "run/rules.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

RunLimits makeLimits(uint64_t cpuSeconds, bool wallGiven, uint64_t wallSeconds, bool applyMem, uint64_t memoryMB) {
  RunLimits limits;
  if (static_cast<int64_t>(cpuSeconds) >= 0) limits.cpuSeconds = static_cast<double>(cpuSeconds);
  if (wallGiven && static_cast<int64_t>(wallSeconds) >= 0) limits.wallSeconds = static_cast<double>(wallSeconds);
  if (applyMem) limits.memoryBytes = static_cast<double>(memoryMB) * 1024 * 1024;
  return limits;
}

uint64_t kernelCpuLimit(uint64_t seconds) {
  if (static_cast<int64_t>(seconds) < 0) return seconds;
  uint64_t margin = std::max<uint64_t>(1, seconds / 2 + seconds % 2);
  return seconds > static_cast<uint64_t>(INT64_MAX) - margin ? seconds : seconds + margin;
}

void takeLarger(double& user, double& sys, double otherUser, double otherSys) {
  if (otherUser + otherSys > user + sys + 0.005) {
    user = otherUser;
    sys = otherSys;
  }
}

Kill killNow(const RunLimits& limits, const Look& look, KillState& state) {
  if (limits.wallSeconds >= 0 && look.at >= limits.wallSeconds) return Kill::wall;
  if (look.cpuSeconds >= 0) {
    // The rate at which the tree uses CPU, over at least 20 ms, for the
    // time of the next look.
    if (look.at - state.lastAt >= 0.02) {
      state.rate = std::max(state.rate, (look.cpuSeconds - state.lastCpu) / (look.at - state.lastAt));
      state.lastAt = look.at;
      state.lastCpu = look.cpuSeconds;
    }
    // The harness holds the CPU limit over the precise time of the whole
    // tree, whatever stands between (a wrapper, a shell that does not exec):
    // each process's own RLIMIT_CPU is only a backstop past it
    // (kernelCpuLimit).
    if (limits.cpuSeconds >= 0 && look.cpuSeconds >= limits.cpuSeconds) return Kill::cpu;
  }
  // Where a cgroup holds the memory limit, the kernel kills one process of
  // the run, or holds it; the rest of the run goes with it.
  if (limits.memoryBytes >= 0 && (look.memoryEvent || look.memoryBytes > limits.memoryBytes)) return Kill::mem;
  return Kill::none;
}

double nextLookSeconds(const RunLimits& limits, const Look& look, const KillState& state) {
  double seconds = 0.1;
  if (limits.cpuSeconds >= 0 && look.cpuSeconds >= 0 && state.rate > 0)
    seconds = std::min(seconds, (limits.cpuSeconds - look.cpuSeconds) / state.rate + 0.001);
  return std::max(seconds, 0.005);
}

namespace {

// One clock tick of the kernel's CPU accounting, as /proc counts it.
constexpr double tick = 0.01;

// Whether the CPU limit stopped a run that the harness did not kill: the
// run used the limit's time before a look saw it (it ended between two
// looks), or the kernel's own RLIMIT_CPU killed the first process. That
// one counts the process's CPU time at clock ticks, which on a core shared
// with other busy processes runs well ahead of the precise time, so the
// limit's own clock decides, read before the process was reaped, against
// the RLIMIT_CPU it had. A wrapper's report of a killed child (exit status
// 128 + signal) says nothing of why it was killed: no timeout unless the
// time says so.
bool cpuRlimitStopped(const RunResult& run, double limit) {
  if (limit < 0) return false;
  if (run.cpu + run.sys >= limit) return true;
  bool signalled = WIFSIGNALED(run.status) && (WTERMSIG(run.status) == SIGKILL || WTERMSIG(run.status) == SIGXCPU);
  return signalled && run.limitClock >= 0 && run.kernelLimit >= 0 && run.limitClock >= run.kernelLimit - tick;
}

}  // namespace

const char* stoppingLimit(const RunResult& run, const RunLimits& limits) {
  switch (run.killed) {
    case Kill::wall: return "wall";
    case Kill::mem: return "mem";
    case Kill::cpu: return "cpu";
    case Kill::none: break;
  }
  // The kernel kills for a cgroup's memory limit with SIGKILL too, and such
  // a run may well have used most of its CPU time: the memory event
  // decides; so does a peak over the limit that fell between two looks.
  if (run.memoryEvent || (limits.memoryBytes >= 0 && static_cast<double>(run.memKiB) * 1024 > limits.memoryBytes))
    return "mem";
  return cpuRlimitStopped(run, limits.cpuSeconds) ? "cpu" : "";
}

bool isTimeout(const RunResult& run, const RunLimits& limits) {
  const char* limit = stoppingLimit(run, limits);
  return !strcmp(limit, "cpu") || !strcmp(limit, "wall");
}

bool isMemout(const RunResult& run, const RunLimits& limits) { return !strcmp(stoppingLimit(run, limits), "mem"); }
