#include "run/cgroup.h"

#include "resultdir/io.h"
#include "resultdir/message.h"
#include "run/child.h"
#include "run/launch.h"
#include "run/rules.h"
#include "run/tree.h"

#include <algorithm>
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

// A run started inside a cgroup (clone3) costs a little more than one that
// inherits the harness's cgroup: the kernel sets up the run's set of
// cgroups anew each time, since none of the cgroup's processes is left
// between runs. The harness moving in and out costs two RCU grace periods
// instead, far more, and more while other harnesses move too. So the runs
// of a short batch (the chunks of a campaign spread over many workers)
// start inside (startInsideUpTo), and a long batch keeps the harness
// inside. The figures are in docs/performance.md.

namespace {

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

// The whole of a file that may be longer than a page (cgroup.procs).
void readAllFd(int fd, std::string& text) {
  text.clear();
  char block[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, block, sizeof block, at)) > 0; at += n) text.append(block, static_cast<size_t>(n));
}

// Writes `text` to the cgroup file `path`; returns the error.
std::string writeTo(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open '" + path + "': " + strerror(errno);
  int error = writeAll(fd, text);
  if (closeChecked(fd) != 0 && error == 0) error = errno;
  return error == 0 ? "" : "cannot write '" + path + "': " + strerror(error);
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

// User and system CPU seconds.
struct Times {
  double user = 0, sys = 0;
  double total() const { return user + sys; }
  Times since(const Times& before) const {
    return {std::max(0.0, user - before.user), std::max(0.0, sys - before.sys)};
  }
};

// The harness's own, and its launcher's, which sits where the harness does.
Times harnessTimes() {
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  double user, sys;
  launcherTimes(user, sys);
  return {self.ru_utime.tv_sec + self.ru_utime.tv_usec / 1e6 + user,
          self.ru_stime.tv_sec + self.ru_stime.tv_usec / 1e6 + sys};
}

// A v2 cpu.stat's, in seconds.
Times statTimes(const std::string& text) {
  return {static_cast<double>(keyed(text, "user_usec")) / 1e6, static_cast<double>(keyed(text, "system_usec")) / 1e6};
}

// Removes a batch's cgroup and the run cgroups below it.
void removeTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> below;
    while (dirent* entry = readdir(d))
      if (entry->d_type == DT_DIR && entry->d_name[0] != '.') below.push_back(dir + "/" + entry->d_name);
    closedir(d);
    for (const std::string& run : below) rmdir(run.c_str());
  }
  rmdir(dir.c_str());
}

// Removes the cgroups that harnesses killed outright left below `parent`:
// "vemlox.PID" where no process PID is alive.
void removeStaleGroups(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, "vemlox.", 7) != 0) continue;
    pid_t pid = static_cast<pid_t>(atol(entry->d_name + 7));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(parent + "/" + entry->d_name);
  }
  closedir(dir);
  for (const std::string& group : stale) removeTree(group);
}

// Whether a cgroup can be made below the harness's own in the hierarchy of
// `controller`; else why not.
std::string tryMaking(const std::string& controller, std::string* made = nullptr) {
  std::string parent = ownCgroupDir(controller);
  if (parent.empty())
    return controller.empty() ? "no cgroup v2 hierarchy is mounted" : "no cgroup v1 " + controller + " hierarchy is mounted";
  std::string dir = parent + "/vemlox." + std::to_string(getpid());
  if (mkdir(dir.c_str(), 0755) != 0) return "cannot make cgroup '" + dir + "': " + strerror(errno);
  int procs = open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  std::string why = procs < 0 ? "cannot open '" + dir + "/cgroup.procs': " + strerror(errno) : "";
  if (procs >= 0) close(procs);
  if (made && why.empty()) {
    *made = dir;
    return "";
  }
  rmdir(dir.c_str());
  return why;
}

