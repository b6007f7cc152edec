#include "run/batch.h"

#include "run/collect.h"
#include "run/message.h"
#include "run/progress.h"
#include "run/settings.h"
#include "results/table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool prepareResultDir() {
  const char* dir = settings.outDir.c_str();
  remove(dir);  // a file or an empty directory of that name goes; anything else stays
  int mkdirError = mkdir(dir, 0700) == 0 ? 0 : errno;
  // Only a real directory of our own is safe to write into: under a shared
  // /tmp another user could create the path first and plant links in it.
  struct stat st;
  if (lstat(dir, &st) != 0) {
    int error = mkdirError && mkdirError != EEXIST ? mkdirError : errno;
    printError("cannot create result directory '%s': %s", dir, strerror(error));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    printError("result directory '%s' is not a directory", dir);
    return false;
  }
  if (st.st_uid != geteuid()) {
    printError("result directory '%s' belongs to another user (uid %u)", dir, static_cast<unsigned>(st.st_uid));
    return false;
  }
  return startStatsTable() && replaceFile(settings.outDir + "/timeouts", "");
}

// ---------------------------------------------------------------------------
// Tool launch. The child shares the harness's memory and runs on a stack of
// its own until it executes the tool (as posix_spawn does, which cannot set
// a resource limit): no page tables are copied, so the launch costs the same
// whatever the harness's size. The child therefore only makes system calls:
// everything it needs is prepared before the launch, and a failure is left
// in `Launch` for the parent to report.

namespace {

enum FailedStep { noFailure, stdoutCapture, stderrCapture, execution };

struct Launch {
  char* const* argv;
  const char* stdoutPath;
  const char* stderrPath;
  rlim_t cpuLimit;
  volatile int failedStep;
  volatile int error;
};

// Opens a capture file (created or truncated, bits 0700) on descriptor
// `target`. The descriptor open() returns is close-on-exec, so only the
// copy on `target` reaches the tool.
bool redirect(const char* path, int target) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

// AddressSanitizer does not know the child's stack and would warn when the
// child ends there; the child only makes system calls, nothing to check.
__attribute__((no_sanitize("address"))) int childMain(void* arg) {
  Launch* launch = static_cast<Launch*>(arg);
  struct rlimit limit = {launch->cpuLimit, launch->cpuLimit};
  setrlimit(RLIMIT_CPU, &limit);
  int step = stdoutCapture;
  if (redirect(launch->stdoutPath, 1)) {
    step = stderrCapture;
    if (redirect(launch->stderrPath, 2)) {
      step = execution;
      execv(launch->argv[0], launch->argv);
    }
  }
  launch->error = errno;
  launch->failedStep = step;
  _exit(127);  // as a shell does for a command it cannot run
}

alignas(64) char childStack[256 * 1024];

// Starts the tool on `run.file`; returns the child's pid or -1. When the
// child could not start the tool, says why: a capture that cannot be created
// on the harness's stderr, a failed exec in the run's stderr capture.
pid_t launchTool(const RunFiles& run, std::vector<char*>& argv) {
  argv[argv.size() - 2] = const_cast<char*>(run.file.c_str());
  Launch launch = {argv.data(), run.stdoutPath.c_str(), run.stderrPath.c_str(),
                   static_cast<rlim_t>(settings.cpuLimit), noFailure, 0};
  fflush(stdout);
  pid_t pid = clone(childMain, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
  if (pid < 0 || launch.failedStep == noFailure) return pid;
  const char* reason = strerror(launch.error);
  if (launch.failedStep == execution) {
    std::string line = "vemlox: cannot execute '" + settings.toolCommand[0] + "': " + reason + "\n";
    appendToFile(run.stderrPath, line);
  } else {
    const std::string& path = launch.failedStep == stdoutCapture ? run.stdoutPath : run.stderrPath;
    printError("cannot create capture file '%s': %s", path.c_str(), reason);
  }
  return pid;
}

}  // namespace

bool runBatch() {
  // The argument vector is the same for every run but its input file.
  std::vector<char*> argv;
  for (const std::string& word : settings.toolCommand) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  argv.push_back(nullptr);

  progressStart(settings.smtFiles.size());
  RunFiles run;
  for (const std::string& file : settings.smtFiles) {
    if (settings.verbose) printf("=== processing %s\n", file.c_str());
    run.file = file;
    run.label = fileLabel(file);
    run.stdoutPath = settings.outDir + "/" + run.label + ".stdout";
    run.stderrPath = settings.outDir + "/" + run.label + ".stderr";
    progressRun(file);
    double wallStart = monotonicSeconds();
    pid_t pid = launchTool(run, argv);
    if (!collectRun(run, pid, wallStart)) {
      progressEnd();
      return false;
    }
  }
  progressEnd();
  return true;
}
