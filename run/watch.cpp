#include "run/watch.h"

#include "resultdir/clock.h"
#include "run/launch.h"
#include "run/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The children's accumulated CPU times at the end of the previous run: a
// run's own are the growth. Static as the total is: RUSAGE_CHILDREN counts
// for the whole process.
double prevCpu = 0.0;
double prevSys = 0.0;

double seconds(const struct timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1000000.0; }

// The CPU time that the kernel counts against RLIMIT_CPU of the process
// `pid`, which has ended but is not reaped: its clock of the profiling kind
// (user plus system time as the ticks counted it); negative when unknown.
double limitClockOf(pid_t pid) {
  return clockSeconds(static_cast<clockid_t>((~static_cast<unsigned>(pid) << 3) | 0));
}

// Reaps the first process, which has ended.
void reapFirst(Watch& w) {
  while (!w.reaped) {
    pid_t pid = wait4(w.pid, &w.status, 0, &w.usage);
    if (pid == w.pid) w.reaped = true;
    else if (pid < 0 && errno != EINTR) return;
  }
}

// Arms the timer for the next look: `sampleSeconds` while something is to
// be sampled, else once a second for the caller's work and for a signal
// that came just before the wait began; never past the wall-clock limit.
void armNext(Watch& w, double sampleSeconds) {
  double seconds = w.sampling ? sampleSeconds : 1.0;
  if (w.limits.wallSeconds >= 0) {
    double left = w.limits.wallSeconds - (monotonicSeconds() - w.wallStart);
    seconds = std::min(seconds, std::max(left, 0.001));
  }
  if (seconds != w.tick) armTicks(seconds);
  w.tick = seconds;
}

}  // namespace

Watch::Watch(pid_t first, double launched, const RunLimits& runLimits, Backend& measuring)
    : pid(first),
      wallStart(launched),
      limits(runLimits),
      backend(measuring),
      sampling(runLimits.cpuSeconds >= 0 || runLimits.memoryBytes >= 0) {
  // A run that ends before the first tick pays two timer calls, nothing more.
  if (pid > 0) armNext(*this, 0.1);
  else over = true;
}

bool watchStep(Watch& w) {
  if (w.over) return false;
  // The first process's end is seen without reaping it, so that the CPU
  // time its limit was enforced on can still be read.
  siginfo_t info = {};
  int waited = waitid(P_PID, static_cast<id_t>(w.pid), &info, WEXITED | WNOWAIT);
  if (waited == 0 && info.si_pid == w.pid) {
    bool killed = (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) &&
                  (info.si_status == SIGKILL || info.si_status == SIGXCPU);
    if (killed) {
      w.limitClock = limitClockOf(w.pid);
      struct rlimit limit;
      if (prlimit(w.pid, RLIMIT_CPU, nullptr, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        w.kernelLimit = static_cast<double>(limit.rlim_cur);
    }
    reapFirst(w);
    w.over = true;
    return false;
  }
  if (waited != 0 && errno != EINTR) {  // no such child: nothing to wait for
    w.over = true;
    return false;
  }
  if (int signal = pendingInterrupt()) {
    w.interrupt = signal;
    w.over = true;
    return false;
  }
  Look look;
  look.at = monotonicSeconds() - w.wallStart;
  if (w.sampling) {
    Sample sample = w.backend.sample(w.limits.memoryBytes >= 0);
    look.cpuSeconds = sample.cpuSeconds;
    look.processes = sample.processes;
    look.memoryBytes = static_cast<double>(sample.memoryBytes);
    look.memoryEvent = sample.memoryEvent;
  }
  // At the CPU limit the processes that were busy are killed, as the
  // kernel's own limit kills the process that reached it, and the rest of
  // the tree (a wrapper that reports its solver's end, say) gets half a
  // second, or 0.15 s of CPU, to end on its own before it goes too; a kill
  // at another limit takes the tree at once.
  Kill kill = killNow(w.limits, look, w.rule);
  if (kill == Kill::cpu && w.killed == Kill::none) {
    w.killed = Kill::cpu;
    w.stoppedAt = look.at;
    w.stoppedCpu = look.cpuSeconds;
    w.stopping = w.backend.killBusy();
  } else if (kill == Kill::cpu && w.stopping) {
    w.stopping = look.at - w.stoppedAt < 0.5 && look.cpuSeconds < w.stoppedCpu + 0.15;
    if (w.stopping) w.backend.killBusy();  // one that the rest started again
  } else if (kill != Kill::none) {
    if (w.killed == Kill::none) w.killed = kill;
    w.stopping = false;
  }
  if (w.killed != Kill::none && !w.stopping) {
    w.over = true;
    return false;
  }
  armNext(w, nextLookSeconds(w.limits, look, w.rule));
  return true;
}

RunResult endWatch(Watch& w) {
  if (w.tick > 0) stopTicks();
  RunResult result;
  result.killed = w.killed;
  result.interrupt = w.interrupt;
  if (w.pid > 0 && !w.reaped) {
    kill(w.pid, SIGKILL);
    reapFirst(w);
  }
  result.wall = monotonicSeconds() - w.wallStart;
  // The child that could not start the tool says why, now that it ended.
  if (w.reaped) settleLaunch(w.pid);
  // Whatever the run left behind goes now, before the run is measured:
  // nothing of it outlives the run or writes to a capture after the row.
  long peak = w.backend.killAll(w.pid > 0 ? w.pid : 0);
  result.waited = w.pid > 0 && w.reaped;
  result.status = result.waited ? w.status : 0;
  result.limitClock = w.limitClock;
  result.kernelLimit = w.kernelLimit;
  result.rssKiB = std::max(w.usage.ru_maxrss, peak);
  struct rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  double total = seconds(children.ru_utime), totalSys = seconds(children.ru_stime);
  result.cpu = total - prevCpu;
  result.sys = totalSys - prevSys;
  prevCpu = total;
  prevSys = totalSys;
  // Before endRun, which removes the run's cgroup.
  w.backend.runTimes(result.cpu, result.sys);
  result.memKiB = w.backend.endRun(result.rssKiB, result.memoryEvent);
  if (w.limits.memoryBytes < 0) result.memKiB = result.rssKiB;
  // A signal that ended the tool before the harness saw it cut the run too.
  if (!result.interrupt) result.interrupt = pendingInterrupt();
  return result;
}
