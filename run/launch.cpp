#include "run/launch.h"

#include "resultdir/io.h"
#include "resultdir/message.h"
#include "run/child.h"
#include "run/rules.h"
#include "run/launcher.h"
#include "run/signals.h"
#include "run/tree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <climits>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The tools start from the launcher (run/launcher.h), which the harness
// starts at the first launch of the batch and keeps to its end.

namespace {

struct Launcher {
  bool tried = false;
  pid_t pid = -1;
  int fd = -1;         // the harness's end of the socket pair
  std::string error;   // why it cannot serve (any more)
  double user = 0, sys = 0;  // its own CPU seconds, as it last reported
  int dirFd = -1, cloneFd = -1;  // as it holds them, given last
  int cpu = -1;                  // the CPU it is held on
  const Launch* shared = nullptr;  // the page the two share: the child's failure
};
Launcher launcher;

// The launch whose child's failure is still to be read, once it has ended
// (settleLaunch).
struct Pending {
  pid_t pid = -1;
  const ResultDir* dir = nullptr;
  std::string program, captureName, stdoutName;
  bool oneCapture = false;
  bool* outOfMemory = nullptr;
};
Pending pending;

// Where the launcher is: beside the running vemlox (the build tree), else
// in the library directory of the install that vemlox sits in, else in the
// one it was built for. Empty, with the places looked at in `looked`, when
// in none.
std::string launcherPath(std::string& looked) {
  std::vector<std::string> places;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // Without /proc, the name vemlox was started by, when it holds a path.
  if (n <= 0 && strchr(program_invocation_name, '/')) {
    n = static_cast<ssize_t>(strnlen(program_invocation_name, sizeof self - 1));
    memcpy(self, program_invocation_name, static_cast<size_t>(n));
  }
  if (n > 0) {
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    places.push_back(dir + VEMLOX_LAUNCHER_NAME);
#ifdef VEMLOX_LIBEXEC_SUBDIR
    places.push_back(dir + "../" VEMLOX_LIBEXEC_SUBDIR "/" VEMLOX_LAUNCHER_NAME);
#endif
  }
#ifdef VEMLOX_LIBEXEC_DIR
  places.push_back(VEMLOX_LIBEXEC_DIR "/" VEMLOX_LAUNCHER_NAME);
#endif
  for (const std::string& place : places)
    if (access(place.c_str(), X_OK) == 0) return place;
  for (const std::string& place : places) looked += (looked.empty() ? "'" : ", '") + place + "'";
  return "";
}

struct LauncherStart {
  const char* path;
  char* const* argv;
  int fd, sharedFd;
  volatile int error;
};

int launcherMain(void* arg) {
  LauncherStart* start = static_cast<LauncherStart*>(arg);
  if (fcntl(start->fd, F_SETFD, 0) == 0 && fcntl(start->sharedFd, F_SETFD, 0) == 0)
    execv(start->path, start->argv);
  start->error = errno;
  _exit(127);
}

// The launcher's end, told: why it ended, when it has.
std::string launcherEnded() {
  int status = passedOverEnd();
  if (status < 0 && launcher.pid > 0 && waitpid(launcher.pid, &status, 0) != launcher.pid) status = -1;
  passOverInTree(-1);
  std::string how;
  if (status >= 0)
    how = WIFSIGNALED(status) ? formatText(" (killed by signal %d)", WTERMSIG(status))
                              : formatText(" (status %d)", WEXITSTATUS(status));
  return formatText("the launcher of the runs (pid %d) ended%s: the batch stops", static_cast<int>(launcher.pid),
                    how.c_str());
}

void lose(const std::string& why) {
  if (launcher.error.empty()) launcher.error = why;
  if (launcher.fd >= 0) close(launcher.fd);
  launcher.fd = -1;
}

// Receives the next report; 1 with it, 0 when a signal came first or
// nothing came within a second, -1 when the launcher is gone
// (launcher.error says so).
int receive(LaunchReport& report) {
  if (launcher.fd < 0) return -1;
  struct pollfd ready = {launcher.fd, POLLIN, 0};
  if (poll(&ready, 1, 1000) <= 0) return 0;
  ssize_t n = recv(launcher.fd, &report, sizeof report, 0);
  if (n < 0 && errno == EINTR) return 0;
  if (n != static_cast<ssize_t>(sizeof report)) {
    lose(launcherEnded());
    return -1;
  }
  launcher.user = static_cast<double>(report.selfUserMicros) / 1e6;
  launcher.sys = static_cast<double>(report.selfSystemMicros) / 1e6;
  return 1;
}

// Waits for the launcher's answer: 1 with it; 0 when an interrupt came
// (the batch ends by it); -1 when the launcher is gone or does not answer.
// A launcher that something stopped is continued.
int awaitReport(LaunchReport& report) {
  for (int seconds = 0; seconds < 10; seconds++) {
    int got = receive(report);
    if (got != 0) return got;
    if (pendingInterrupt()) return 0;
    kill(launcher.pid, SIGCONT);
  }
  lose(formatText("the launcher of the runs (pid %d) does not answer: the batch stops",
                  static_cast<int>(launcher.pid)));
  return -1;
}

bool startLauncher() {
  if (launcher.tried) return launcher.fd >= 0;
  launcher.tried = true;
  std::string looked;
  std::string path = launcherPath(looked);
  if (path.empty()) {
    launcher.error = "cannot find the launcher of the runs " VEMLOX_LAUNCHER_NAME " (looked at " + looked +
                     "): vemlox is installed incompletely";
    return false;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    launcher.error = std::string("cannot make the launcher's socket pair: ") + strerror(errno);
    return false;
  }
  int sharedFd = memfd_create("vemlox-launch", MFD_CLOEXEC);
  void* page = MAP_FAILED;
  if (sharedFd >= 0 && ftruncate(sharedFd, launchSharedBytes) == 0)
    page = mmap(nullptr, launchSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd, 0);
  if (page == MAP_FAILED) {
    launcher.error = std::string("cannot make the page the launcher shares: ") + strerror(errno);
    if (sharedFd >= 0) close(sharedFd);
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  launcher.shared = static_cast<const Launch*>(page);
  std::string fdText = std::to_string(pair[1]), pidText = std::to_string(getpid()),
              sharedText = std::to_string(sharedFd);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(fdText.c_str()),
                  const_cast<char*>(pidText.c_str()), const_cast<char*>(sharedText.c_str()), nullptr};
  LauncherStart start = {path.c_str(), argv, pair[1], sharedFd, 0};
  fflush(stdout);
  launcher.pid = startChild(launcherMain, &start);
  int error = launcher.pid < 0 ? errno : start.error;
  close(pair[1]);
  close(sharedFd);
  if (launcher.pid < 0 || error != 0) {
    close(pair[0]);
    if (launcher.pid > 0) waitpid(launcher.pid, nullptr, 0);
    launcher.pid = -1;
    launcher.error = "cannot start the launcher of the runs '" + path + "': " + strerror(error);
    return false;
  }
  launcher.fd = pair[0];
  passOverInTree(launcher.pid);
  // A harness that ends normally sees its launcher end first.
  atexit([] {
    if (launcher.fd < 0) return;
    close(launcher.fd);
    launcher.fd = -1;
    while (waitpid(launcher.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  LaunchReport ready;
  return awaitReport(ready) > 0;
}

// Sends the request of `launch`; false when the launcher is gone. The
// result directory and the cgroup to start inside are sent when they
// change; the launcher keeps them.
bool request(const Launch& launch, int cloneFd) {
  static std::string text;
  LaunchRequest head = {};
  head.cpuLimit = launch.cpuLimit;
  head.passCount = static_cast<uint32_t>(launch.passCount);
  head.hasStderr = launch.stderrName != nullptr;
  head.dirGiven = launch.dirFd != launcher.dirFd;
  head.clone = cloneFd < 0 ? cloneNone : cloneFd == launcher.cloneFd ? cloneAsBefore : cloneGiven;
  head.defaultPipe = launch.defaultPipe;
  head.ignoreAlarm = launch.ignoreAlarm;
  int fds[4 + launchPassMax];
  unsigned count = 0;
  // The launcher gets a handle of its own on the directory: the harness's
  // holds the result directory's lock, which a launcher that outlives the
  // harness for a moment must not hold on.
  int ownDir = -1;
  if (head.dirGiven) {
    ownDir = openat(launch.dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ownDir < 0) {
      lose(std::string("cannot open the result directory for the launcher: ") + strerror(errno));
      return false;
    }
    fds[count++] = ownDir;
  }
  if (head.clone == cloneGiven) fds[count++] = cloneFd;
  for (int fd : launch.joinFds)
    if (fd >= 0) {
      fds[count++] = fd;
      head.joins++;
    }
  for (int k = 0; k < launch.passCount; k++)
    if (launch.passFds[k] >= 0) {
      fds[count++] = launch.passFds[k];
      head.passMask |= 1u << k;
    }
  text.assign(sizeof head, '\0');
  for (char* const* word = launch.argv; *word; word++, head.words++) text.append(*word).push_back('\0');
  text.append(launch.stdoutName).push_back('\0');
  if (launch.stderrName) text.append(launch.stderrName).push_back('\0');
  memcpy(&text[0], &head, sizeof head);
  if (text.size() > launchRequestMax) {
    if (ownDir >= 0) close(ownDir);
    lose(formatText("the command of the run '%s' is longer than the launcher takes (%u bytes)", launch.argv[0],
                    launchRequestMax));
    return false;
  }
  struct iovec iov = {&text[0], text.size()};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (count > 0) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(count * sizeof(int));
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    memcpy(CMSG_DATA(c), fds, count * sizeof(int));
  }
  ssize_t sent;
  while ((sent = sendmsg(launcher.fd, &msg, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (ownDir >= 0) close(ownDir);
  if (sent != static_cast<ssize_t>(text.size())) {
    lose(launcherEnded());
    return false;
  }
  launcher.dirFd = launch.dirFd;
  launcher.cloneFd = cloneFd;
  return true;
}

// Starts `launch` through the launcher: the pid, or -1 (errno set, or the
// launcher's error); the child's failure is read once it has ended.
pid_t startThroughLauncher(Launch& launch, int cloneFd) {
  if (!startLauncher() || launcher.fd < 0) return -1;
  if (launchPassMax < static_cast<unsigned>(launch.passCount)) {
    errno = EMFILE;
    return -1;
  }
  // The launcher wakes on this CPU, and the tool starts there: no wake-up
  // waits for another CPU to come out of idle.
  int cpu = sched_getcpu();
  if (cpu >= 0 && cpu != launcher.cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(launcher.pid, sizeof one, &one) == 0) launcher.cpu = cpu;
  }
  if (!request(launch, cloneFd)) return -1;
  LaunchReport report;
  if (awaitReport(report) <= 0) return -1;
  if (report.pid < 0) {
    errno = report.error;
    return -1;
  }
  return report.pid;
}

}  // namespace

std::vector<char*> toolArguments(const std::vector<std::string>& command, bool proof) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  argv.push_back(nullptr);
  if (proof) argv.push_back(nullptr);
  return argv;
}

namespace {

// Starts `argv`; see launchTool. `stderrName` null: one file for both.
pid_t launch(const ResultDir& dir, char* const* argv, const std::string& stdoutName, const std::string* stderrName,
             const int* passFds, int passCount, const Placement& place, uint64_t cpuLimit, bool& outOfMemory) {
  outOfMemory = false;
  Launch launch = {argv,
                   dir.fd,
                   stdoutName.c_str(),
                   stderrName ? stderrName->c_str() : nullptr,
                   passFds,
                   passCount,
                   static_cast<rlim_t>(place.kernelAlone ? cpuLimit : kernelCpuLimit(cpuLimit)),
                   pipeWasDefault(),
                   alarmWasIgnored(),
                   {place.joinFds[0], place.joinFds[1]},
                   nullptr,
                   0,
                   noFailure,
                   0,
                   0};
  fflush(stdout);
  pid_t pid = startThroughLauncher(launch, place.cloneFd);
  if (pid < 0) return pid;
  pending.pid = pid;
  pending.dir = &dir;
  pending.program = argv[0];
  pending.stdoutName = stdoutName;
  pending.captureName = stderrName ? *stderrName : stdoutName;
  pending.oneCapture = !stderrName;
  pending.outOfMemory = &outOfMemory;
  return pid;
}

}  // namespace

pid_t launchTool(const ResultDir& dir, RunFiles& run, std::vector<char*>& argv, const Placement& place,
                 uint64_t cpuLimit) {
  size_t input = argv.size() - (run.proofPath.empty() ? 2 : 3);
  argv[input] = const_cast<char*>(run.file.c_str());
  if (!run.proofPath.empty()) argv[input + 1] = const_cast<char*>(run.proofPath.c_str());
  return launch(dir, argv.data(), run.stdoutName, &run.stderrName, nullptr, 0, place, cpuLimit, run.outOfMemory);
}

pid_t launchChecker(const ResultDir& dir, char* const* argv, const std::string& outputName,
                    const std::vector<int>& passFds, const Placement& place, uint64_t cpuLimit) {
  // Above the targets first, so that no dup2 in the child overwrites a
  // descriptor still to be passed.
  std::vector<int> high;
  // (The launcher keeps what it receives above them too.)
  for (int fd : passFds) high.push_back(fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 10));
  static bool outOfMemory;
  pid_t pid = launch(dir, argv, outputName, nullptr, high.data(), static_cast<int>(high.size()), place, cpuLimit,
                     outOfMemory);
  for (int fd : high)
    if (fd >= 0) close(fd);
  return pid;
}

const std::string& launcherError() { return launcher.error; }

void launcherTimes(double& user, double& sys) {
  user = launcher.user;
  sys = launcher.sys;
}

void settleLaunch(pid_t pid) {
  if (pid <= 0 || pid != pending.pid || !launcher.shared) return;
  pending.pid = -1;
  const int step = launcher.shared->failedStep, error = launcher.shared->error;
  // A run that could not join its cgroup ran outside it: what the cgroup
  // counts misses it. Said once a batch; the run's own wait still measures it.
  if (int joinError = launcher.shared->joinError; joinError != 0 && step != stdoutCapture && step != stderrCapture) {
    static bool said = false;  // once per batch: one harness runs one batch
    if (!said)
      printWarning(formatText("a run could not join its cgroup (%s): that cgroup's figures and limits miss it",
                              strerror(joinError)));
    said = true;
  }
  if (step == noFailure) return;
  const char* reason = strerror(error);
  const ResultDir& dir = *pending.dir;
  if (step == execution) {
    // Inside a memory cgroup, an exec that finds no memory hit the limit.
    *pending.outOfMemory = error == ENOMEM;
    // The run's own stderr capture tells, as a shell would tell on its stderr.
    std::string line = "vemlox: cannot execute '" + pending.program + "': " + reason + "\n";
    int fd = openIn(dir, pending.captureName.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) {
      if (writeAll(fd, line) != 0) {
      }  // the capture is the tool's output, not a result of ours
      close(fd);
    }
  } else {
    const std::string& name = step == stdoutCapture || pending.oneCapture ? pending.stdoutName : pending.captureName;
    printError(formatText("cannot create capture file '%s': %s", pathIn(dir, name).c_str(), reason));
  }
}
