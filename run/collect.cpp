#include "run/collect.h"

#include "resultdir/csv.h"
#include "resultdir/dir.h"
#include "run/progress.h"
#include "run/settings.h"
#include "results/records.h"
#include "results/table.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

double monotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// ---------------------------------------------------------------------------
// Verbose echo of the captures.

namespace {

const char* const hashes = "########################################################\n";

// Copies a capture to standard output unchanged, in 256 KiB blocks through
// one static buffer; never the whole file in memory. When standard output
// is a file, the first block is cut short so that the others start at
// multiples of 256 KiB in it, where the page cache takes them whole: on a
// 1 GiB capture written after the banner lines, that measured 1.3 times as
// fast as sendfile, whose pieces land wherever the banners left the offset.
void echoFile(const ResultDir& dir, const std::string& name) {
  fflush(stdout);
  int in = openIn(dir, name.c_str(), O_RDONLY);
  if (in < 0) return;  // no capture: the banners frame nothing
  alignas(4096) static char block[256 * 1024];
  off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);  // -1 on a pipe or terminal
  size_t want = sizeof block - (at > 0 ? static_cast<size_t>(at) % sizeof block : 0);
  ssize_t n;
  while ((n = read(in, block, want)) > 0) {
    for (ssize_t done = 0, w; done < n; done += w) {
      w = write(STDOUT_FILENO, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) {
        w = 0;
      } else if (w <= 0) {
        close(in);
        return;  // standard output is gone: the echo is no result to keep
      }
    }
    want = sizeof block;
  }
  close(in);
}

void echoCaptures(const ResultDir& dir, const RunFiles& run) {
  printf("%s########################## STDOUT ######################\n%s", hashes, hashes);
  echoFile(dir, run.stdoutName);
  printf("%s########################## STDERR ######################\n%s", hashes, hashes);
  echoFile(dir, run.stderrName);
  fputs(hashes, stdout);
}

// ---------------------------------------------------------------------------
// Measurement.

// The children's accumulated CPU times at the end of the previous collection.
double prevCpu = 0.0;
double prevSys = 0.0;

double seconds(const struct timeval& tv) { return tv.tv_sec + tv.tv_usec / 1000000.0; }

// Whether the CPU limit stopped the run. The kernel enforces the limit on
// user plus system time sampled at clock ticks, while getrusage reports the
// precise time: a run killed at the limit may show a little less than it, so
// a kill by the limit's signals, directly or as a shell reports a killed
// child (128 + signal), counts from 90% of the limit on.
bool stoppedByLimit(int status, double used) {
  double limit = static_cast<double>(settings.cpuLimit);
  if (used >= limit) return true;
  bool killed = false;
  if (WIFSIGNALED(status)) {
    killed = WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGXCPU;
  } else if (WIFEXITED(status)) {
    killed = WEXITSTATUS(status) == 128 + SIGKILL || WEXITSTATUS(status) == 128 + SIGXCPU;
  }
  return killed && used >= 0.9 * limit;
}

std::string format(const char* pattern, double value) {
  char text[256];
  snprintf(text, sizeof text, pattern, value);
  return text;
}

// Waits for the child; while the progress line is shown, wakes up once a
// second to redraw it.
pid_t waitForChild(pid_t pid, int* status, struct rusage* usage) {
  if (pid > 0) progressWait(pid);
  return wait4(pid, status, 0, usage);
}

// Adds the records of one capture; a capture that cannot be opened adds none.
void mergeCapture(const ResultDir& dir, const std::string& name, StatMap& stats) {
  static const StatNames wanted(settings.labels.begin(), settings.labels.end());
  int fd = openIn(dir, name.c_str(), O_RDONLY);
  mergeStatRecords(fd, wanted, stats);
  if (fd >= 0) close(fd);
}

}  // namespace

std::string collectRun(BatchFiles& files, const RunFiles& run, pid_t pid, double wallStart) {
  StatMap stats;
  int status = 0;
  if (settings.verbose) printf("waiting for child %d\n", pid);
  struct rusage own = {};
  bool waited = waitForChild(pid, &status, &own) != -1;
  double wall = monotonicSeconds() - wallStart;
  if (!waited) status = 0;
  stats["Status"] = waited ? std::to_string(status) : "-1";
  if (settings.verbose) {
    printf("child %d exited with status %d\n", pid, status);
    echoCaptures(files.dir, run);
  }

  struct rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  double total = seconds(children.ru_utime), totalSys = seconds(children.ru_stime);
  double used = total - prevCpu, usedSys = totalSys - prevSys;
  if (settings.verbose) printf("cpu usage = %.3lf sec\n", used);
  prevCpu = total;
  prevSys = totalSys;
  bool timedOut = stoppedByLimit(status, used + usedSys);

  // A full file system may have cut the captures short, and with them the
  // records: such a run gets no row rather than a wrong one.
  if (noSpaceLeft(files.dir))
    return "no space left on the file system of result directory '" + files.dir.path + "': the captures of " +
           run.label + " may be cut short, so it gets no row";

  stats["File"] = run.label;
  stats["Cpu"] = format("%.3lf", used);
  stats["Sys"] = format("%.3lf", usedSys);
  stats["Wall"] = format("%.3lf", wall);
  // The peak of this child and its waited-for descendants; the peak over
  // all children would never go down from one run to the next.
  if (waited) stats["Mem"] = format("%.1lf", own.ru_maxrss / 1024.0);

  mergeCapture(files.dir, run.stdoutName, stats);
  mergeCapture(files.dir, run.stderrName, stats);
  progressFinished(timedOut);

  std::string error;
  if (timedOut) {
    static std::string entry;
    entry.clear();
    appendListEntry(entry, run.label);
    error = appendWhole(files.dir, files.timeouts, entry);
  }
  // The row goes out in one write; the buffer keeps its capacity between runs.
  static std::string row;
  tableRow(stats, row);
  if (error.empty()) error = appendWhole(files.dir, files.table, row);
  // Everything was written through the handle; a directory moved away or
  // swapped under the path stops the batch before the next run.
  if (error.empty()) error = checkInPlace(files.dir);
  return error;
}