// A cgroup of ours and its files.
struct Group {
  std::string dir;     // empty: none
  std::string parent;  // where the harness goes back to, when it sat inside
  bool harnessInside = false;
  int cloneFd = -1;  // the directory, where runs start inside it
  int procs = -1;    // cgroup.procs
  int counter = -1;  // cpu.stat, cpuacct.usage; memory.events, memory.oom_control
  int peak = -1;     // memory.peak, memory.max_usage_in_bytes
  int cpuStat = -1;  // a v2 run cgroup's own cpu.stat
  int user = -1, sys = -1;  // v1 cpuacct.usage_user and cpuacct.usage_sys
  int members = -1;         // cgroup.procs, for reading
  int usage = -1;           // memory.current, memory.usage_in_bytes
};

// Closes the group's files and removes it; a batch's group with the run
// cgroups that may be left below it (`below`).
void closeGroup(Group& group, bool below = true) {
  for (int* fd : {&group.cloneFd, &group.procs, &group.counter, &group.peak, &group.cpuStat, &group.user, &group.sys,
                  &group.members, &group.usage})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  // A harness that stays inside keeps the group from being removed.
  if (group.harnessInside)
    if (std::string why = writeTo(group.parent + "/cgroup.procs", "0"); !why.empty())
      printWarning(why + "; cgroup '" + group.dir + "' stays until a later vemlox removes it");
  if (!group.dir.empty()) below ? removeTree(group.dir) : static_cast<void>(rmdir(group.dir.c_str()));
  group = Group();
}

int openFile(const std::string& dir, const char* name, int flags) {
  return open((dir + "/" + name).c_str(), flags | O_CLOEXEC);
}

// Makes "vemlox.PID" below the harness's own cgroup of that hierarchy.
std::string makeGroup(Group& group, const std::string& controller) {
  std::string parent = ownCgroupDir(controller);
  if (parent.empty()) return "no cgroup hierarchy for '" + controller + "' is mounted";
  removeStaleGroups(parent);
  group.parent = parent;
  group.dir = parent + "/vemlox." + std::to_string(getpid());
  if (mkdir(group.dir.c_str(), 0755) != 0) {
    std::string why = "cannot make cgroup '" + group.dir + "': " + strerror(errno);
    group.dir.clear();
    return why;
  }
  group.procs = openFile(group.dir, "cgroup.procs", O_WRONLY);
  if (group.procs < 0) return "cannot open '" + group.dir + "/cgroup.procs': " + strerror(errno);
  return "";
}

class CgroupBackend : public Backend {
 public:
  CgroupBackend(const BackendWish& wish, const BackendChoice& choice) : wish_(wish), choice_(choice) {}
  ~CgroupBackend() override { release(); }

  std::string make();

  std::string startRun() override;
  Placement placement() const override;
  Sample sample(bool memory) override;
  bool killBusy() override { return killBusiest(); }
  long killAll(pid_t group) override { return killAndReapTree(group); }
  void runTimes(double& user, double& sys) override;
  long endRun(long largestProcessKiB, bool& memoryEvent) override;
  void release() override {
    closeGroup(run_);
    closeGroup(memory_);
    closeGroup(cpu_);
  }
  std::string description() const override {
    std::string text = "cgroup " + cpu_.dir;
    if (!memory_.dir.empty()) text += " and " + memory_.dir;
    return text;
  }
  bool isCgroup() const override { return true; }

 private:
  Times batchTimes() const;
  bool outsideTheRun(pid_t pid) const;
  Times runCgroupTimes() const;
  bool memoryStruck() const;

