#include "run/tree.h"

#include <algorithm>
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
pid_t passedOver = -1;
int passedOverStatus = -1;  // its wait status, once a kill of the tree reaped it
}

void passOverInTree(pid_t helper) {
  passedOver = helper;
  passedOverStatus = -1;
}

int passedOverEnd() { return passedOverStatus; }

std::string procUnreadable() {
  int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot read '/proc/self/stat': ") + strerror(errno);
  close(fd);
  return "";
}

namespace {

struct Process {
  pid_t pid;
  pid_t parent;
  pid_t group;
  unsigned long long utime, stime;    // its own, in clock ticks
  unsigned long long cutime, cstime;  // of the children it waited for
  unsigned long long start;           // since boot, in clock ticks: with the pid, which process
  long residentPages;
  long threads;
};

// Reads a small file of /proc into `text`; false when it cannot be read
// (the process ended meanwhile, say).
bool readSmall(const char* path, char* text, size_t size, size_t& length) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, size - 1);
  close(fd);
  if (n < 0) return false;
  length = static_cast<size_t>(n);
  text[length] = '\0';
  return true;
}

// The fields of /proc/PID/stat after the command name, which may itself
// hold spaces and parentheses: everything after its last ')'.
bool readProcess(const char* pid, Process& process) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  size_t length;
  if (!readSmall(path, text, sizeof text, length) || length == 0) return false;
  const char* rest = strrchr(text, ')');
  if (!rest) return false;
  char state;
  int parent, group;
  unsigned long long utime, stime, cutime, cstime, start;
  long threads, rss;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice threads itrealvalue starttime
  // vsize rss
  if (sscanf(rest + 1, " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu %*d %*d %ld %*d %llu %*u %ld",
             &state, &parent, &group, &utime, &stime, &cutime, &cstime, &threads, &start, &rss) != 10)
    return false;
  process.pid = static_cast<pid_t>(atoi(pid));
  process.parent = parent;
  process.group = group;
  process.utime = utime;
  process.stime = stime;
  process.cutime = cutime;
  process.cstime = cstime;
  process.start = start;
  process.residentPages = rss;
  process.threads = threads;
  return true;
}

// Appends the pids that a children file lists.
void appendChildren(const char* path, std::vector<pid_t>& pids) {
  char text[4096];
  size_t length;
  if (!readSmall(path, text, sizeof text, length)) return;
  for (char* at = text; *at;) {
    char* end;
    long pid = strtol(at, &end, 10);
    if (end == at) break;
    if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
    at = end;
  }
}

// The children of `pid`: those of each of its threads.
void childrenOf(pid_t pid, long threads, std::vector<pid_t>& pids) {
  char path[320];
  if (threads <= 1) {
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, pid);
    appendChildren(path, pids);
    return;
  }
  snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR* tasks = opendir(path);
  if (!tasks) return;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    snprintf(path, sizeof path, "/proc/%d/task/%s/children", pid, entry->d_name);
    appendChildren(path, pids);
  }
  closedir(tasks);
}

bool childrenFilesExist() {
  static const bool exist = [] {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", getpid(), getpid());
    return access(path, R_OK) == 0;
  }();
  return exist;
}

// Every live descendant of the harness, read from all of /proc.
void scanAllOfProc(std::vector<Process>& found) {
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
  std::vector<pid_t> open = {getpid()};
  while (!open.empty()) {
    pid_t parent = open.back();
    open.pop_back();
    auto range = children.equal_range(parent);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second->pid == passedOver) continue;
      found.push_back(*it->second);
      open.push_back(it->second->pid);
    }
  }
}

// Every live descendant of the harness. The vectors keep their capacity
// from one look to the next.
const std::vector<Process>& descendants() {
  static std::vector<Process> found;
  static std::vector<pid_t> open;
  found.clear();
  if (!childrenFilesExist()) {
    scanAllOfProc(found);
    return found;
  }
  open.clear();
  childrenOf(getpid(), 1, open);
  while (!open.empty()) {
    pid_t pid = open.back();
    open.pop_back();
    if (pid == passedOver) continue;  // it starts the tools as the harness's children
    char name[16];
    snprintf(name, sizeof name, "%d", pid);
    Process process;
    if (!readProcess(name, process)) continue;  // ended meanwhile
    found.push_back(process);
    childrenOf(pid, process.threads, open);
  }
  return found;
}

