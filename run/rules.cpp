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

Kill killNow(const RunLimits& limits, const Look& look, KillState& state) {
  if (limits.wallSeconds >= 0 && look.at >= limits.wallSeconds) return Kill::wall;
  if (look.cpuSeconds >= 0) {
    // The rate at which the tree uses CPU now, over at least 20 ms.
    if (look.at - state.lastAt >= 0.02) {
      state.recentRate = (look.cpuSeconds - state.lastCpu) / (look.at - state.lastAt);
      state.rate = std::max(state.rate, state.recentRate);
      state.lastAt = look.at;
      state.lastCpu = look.cpuSeconds;
    }
    // One process alone is held exactly by its own RLIMIT_CPU, and so is
    // one busy process under a wrapper, which then reports the kill as it
    // sees it. So the tree is killed at the limit when it goes on using
    // more than one CPU's worth (more than one process is busy); when it
    // merely stays over the limit, only past a grace (0.15 s of CPU or half
    // a second) that lets a wrapper end on its own once the kernel has
    // killed its solver, and that a lone process never reaches before its
    // own limit stops it. A process left alone after it waited for its
    // children carries their time, which its own limit does not count: the
    // grace holds it too.
    const double limit = limits.cpuSeconds;
    if (limit >= 0 && look.cpuSeconds >= limit) {
      if (state.overSince < 0) state.overSince = look.at;
      if ((look.processes > 1 && state.recentRate >= 1.5) || look.cpuSeconds >= limit + 0.15 ||
          look.at - state.overSince >= 0.5)
        return Kill::cpu;
    }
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

// Whether the kernel's CPU limit stopped the run. It kills with SIGKILL when
// the process's CPU time, counted at clock ticks, reaches the limit, while
// the harness reads the precise time: on a core shared with other busy
// processes the two can differ by a third. So a kill by the limit's
// signals is the limit's doing when the first process's own profiling
// clock, the time that limit is enforced on, stood at the limit; where
// that clock is unknown (a wrapper whose solver the kernel killed reports
// it as the exit status 128 + signal), from 90% of the limit on in the
// precise time.
bool cpuRlimitStopped(const RunResult& run, double limit) {
  if (limit < 0) return false;
  double used = run.cpu + run.sys;
  if (used >= limit) return true;
  bool signalled = WIFSIGNALED(run.status) && (WTERMSIG(run.status) == SIGKILL || WTERMSIG(run.status) == SIGXCPU);
  bool reported = WIFEXITED(run.status) &&
                  (WEXITSTATUS(run.status) == 128 + SIGKILL || WEXITSTATUS(run.status) == 128 + SIGXCPU);
  if (signalled && run.limitClock >= 0) return run.limitClock >= limit - tick;
  return (signalled || reported) && used >= 0.9 * limit;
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