  BackendWish wish_;
  BackendChoice choice_;
  Group cpu_;     // the batch's CPU cgroup, in v2 also the parent of the runs' memory cgroups
  Group memory_;  // v1: the parent of the runs' memory cgroups
  Group run_;     // this run's memory cgroup
  size_t runs_ = 0;
  Times batchAtStart_, harnessAtStart_;  // when this run started
  TreeSample last_;                      // the tree at the last look
  std::string runTail_;                  // "/vemlox.PID/run.N": the run's memory cgroup in /proc/PID/cgroup
  std::string membersText_;
  std::vector<pid_t> members_;  // the run's memory cgroup's processes at the last look, sorted
  uint64_t memoryPeak_ = 0;     // the largest of the cgroup's and the escaped processes' memory together
};

std::string CgroupBackend::make() {
  const bool v2 = choice_.measure == Measure::cgroupV2;
  if (std::string why = makeGroup(cpu_, v2 ? "" : "cpuacct"); !why.empty()) return why;
  const char* counter = v2 ? "cpu.stat" : "cpuacct.usage";
  cpu_.counter = openFile(cpu_.dir, counter, O_RDONLY);
  if (cpu_.counter < 0) return "cannot open '" + cpu_.dir + "/" + counter + "': " + strerror(errno);
  if (!v2) {
    // Where the kernel splits the usage; else it all counts as user time.
    cpu_.user = openFile(cpu_.dir, "cpuacct.usage_user", O_RDONLY);
    cpu_.sys = openFile(cpu_.dir, "cpuacct.usage_sys", O_RDONLY);
  }
  if (choice_.memoryCgroup == Measure::cgroupV2) {
    // The runs' memory cgroups go below this one, which hands them the
    // memory controller and holds no process itself.
    if (std::string why = writeTo(cpu_.dir + "/cgroup.subtree_control", "+memory"); !why.empty()) return why;
  } else if (choice_.memoryCgroup == Measure::cgroupV1) {
    if (std::string why = makeGroup(memory_, "memory"); !why.empty()) return why;
  }
  switch (choice_.entry) {
    case Entry::startInside:
      // The facts showed that a child can start inside such a cgroup.
      cpu_.cloneFd = open(cpu_.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (cpu_.cloneFd >= 0) break;
      // Where the directory cannot be opened, the harness sits there.
      printWarning("cannot open cgroup '" + cpu_.dir + "': " + strerror(errno) +
                   "; the harness moves into it instead");
      [[fallthrough]];
    case Entry::harnessInside:
      if (writeAll(cpu_.procs, "0") != 0) return "cannot move into cgroup '" + cpu_.dir + "': " + strerror(errno);
      cpu_.harnessInside = true;
      break;
    case Entry::join:
    case Entry::none:
      break;
  }
  return "";
}

Times CgroupBackend::batchTimes() const {
  if (choice_.measure == Measure::cgroupV2) return statTimes(readFd(cpu_.counter));
  auto nanoseconds = [](int fd) { return static_cast<double>(strtoull(readFd(fd).c_str(), nullptr, 10)) / 1e9; };
  if (cpu_.user >= 0 && cpu_.sys >= 0) return {nanoseconds(cpu_.user), nanoseconds(cpu_.sys)};
  return {nanoseconds(cpu_.counter), 0};
}

// What the cgroup counted for this run so far: its own cgroup's, or the
// batch's since the run started, less the harness's own where it sits
// inside.
Times CgroupBackend::runCgroupTimes() const {
  if (run_.cpuStat >= 0) return statTimes(readFd(run_.cpuStat));
  Times run = batchTimes().since(batchAtStart_);
  if (cpu_.harnessInside) {
    Times harness = harnessTimes().since(harnessAtStart_);
    run = Times{run.user - harness.user, run.sys - harness.sys}.since(Times());
  }
  return run;
}

std::string CgroupBackend::startRun() {
  startTreeRun();
  last_ = TreeSample();
  batchAtStart_ = batchTimes();
  harnessAtStart_ = harnessTimes();
  if (choice_.memoryCgroup == Measure::proc) return "";
  const bool v2 = choice_.memoryCgroup == Measure::cgroupV2;
  const std::string parent = v2 ? cpu_.dir : memory_.dir;
  run_.dir = parent + "/run." + std::to_string(++runs_);
  if (mkdir(run_.dir.c_str(), 0755) != 0) {
    std::string why = "cannot make cgroup '" + run_.dir + "': " + strerror(errno);
    run_.dir.clear();
    return why;
  }
  const std::string limit = std::to_string(wish_.memoryLimitBytes);
  std::string why = writeTo(run_.dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), limit);
  if (v2) {
    writeTo(run_.dir + "/memory.swap.max", "0");  // where swap is accounted
    // The kernel's OOM killer then takes the whole run, not one process.
    writeTo(run_.dir + "/memory.oom.group", "1");
  } else if (why.empty()) {
    writeTo(run_.dir + "/memory.memsw.limit_in_bytes", limit);  // where swap is accounted
    // v1 would kill one process and let the rest of the run go on: instead
    // a run at its limit waits, under_oom tells, and the watch kills it
    // whole.
    writeTo(run_.dir + "/memory.oom_control", "1");
  }
  run_.procs = openFile(run_.dir, "cgroup.procs", O_WRONLY);
  run_.counter = openFile(run_.dir, v2 ? "memory.events" : "memory.oom_control", O_RDONLY);
  run_.peak = openFile(run_.dir, v2 ? "memory.peak" : "memory.max_usage_in_bytes", O_RDONLY);
  run_.members = openFile(run_.dir, "cgroup.procs", O_RDONLY);
  run_.usage = openFile(run_.dir, v2 ? "memory.current" : "memory.usage_in_bytes", O_RDONLY);
  runTail_ = run_.dir.substr(parent.rfind('/'));
  memoryPeak_ = 0;
  if (v2) run_.cpuStat = openFile(run_.dir, "cpu.stat", O_RDONLY);
  if (why.empty() && (run_.procs < 0 || run_.counter < 0))
    why = "cannot open the files of cgroup '" + run_.dir + "': " + strerror(errno);
  if (!why.empty()) closeGroup(run_, false);
  return why;
}

