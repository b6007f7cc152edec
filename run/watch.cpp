#include "run/watch.h"

#include "run/progress.h"
#include "run/settings.h"
#include "run/signals.h"
#include "run/tree.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
#else
  return -1;  // older kernels: the wait blocks, nothing is watched meanwhile
#endif
}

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

// How long to sleep before the next look at the tree: a tenth of a second,
// less when the CPU time left would be used up sooner at the rate seen.
int nextSampleMs(double cpuLeft, double rate) {
  int ms = 100;
  if (rate > 0) ms = std::min(ms, static_cast<int>(cpuLeft / rate * 1000) + 1);
  return std::max(ms, 5);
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

  int fd = openPidfd(pid);
  if (fd >= 0) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {interruptFd(), POLLIN, 0}};
    nfds_t count = interruptFd() >= 0 ? 2 : 1;
    double lastDraw = wallStart, lastSample = wallStart, lastCpu = 0, rate = 0;
    int sampleMs = 100;
    for (;;) {
      // Nothing to sample: the first look comes after a tenth of a second,
      // so a run that ends before pays nothing for it.
      int timeout = -1;
      if (cpuLimited || settings.applyMem) timeout = sampleMs;
      if (progressShown()) timeout = timeout < 0 ? 1000 : std::min(timeout, 1000);
      double now = monotonicSeconds();
      if (wallLimited) {
        double left = static_cast<double>(settings.wallLimit) - (now - wallStart);
        int ms = left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
      int ready = poll(fds, count, timeout);
      if (ready > 0 && (fds[0].revents & POLLIN)) break;
      if (int signal = pendingInterrupt()) {
        killEverything(first, peak);
        progressEnd();
        endByInterrupt(signal);
      }
      now = monotonicSeconds();
      if (wallLimited && now - wallStart >= static_cast<double>(settings.wallLimit)) {
        result.killed = Kill::wall;
        break;
      }
      if (cpuLimited || settings.applyMem) {
        TreeSample sample = sampleTree();
        // One process alone is held exactly by its own RLIMIT_CPU.
        if (cpuLimited && sample.processes > 1 && sample.cpuSeconds >= cpuLimit) {
          result.killed = Kill::cpu;
          break;
        }
        if (settings.applyMem && static_cast<double>(sample.residentBytes) > memLimit) {
          result.killed = Kill::mem;
          break;
        }
        if (now > lastSample) rate = std::max(rate, (sample.cpuSeconds - lastCpu) / (now - lastSample));
        lastSample = now;
        lastCpu = sample.cpuSeconds;
        sampleMs = nextSampleMs(cpuLimit - sample.cpuSeconds, rate);
      }
      if (now - lastDraw >= 1) {
        progressDraw();
        lastDraw = now;
      }
    }
    close(fd);
  }
  if (result.killed != Kill::none) {
    killEverything(first, peak);
  } else if (pid > 0) {
    while (wait4(pid, &first.status, 0, &first.usage) < 0 && errno == EINTR) {}
    first.reaped = true;
  }
  result.wall = monotonicSeconds() - wallStart;
  // Whatever the run left behind goes now, before the run is measured:
  // nothing of it outlives the run or writes to a capture after the row.
  peak = std::max(peak, killAndReapTree());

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
