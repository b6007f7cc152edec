#include "run/cgroup.h"

#include "resultdir/io.h"
#include "run/child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Group {
  std::string dir;     // empty: none
  std::string parent;  // the harness's own cgroup, where it goes back to
  bool v2 = false;
  bool harnessInside = false;
  int cloneFd = -1;  // the directory, where runs start inside it
  int procs = -1;
  int counter = -1;  // cpu.stat, cpuacct.usage; memory.events, memory.oom_control
  int peak = -1;     // memory.max_usage_in_bytes, memory.peak
};

Group cpuGroup, memoryGroup;
double cpuAtCreation = 0, harnessAtCreation = 0;

// A run started inside a cgroup (clone3) costs about 0.08 ms more than one
// that inherits the harness's cgroup: the kernel sets up the run's set of
// cgroups anew each time, since none of the cgroup's processes is left
// between runs. The harness moving in and out costs two RCU grace periods
// instead, about 16 ms, and more while other harnesses move too. So the
// runs of a short batch (the chunks of a campaign spread over many
// workers) start inside, and a long batch keeps the harness inside.
constexpr size_t startInsideUpTo = 128;
uint64_t oomAtStart = 0;

std::string readText(const std::string& path) {
  std::string text;
  readWholeFile(path, text);
  return text;
}

std::string readFd(int fd) {
  char text[4096];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

bool writeTo(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, text) == 0;
  return closeChecked(fd) == 0 && ok;
}

// The number after `key` in a "key value" line of `text`; 0 when missing.
uint64_t keyed(const std::string& text, const char* key) {
  std::istringstream lines(text);
  std::string name;
  uint64_t value;
  while (lines >> name >> value)
    if (name == key) return value;
  return 0;
}