Placement CgroupBackend::placement() const {
  Placement place;
  place.cloneFd = cpu_.cloneFd;
  if (choice_.memoryCgroup == Measure::cgroupV2) {
    place.joinFds[0] = run_.procs;  // the run's own cgroup counts its CPU time too
  } else {
    if (!cpu_.harnessInside && cpu_.cloneFd < 0) place.joinFds[0] = cpu_.procs;
    place.joinFds[1] = run_.procs;
  }
  return place;
}

// Whether a process of the tree is outside the run's memory cgroup and
// those below it: not among its members, nor in a cgroup below it.
bool CgroupBackend::outsideTheRun(pid_t pid) const {
  if (std::binary_search(members_.begin(), members_.end(), pid)) return false;
  std::string groups;
  if (!readWholeFile("/proc/" + std::to_string(pid) + "/cgroup", groups).empty()) return false;  // gone
  for (size_t at = groups.find(runTail_); at != std::string::npos; at = groups.find(runTail_, at + 1)) {
    char next = at + runTail_.size() < groups.size() ? groups[at + runTail_.size()] : '\n';
    if (next == '\n' || next == '/') return false;
  }
  return true;
}

bool CgroupBackend::memoryStruck() const {
  if (run_.counter < 0) return false;
  std::string text = readFd(run_.counter);
  return keyed(text, "oom_kill") > 0 || keyed(text, "oom_group_kill") > 0 || keyed(text, "under_oom") > 0;
}

