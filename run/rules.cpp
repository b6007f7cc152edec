#include "run/rules.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace {

// Whether the kernel's CPU limit stopped the run. It enforces the limit on
// user plus system time sampled at clock ticks, while the harness reads the
// precise time: a run killed at the limit may show a little less than it,
// so a kill by the limit's signals, directly or as a shell reports a killed
// child (128 + signal), counts from 90% of the limit on.
bool cpuRlimitStopped(const RunResult& run, uint64_t cpuLimit) {
  if (static_cast<int64_t>(cpuLimit) < 0) return false;
  double limit = static_cast<double>(cpuLimit);
  double used = run.cpu + run.sys;
  if (used >= limit) return true;
  bool killed = false;
  if (WIFSIGNALED(run.status)) {
    killed = WTERMSIG(run.status) == SIGKILL || WTERMSIG(run.status) == SIGXCPU;
  } else if (WIFEXITED(run.status)) {
    killed = WEXITSTATUS(run.status) == 128 + SIGKILL || WEXITSTATUS(run.status) == 128 + SIGXCPU;
  }
  return killed && used >= 0.9 * limit;
}

}  // namespace

const char* stoppingLimit(const RunResult& run, uint64_t cpuLimit) {
  switch (run.killed) {
    case Kill::wall: return "wall";
    case Kill::mem: return "mem";
    case Kill::cpu: return "cpu";
    case Kill::none: break;
  }
  // The kernel kills for a cgroup's memory limit with SIGKILL too, and such
  // a run may well have used most of its CPU time: the memory event decides.
  if (run.memoryEvent) return "mem";
  return cpuRlimitStopped(run, cpuLimit) ? "cpu" : "";
}

bool isTimeout(const RunResult& run, uint64_t cpuLimit) {
  const char* limit = stoppingLimit(run, cpuLimit);
  return !strcmp(limit, "cpu") || !strcmp(limit, "wall");
}

bool isMemout(const RunResult& run, uint64_t cpuLimit) { return !strcmp(stoppingLimit(run, cpuLimit), "mem"); }
