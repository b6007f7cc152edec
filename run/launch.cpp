#include "run/launch.h"

#include "resultdir/io.h"
#include "resultdir/message.h"
#include "run/child.h"
#include "run/rules.h"
#include "run/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// The child shares the harness's memory (run/child.h), so it only makes
// system calls: everything it needs is prepared before the launch, and a
// failure is left in `Launch` for the parent to report.

namespace {

enum FailedStep { noFailure, stdoutCapture, stderrCapture, execution };

struct Launch {
  char* const* argv;
  int dirFd;
  const char* stdoutName;
  const char* stderrName;  // null: standard error goes where standard output goes
  const int* passFds;      // descriptors the child gets as 3, 4, ... (each > 5), -1 for none
  int passCount;
  rlim_t cpuLimit;
  bool defaultPipe;
  bool ignoreAlarm;
  int joinFds[2];  // cgroup.procs of the cgroups the run joins, or -1
  volatile int failedStep;
  volatile int error;
};

// Opens a capture file (created or truncated, bits 0700) in the result
// directory on descriptor `target`, never through a link. The descriptor
// openat() returns is close-on-exec, so only the copy on `target` reaches
// the tool.
bool redirect(int dirFd, const char* name, int target) {
  // Non-blocking for the open only: a FIFO of that name would otherwise hold
  // the child, and the harness with it, until a reader came.
  int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0700);
  if (fd < 0 || fcntl(fd, F_SETFL, 0) != 0) return false;
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

// AddressSanitizer does not know the child's stack and would warn when the
// child ends there; the child only makes system calls, nothing to check.
__attribute__((no_sanitize("address"))) int childMain(void* arg) {
  Launch* launch = static_cast<Launch*>(arg);
  // A harness that is killed outright takes the run's first process along;
  // what that process started goes to init with the harness gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A group of its own, as timeout(1) gives its command: a tool's "kill 0"
  // or killpg reaches its own run, never the harness; and the terminal's
  // Ctrl-C reaches the harness alone, which ends the run with its tree.
  setpgid(0, 0);
  // Soft = hard: the kernel kills with SIGKILL at it. The harness holds the
  // limit itself over the whole tree; this is the backstop past it.
  struct rlimit limit = {launch->cpuLimit, launch->cpuLimit};
  setrlimit(RLIMIT_CPU, &limit);
  // The child has its own copy of the dispositions: the tool gets SIGPIPE as
  // the harness was given it (SIGCHLD is at its default already).
  if (launch->defaultPipe) signal(SIGPIPE, SIG_DFL);
  if (launch->ignoreAlarm) signal(SIGALRM, SIG_IGN);
  int step = stdoutCapture;
  if (redirect(launch->dirFd, launch->stdoutName, 1)) {
    step = stderrCapture;
    if (launch->stderrName ? redirect(launch->dirFd, launch->stderrName, 2) : dup2(1, 2) == 2) {
      // Into the runs' cgroups last, so that a memory limit of nothing still
      // lets the captures be made, and the tool is what it holds.
      for (int fd : launch->joinFds)
        if (fd >= 0 && write(fd, "0", 1) < 0) {
        }  // the subreaper still holds a run that could not join
      step = execution;
      // The descriptors to pass go on 3, 4, ... last: until now those may
      // have been the directory's or a cgroup's, which the tool does not get.
      bool passed = true;
      for (int k = 0; k < launch->passCount && passed; k++)
        passed = launch->passFds[k] < 0 || dup2(launch->passFds[k], 3 + k) == 3 + k;
      if (passed) execv(launch->argv[0], launch->argv);
    }
  }
  launch->error = errno;
  launch->failedStep = step;
  _exit(127);  // as a shell does for a command it cannot run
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
                   noFailure,
                   0};
  fflush(stdout);
  pid_t pid = startChild(childMain, &launch, place.cloneFd);
  if (pid < 0 || launch.failedStep == noFailure) return pid;
  const char* reason = strerror(launch.error);
  if (launch.failedStep == execution) {
    // Inside a memory cgroup, an exec that finds no memory hit the limit.
    outOfMemory = launch.error == ENOMEM;
    // The run's own stderr capture tells, as a shell would tell on its stderr.
    std::string line = "vemlox: cannot execute '" + std::string(argv[0]) + "': " + reason + "\n";
    int fd = openIn(dir, (stderrName ? *stderrName : stdoutName).c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) {
      if (writeAll(fd, line) != 0) {
      }  // the capture is the tool's output, not a result of ours
      close(fd);
    }
  } else {
    const std::string& name = launch.failedStep == stdoutCapture || !stderrName ? stdoutName : *stderrName;
    printError(formatText("cannot create capture file '%s': %s", pathIn(dir, name).c_str(), reason));
  }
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
  for (int fd : passFds) high.push_back(fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 10));
  bool outOfMemory;
  pid_t pid = launch(dir, argv, outputName, nullptr, high.data(), static_cast<int>(high.size()), place, cpuLimit,
                     outOfMemory);
  for (int fd : high)
    if (fd >= 0) close(fd);
  return pid;
}