Sample CgroupBackend::sample(bool memory) {
  // The tree holds the run's processes wherever they went; the cgroup holds
  // those that ended too.
  // Under the memory limit, the tree's processes that left the run's memory
  // cgroup count beside it: what the cgroup holds now, and their resident
  // sets.
  const bool escapes = memory && run_.members >= 0 && run_.usage >= 0;
  if (escapes) {
    readAllFd(run_.members, membersText_);
    members_.clear();
    for (const char* at = membersText_.c_str(); *at;) {
      char* end;
      long pid = strtol(at, &end, 10);
      if (end == at) break;
      members_.push_back(static_cast<pid_t>(pid));
      at = end;
    }
    std::sort(members_.begin(), members_.end());
  }
  TreeSample tree = escapes ? sampleTree(true, [this](pid_t pid) { return outsideTheRun(pid); }) : sampleTree(false);
  last_ = tree;
  Sample sample;
  sample.cpuSeconds = std::max(runCgroupTimes().total(), tree.cpuSeconds);
  sample.processes = tree.processes;
  if (memory) sample.memoryEvent = memoryStruck();
  if (escapes && (tree.residentBytes > 0 || tree.largestPeakBytes > 0)) {
    sample.memoryBytes = strtoull(readFd(run_.usage).c_str(), nullptr, 10) + tree.residentBytes;
    memoryPeak_ = std::max({memoryPeak_, sample.memoryBytes, tree.largestPeakBytes});
    sample.memoryBytes = std::max(sample.memoryBytes, tree.largestPeakBytes);
  }
  return sample;
}

void CgroupBackend::runTimes(double& user, double& sys) {
  user += last_.lostUser;
  sys += last_.lostSystem;
  takeLarger(user, sys, last_.userSeconds, last_.systemSeconds);
  Times counted = runCgroupTimes();
  takeLarger(user, sys, counted.user, counted.sys);
}

long CgroupBackend::endRun(long largestProcessKiB, bool& memoryEvent) {
  memoryEvent = false;
  if (run_.dir.empty()) return largestProcessKiB;
  memoryEvent = memoryStruck();
  long peak = run_.peak >= 0 ? static_cast<long>(strtoull(readFd(run_.peak).c_str(), nullptr, 10) / 1024) : 0;
  peak = std::max(peak, static_cast<long>(memoryPeak_ / 1024));
  closeGroup(run_, false);
  // Where the kernel keeps no peak, the largest process's is all there is.
  return peak > 0 ? peak : largestProcessKiB;
}

}  // namespace

CgroupFacts findCgroupFacts(const BackendWish& wish) {
  CgroupFacts facts;
  if (!wish.cpu && !wish.memory) return facts;
  std::string probe;
  std::string why = tryMaking("", &probe);
  facts.v2 = why.empty();
  if (facts.v2) {
    if (wish.memory)
      facts.v2Memory = readText(probe + "/cgroup.controllers").find("memory") != std::string::npos;
    if (wish.cpu && wish.runs <= startInsideUpTo) {
      int fd = open(probe.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      facts.v2StartInside = fd >= 0 && canStartInside(fd);
      if (fd >= 0) close(fd);
    }
    rmdir(probe.c_str());
  }
  if (facts.v2 && (!wish.memory || facts.v2Memory)) return facts;
  std::string v1 = tryMaking("cpuacct");
  facts.v1Cpu = v1.empty();
  std::string memory = wish.memory ? tryMaking("memory") : "";
  facts.v1Memory = wish.memory && memory.empty();
  // Why no cgroup serves, where none does: the first hierarchy tried, then
  // the one after it.
  if (!facts.v2) facts.why = why;
  if (wish.memory && !facts.v1Memory) {
    if (facts.v2) facts.why = "the memory controller is not handed down to cgroup '" + ownCgroupDir("") + "'";
    facts.why += "; " + memory;
  } else if (!facts.v2 && !facts.v1Cpu) {
    facts.why += "; " + v1;
  }
  return facts;
}

std::unique_ptr<Backend> makeCgroupBackend(const BackendWish& wish, const BackendChoice& choice, std::string& error) {
  auto backend = std::make_unique<CgroupBackend>(wish, choice);
  error = backend->make();
  if (!error.empty()) return nullptr;
  return backend;
}