// Where the hierarchy that holds `controller` (empty: the v2 one) is
// mounted, and the harness's own cgroup in it: the directory to make ours in.
std::string ownCgroupDir(const std::string& controller) {
  std::string mountPoint, mountRoot;
  std::istringstream mounts(readText("/proc/self/mountinfo"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::vector<std::string> before;
    std::string field;
    while (fields >> field && field != "-") before.push_back(field);
    std::string type, source, options;
    fields >> type >> source >> options;
    if (before.size() < 5) continue;
    bool match = controller.empty()
                     ? type == "cgroup2"
                     : type == "cgroup" && ("," + options + ",").find("," + controller + ",") != std::string::npos;
    if (match) {
      mountRoot = before[3];
      mountPoint = before[4];
      break;
    }
  }
  if (mountPoint.empty()) return "";
  std::istringstream groups(readText("/proc/self/cgroup"));
  for (std::string line; std::getline(groups, line);) {
    size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string names = line.substr(first + 1, second - first - 1);
    bool match = controller.empty() ? line.compare(0, first, "0") == 0 && names.empty()
                                    : ("," + names + ",").find("," + controller + ",") != std::string::npos;
    if (!match) continue;
    std::string path = line.substr(second + 1);
    if (mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0) path.erase(0, mountRoot.size());
    return mountPoint + (path == "/" ? "" : path);
  }
  return "";
}

void closeGroup(Group& group) {
  for (int* fd : {&group.cloneFd, &group.procs, &group.counter, &group.peak})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  if (group.harnessInside) writeTo(group.parent + "/cgroup.procs", "0");
  if (!group.dir.empty()) rmdir(group.dir.c_str());
  group = Group();
}

// The harness's own CPU seconds, user plus system.
double harnessSeconds() {
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  return self.ru_utime.tv_sec + self.ru_stime.tv_sec + (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
}

// Removes the empty cgroups that harnesses killed outright left below
// `parent`: "vemlox.PID" where no process PID is alive.
void removeStaleGroups(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, "vemlox.", 7) != 0) continue;
    pid_t pid = static_cast<pid_t>(atol(entry->d_name + 7));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) rmdir((parent + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

// Makes "vemlox.PID" (or with `suffix`) below the harness's own cgroup of
// that hierarchy and opens `counter` (and `peak`) in it. With `stay`, every
// run is inside from its first instruction on: with `startInside` (v2) the
// runs are started there, else the harness stays inside; without `stay`
// each run joins.
bool makeGroup(Group& group, const std::string& controller, bool v2, const char* counter, const char* peak, bool stay,
               bool startInside = false) {
  std::string parent = ownCgroupDir(controller);
  if (parent.empty()) return false;
  removeStaleGroups(parent);
  group.parent = parent;
  group.dir = parent + "/vemlox." + std::to_string(getpid());
  group.v2 = v2;
  if (mkdir(group.dir.c_str(), 0755) != 0) {
    group.dir.clear();
    return false;
  }
  group.procs = open((group.dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  group.counter = open((group.dir + "/" + counter).c_str(), O_RDONLY | O_CLOEXEC);
  if (peak) group.peak = open((group.dir + "/" + peak).c_str(), O_RDWR | O_CLOEXEC);
  if (group.procs < 0 || group.counter < 0) {
    closeGroup(group);
    return false;
  }
  // The harness never moves where the runs can start inside.
  if (stay && startInside) {
    group.cloneFd = open(group.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (group.cloneFd >= 0 && canStartInside(group.cloneFd)) return true;
    close(group.cloneFd);
    group.cloneFd = -1;
  }
  // Only where the harness may move processes into it is it of use.
  if (writeAll(group.procs, "0") != 0) {
    closeGroup(group);
    return false;
  }
  group.harnessInside = true;
  if (!stay) {
    writeTo(parent + "/cgroup.procs", "0");
    group.harnessInside = false;
  }
  return true;
}

double cpuSeconds() {
  std::string text = readFd(cpuGroup.counter);
  if (cpuGroup.v2) return static_cast<double>(keyed(text, "usage_usec")) / 1e6;
  return static_cast<double>(strtoull(text.c_str(), nullptr, 10)) / 1e9;
}

uint64_t oomKills() { return memoryGroup.counter < 0 ? 0 : keyed(readFd(memoryGroup.counter), "oom_kill"); }

}  // namespace

bool makeBatchCgroups(bool limitMemory, uint64_t memoryLimitBytes, size_t runs) {
  std::string limit = std::to_string(memoryLimitBytes);
  // With a memory limit in v2, the runs join a cgroup of their own, which
  // counts their CPU time too; v2 gives the memory controller to a new
  // cgroup only where the harness's own cgroup hands it down.
  if (limitMemory && makeGroup(cpuGroup, "", true, "cpu.stat", nullptr, false)) {
    if (readText(cpuGroup.dir + "/cgroup.controllers").find("memory") != std::string::npos &&
        writeTo(cpuGroup.dir + "/memory.max", limit)) {
      writeTo(cpuGroup.dir + "/memory.swap.max", "0");
      // The kernel's OOM killer then takes the whole run, not one process.
      writeTo(cpuGroup.dir + "/memory.oom.group", "1");
      memoryGroup.v2 = true;  // the same cgroup: joined through the CPU one
      memoryGroup.counter = open((cpuGroup.dir + "/memory.events").c_str(), O_RDONLY | O_CLOEXEC);
      memoryGroup.peak = open((cpuGroup.dir + "/memory.peak").c_str(), O_RDWR | O_CLOEXEC);
      cpuAtCreation = cpuSeconds();
      return true;
    }
    closeGroup(cpuGroup);
  }
  // Otherwise the harness stays in the CPU cgroup, and its own CPU time is
  // taken off what the cgroup counts.
  if (!makeGroup(cpuGroup, "", true, "cpu.stat", nullptr, true, runs <= startInsideUpTo) &&
      !makeGroup(cpuGroup, "cpuacct", false, "cpuacct.usage", nullptr, true))
    return false;
  cpuAtCreation = cpuSeconds();
  harnessAtCreation = harnessSeconds();
  if (!limitMemory) return true;
  if (makeGroup(memoryGroup, "memory", false, "memory.oom_control", "memory.max_usage_in_bytes", false) &&
      writeTo(memoryGroup.dir + "/memory.limit_in_bytes", limit)) {
    writeTo(memoryGroup.dir + "/memory.memsw.limit_in_bytes", limit);  // where swap is accounted
    // v1 would kill one process and let the rest of the run go on: instead a
    // run at its limit waits, under_oom tells, and the watch kills it whole.
    writeTo(memoryGroup.dir + "/memory.oom_control", "1");
    return true;
  }
  removeBatchCgroups();
  return false;
}

bool haveCgroups() { return cpuGroup.counter >= 0; }

std::string cgroupDescription() {
  std::string text = "cgroup " + cpuGroup.dir;
  if (!memoryGroup.dir.empty()) text += " and " + memoryGroup.dir;
  return text;
}

int cpuJoinFd() { return cpuGroup.harnessInside || cpuGroup.cloneFd >= 0 ? -1 : cpuGroup.procs; }
int cpuCloneFd() { return cpuGroup.cloneFd; }
int memoryJoinFd() { return memoryGroup.procs; }

void startRunCounters() {
  oomAtStart = oomKills();
  // v1 restarts the peak on a write of 0; a v2 memory.peak restarts for the
  // descriptor written to, on kernels that know that.
  if (memoryGroup.peak >= 0 && pwrite(memoryGroup.peak, "0", 1, 0) < 0) {
  }
}

double runCpuSeconds(double earlierRuns) {
  double harness = cpuGroup.harnessInside ? harnessSeconds() - harnessAtCreation : 0;
  return cpuSeconds() - cpuAtCreation - earlierRuns - harness;
}

size_t runProcessCount() {
  std::string text = readText(cpuGroup.dir + "/cgroup.procs");
  size_t count = 0;
  for (char c : text) count += c == '\n';
  return cpuGroup.harnessInside && count > 0 ? count - 1 : count;
}

long runPeakKiB() {
  if (memoryGroup.peak < 0) return 0;
  return static_cast<long>(strtoull(readFd(memoryGroup.peak).c_str(), nullptr, 10) / 1024);
}

bool runHitMemoryLimit() {
  if (memoryGroup.counter < 0) return false;
  std::string text = readFd(memoryGroup.counter);
  return keyed(text, "oom_kill") > oomAtStart || keyed(text, "under_oom") > 0;
}

void removeBatchCgroups() {
  closeGroup(memoryGroup);
  closeGroup(cpuGroup);
}