// The peak resident set of a live process (VmHWM), in bytes; 0 unknown.
uint64_t peakResident(pid_t pid) {
  char path[64], text[4096];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  size_t length;
  if (!readSmall(path, text, sizeof text, length)) return 0;
  const char* line = strstr(text, "\nVmHWM:");
  return line ? strtoull(line + 7, nullptr, 10) * 1024 : 0;
}

}  // namespace

namespace {

// A process as the last look saw it.
struct Seen {
  pid_t parent;
  unsigned long long start, utime, stime, cutime, cstime;
  pid_t ancestor = 0;  // for one counted lost: the live ancestor it was counted under
};

// What the looks of this run remember: the processes of the last look, the
// ticks lost to vanished unwaited processes, and those that the last look
// counted lost (a process that a walk of the tree missed, as it was
// reparented meanwhile, comes back on the next look and is counted once).
struct TreeMemory {
  std::unordered_map<pid_t, Seen> seen, next;
  std::unordered_map<pid_t, const Process*> alive;
  std::unordered_map<pid_t, Seen> lostLast, lostNow;
  std::unordered_map<pid_t, std::pair<unsigned long long, unsigned long long>> vanishedUnder;
  unsigned long long lostUser = 0, lostSystem = 0;
};
// Static: the tree is the harness's own descendants, one per process, and
// each look is told against the last (the maps keep their buckets).
TreeMemory memory;

// Whether `pid` of the last look is the same process that `now` is.
bool same(const Seen& before, const Process& now) { return before.start == now.start; }

// Counts what the processes of the last look that are gone now left to no
// one: for each live ancestor, its vanished descendants' last times beyond
// the growth of its children's times.
void countVanished(const std::vector<Process>& found) {
  TreeMemory& m = memory;
  m.alive.clear();
  for (const Process& process : found) m.alive[process.pid] = &process;
  // One that the last look counted lost and that is here again was missed.
  for (const auto& [pid, lost] : m.lostLast) {
    auto it = m.alive.find(pid);
    if (it == m.alive.end() || !same(lost, *it->second)) continue;
    m.lostUser -= std::min(m.lostUser, lost.utime + lost.cutime);
    m.lostSystem -= std::min(m.lostSystem, lost.stime + lost.cstime);
  }
  m.lostNow.clear();
  m.vanishedUnder.clear();
  for (const auto& [pid, before] : m.seen) {
    auto it = m.alive.find(pid);
    if (it != m.alive.end() && same(before, *it->second)) continue;
    // The nearest ancestor that is alive and was seen; the harness waits
    // for its own children itself.
    pid_t ancestor = before.parent;
    for (size_t depth = 0; depth < m.seen.size(); depth++) {
      auto up = m.seen.find(ancestor);
      if (up == m.seen.end()) {
        ancestor = 0;
        break;
      }
      auto now = m.alive.find(ancestor);
      if (now != m.alive.end() && same(up->second, *now->second)) break;
      ancestor = up->second.parent;
    }
    if (ancestor <= 0 || m.alive.find(ancestor) == m.alive.end()) continue;
    auto& sum = m.vanishedUnder[ancestor];
    sum.first += before.utime + before.cutime;
    sum.second += before.stime + before.cstime;
    m.lostNow[pid] = before;
    m.lostNow[pid].ancestor = ancestor;
  }
  for (const auto& [ancestor, sum] : m.vanishedUnder) {
    const Seen& before = m.seen[ancestor];
    const Process& now = *m.alive[ancestor];
    unsigned long long grewUser = now.cutime > before.cutime ? now.cutime - before.cutime : 0;
    unsigned long long grewSystem = now.cstime > before.cstime ? now.cstime - before.cstime : 0;
    if (sum.first > grewUser) m.lostUser += sum.first - grewUser;
    if (sum.second > grewSystem) m.lostSystem += sum.second - grewSystem;
    // All waited for: none of them is lost.
    if (sum.first <= grewUser && sum.second <= grewSystem)
      for (auto it = m.lostNow.begin(); it != m.lostNow.end();)
        it = it->second.ancestor == ancestor ? m.lostNow.erase(it) : std::next(it);
  }
  std::swap(m.lostLast, m.lostNow);
  m.next.clear();
  for (const Process& p : found) m.next[p.pid] = Seen{p.parent, p.start, p.utime, p.stime, p.cutime, p.cstime};
  std::swap(m.seen, m.next);
}

}  // namespace

