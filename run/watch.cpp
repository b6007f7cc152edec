#include "run/watch.h"

#include "run/batch.h"
#include "run/cgroup.h"
#include "run/progress.h"
#include "run/settings.h"
#include "run/signals.h"
#include "run/tree.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

double monotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

namespace {

// The children's accumulated CPU times at the end of the previous run.
double prevCpu = 0.0;
double prevSys = 0.0;

double seconds(const struct timeval& tv) { return tv.tv_sec + tv.tv_usec / 1000000.0; }

// The first process, once reaped.
struct First {
  pid_t pid;
  bool reaped = false;
  int status = 0;
  struct rusage usage = {};
};

// Kills and reaps the whole tree, the first process with it; keeps the
// largest peak of the others.
void killEverything(First& first, long& peak) {
  if (!first.reaped) kill(first.pid, SIGKILL);
  for (;;) {
    int status;
    struct rusage usage;
    pid_t pid = wait4(first.reaped ? -1 : first.pid, &status, 0, &usage);
    if (pid < 0 && errno == EINTR) continue;
    if (pid == first.pid) {
      first.reaped = true;
      first.status = status;
      first.usage = usage;
    }
    break;
  }
  peak = std::max(peak, killAndReapTree());
}

// How long to wait before the next look at the tree: a tenth of a second,
// less when the CPU time left would be used up sooner at the rate seen.
double nextSampleSeconds(double cpuLeft, double rate) {
  double seconds = 0.1;
  if (rate > 0) seconds = std::min(seconds, cpuLeft / rate + 0.001);
  return std::max(seconds, 0.005);
}

}  // namespace

RunResult watchRun(pid_t pid, double wallStart) {
  RunResult result;
  First first;
  first.pid = pid;
  long peak = 0;
  const bool cpuLimited = !unlimited(settings.cpuLimit);
  const bool wallLimited = settings.wallGiven && !unlimited(settings.wallLimit);
  const double cpuLimit = static_cast<double>(settings.cpuLimit);
  const double memLimit = static_cast<double>(settings.memLimit) * 1024 * 1024;

  // The wait is interrupted by a timer to look at the run: a tenth of a
  // second while something is to be sampled, else once a second for the
  // progress line and for a signal that came just before the wait began. A
  // run that ends before the first tick pays two timer calls, nothing more.
  const bool sampling = cpuLimited || settings.applyMem;
  double lastDraw = wallStart, lastSample = wallStart, lastCpu = 0, rate = 0, recentRate = 0, overLimitSince = -1;
  double tick = -1;
  auto nextTick = [&](double sampleSeconds) {
    double seconds = sampling ? sampleSeconds : 1.0;
    if (wallLimited) {
      double left = static_cast<double>(settings.wallLimit) - (monotonicSeconds() - wallStart);
      seconds = std::min(seconds, std::max(left, 0.001));
    }
    if (seconds != tick) armTicks(seconds);
    tick = seconds;
  };
  if (pid > 0) nextTick(0.1);
  while (pid > 0 && !first.reaped) {
    pid_t reaped = wait4(pid, &first.status, 0, &first.usage);
    if (reaped == pid) {
      first.reaped = true;
      break;
    }
    if (reaped < 0 && errno != EINTR) break;
    if (int signal = pendingInterrupt()) {
      stopTicks();
      killEverything(first, peak);
      stopByInterrupt(signal);
    }
    double now = monotonicSeconds();
    if (wallLimited && now - wallStart >= static_cast<double>(settings.wallLimit)) {
      result.killed = Kill::wall;
      break;
    }
    double sampleSeconds = 0.1;
    if (sampling) {
      // A cgroup counts the CPU time of every process of the run, dead ones
      // included, and holds the memory limit itself; otherwise /proc tells.
      TreeSample sample;
      if (haveCgroups()) {
        sample.cpuSeconds = runCpuSeconds(prevCpu + prevSys);
        if (sample.cpuSeconds >= cpuLimit) sample.processes = runProcessCount();
      } else {
        sample = sampleTree();
      }
      // The rate at which the tree uses CPU now, over at least 20 ms.
      if (now - lastSample >= 0.02) {
        recentRate = (sample.cpuSeconds - lastCpu) / (now - lastSample);
        rate = std::max(rate, recentRate);
        lastSample = now;
        lastCpu = sample.cpuSeconds;
      }
      // One process alone is held exactly by its own RLIMIT_CPU, and so is
      // one busy process under a wrapper, which then reports the kill as it
      // sees it. So the tree is killed at the limit when it goes on using
      // more than one CPU's worth (more than one process is busy); when it
      // merely stays over the limit, only past a grace (0.15 s of CPU or
      // half a second) that lets a wrapper end on its own once the kernel
      // has killed its solver, and that a lone process never reaches before
      // its own limit stops it.
      // A process left alone after it waited for its children carries their
      // time, which its own limit does not count: the grace holds it too.
      if (cpuLimited && sample.cpuSeconds >= cpuLimit && overLimitSince < 0) overLimitSince = now;
      if (cpuLimited && sample.cpuSeconds >= cpuLimit &&
          ((sample.processes > 1 && recentRate >= 1.5) || sample.cpuSeconds >= cpuLimit + 0.15 ||
           now - overLimitSince >= 0.5)) {
        result.killed = Kill::cpu;
        break;
      }
      // Where a cgroup holds the memory limit, the kernel kills one process
      // of the run; the rest of the run goes with it.
      if (settings.applyMem && haveCgroups() && runHitMemoryLimit()) {
        result.killed = Kill::mem;
        break;
      }
      if (settings.applyMem && !haveCgroups() && static_cast<double>(sample.residentBytes) > memLimit) {
        result.killed = Kill::mem;
        break;
      }
      sampleSeconds = nextSampleSeconds(cpuLimit - sample.cpuSeconds, rate);
    }
    if (now - lastDraw >= 1) {
      progressDraw();
      lastDraw = now;
    }
    nextTick(sampleSeconds);
  }
  if (tick > 0) stopTicks();
  if (result.killed != Kill::none) killEverything(first, peak);
  result.wall = monotonicSeconds() - wallStart;
  // Whatever the run left behind goes now, before the run is measured:
  // nothing of it outlives the run or writes to a capture after the row.
  peak = std::max(peak, killAndReapTree());

  if (haveCgroups() && settings.applyMem) {
    result.memoryEvent = runHitMemoryLimit();
    peak = std::max(peak, runPeakKiB());
  }
  result.waited = pid > 0 && first.reaped;
  result.status = result.waited ? first.status : 0;
  result.peakKiB = std::max(first.usage.ru_maxrss, peak);
  struct rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  double total = seconds(children.ru_utime), totalSys = seconds(children.ru_stime);
  result.cpu = total - prevCpu;
  result.sys = totalSys - prevSys;
  prevCpu = total;
  prevSys = totalSys;
  return result;
}
