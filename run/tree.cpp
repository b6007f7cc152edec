#include "run/tree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

void becomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

namespace {

struct Process {
  pid_t pid;
  pid_t parent;
  unsigned long long ticks;  // utime + stime + cutime + cstime
  long residentPages;
};

// The fields of /proc/PID/stat after the command name, which may itself
// hold spaces and parentheses: everything after its last ')'.
bool readProcess(const char* pid, Process& process) {
  char path[300];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* rest = strrchr(text, ')');
  if (!rest) return false;
  char state;
  int parent;
  unsigned long long utime, stime, cutime, cstime;
  long rss;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice threads itrealvalue starttime
  // vsize rss
  if (sscanf(rest + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu %*d %*d %*d %*d %*u %*u %ld",
             &state, &parent, &utime, &stime, &cutime, &cstime, &rss) != 7)
    return false;
  process.pid = static_cast<pid_t>(atoi(pid));
  process.parent = parent;
  process.ticks = utime + stime + cutime + cstime;
  process.residentPages = rss;
  return true;
}

// Every live descendant of the harness.
std::vector<Process> descendants() {
  std::vector<Process> all;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      Process process;
      if (readProcess(entry->d_name, process)) all.push_back(process);
    }
    closedir(proc);
  }
  std::unordered_multimap<pid_t, const Process*> children;
  for (const Process& process : all) children.emplace(process.parent, &process);
  std::vector<Process> found;
  std::vector<pid_t> open = {getpid()};
  while (!open.empty()) {
    pid_t parent = open.back();
    open.pop_back();
    auto range = children.equal_range(parent);
    for (auto it = range.first; it != range.second; ++it) {
      found.push_back(*it->second);
      open.push_back(it->second->pid);
    }
  }
  return found;
}

}  // namespace

TreeSample sampleTree() {
  static const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  static const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  TreeSample sample;
  for (const Process& process : descendants()) {
    sample.processes++;
    sample.cpuSeconds += static_cast<double>(process.ticks) / ticksPerSecond;
    if (process.residentPages > 0) sample.residentBytes += static_cast<uint64_t>(process.residentPages) * pageSize;
  }
  return sample;
}

long killAndReapTree() {
  long peak = 0;
  for (;;) {
    int status;
    struct rusage usage;
    pid_t pid;
    while ((pid = wait4(-1, &status, WNOHANG, &usage)) > 0) peak = std::max(peak, usage.ru_maxrss);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return peak;  // ECHILD: nothing of the run is left
    // Some are alive (or just dying): kill whatever is there now. A process
    // forked meanwhile comes back to us and is found on the next round.
    for (const Process& process : descendants()) kill(process.pid, SIGKILL);
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}