uint64_t proportionalBytes() {
  uint64_t sum = 0;
  char path[64], text[4096];
  for (const auto& entry : memory.seen) {
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", entry.first);
    size_t length;
    if (!readSmall(path, text, sizeof text, length)) continue;  // ended meanwhile
    const char* line = strstr(text, "\nPss:");
    if (line) sum += strtoull(line + 5, nullptr, 10) * 1024;
  }
  return sum;
}

bool killBusiest() {
  unsigned long long most = 0;
  for (const auto& entry : memory.seen) most = std::max(most, entry.second.utime + entry.second.stime);
  if (most == 0) return false;
  for (const auto& entry : memory.seen)
    if ((entry.second.utime + entry.second.stime) * 2 >= most) kill(entry.first, SIGKILL);
  return true;
}

void startTreeRun() {
  memory.seen.clear();
  memory.lostLast.clear();
  memory.lostUser = memory.lostSystem = 0;
}

TreeSample sampleTree(bool peaks, const std::function<bool(pid_t)>& memoryOf) {
  static const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
  static const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  TreeSample sample;
  const std::vector<Process>& found = descendants();
  countVanished(found);
  unsigned long long user = memory.lostUser, system = memory.lostSystem;
  for (const Process& process : found) {
    sample.processes++;
    user += process.utime + process.cutime;
    system += process.stime + process.cstime;
    if (memoryOf && !memoryOf(process.pid)) continue;
    if (process.residentPages > 0) sample.residentBytes += static_cast<uint64_t>(process.residentPages) * pageSize;
    if (peaks) sample.largestPeakBytes = std::max(sample.largestPeakBytes, peakResident(process.pid));
  }
  sample.userSeconds = static_cast<double>(user) / ticksPerSecond;
  sample.systemSeconds = static_cast<double>(system) / ticksPerSecond;
  sample.cpuSeconds = sample.userSeconds + sample.systemSeconds;
  sample.lostUser = static_cast<double>(memory.lostUser) / ticksPerSecond;
  sample.lostSystem = static_cast<double>(memory.lostSystem) / ticksPerSecond;
  return sample;
}

long killAndReapTree(pid_t group) {
  long peak = 0;
  for (;;) {
    int status;
    struct rusage usage;
    pid_t pid;
    while ((pid = wait4(-1, &status, WNOHANG, &usage)) > 0) {
      if (pid == passedOver) {  // it died: no peak of the run
        passedOver = -1;
        passedOverStatus = status;
      }
      else peak = std::max(peak, usage.ru_maxrss);
    }
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return peak;  // ECHILD: nothing of the run is left
    // Some are alive (or just dying): kill whatever is there now. A process
    // forked meanwhile comes back to us and is found on the next round.
    // The run's process group takes one signal, but only while a process
    // of the run holds it: a group that emptied may be someone else's now.
    // Where /proc tells nothing, the group is all there is to go by.
    const std::vector<Process>& left = descendants();
    // Only the launcher is left (and no process of the run's group).
    if (left.empty() && passedOver > 0 && (group <= 0 || kill(-group, 0) != 0)) return peak;
    if (group > 0 &&
        (left.empty() || std::any_of(left.begin(), left.end(), [&](const Process& p) { return p.group == group; })))
      kill(-group, SIGKILL);
    for (const Process& process : left) kill(process.pid, SIGKILL);
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}
