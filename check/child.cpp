#include "check/child.h"

#include "resultdir/message.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The process groups of the children that run now, for the signal handler:
// at most a decompressor and a solver at a time.
static volatile sig_atomic_t runningGroups[4];

static void onStopSignal(int signo) {
  for (volatile sig_atomic_t& group : runningGroups)
    if (group > 0) kill(-static_cast<pid_t>(group), SIGKILL);
  signal(signo, SIG_DFL);
  raise(signo);
}

void guardChildren() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    sigaction(signo, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // as nohup asked
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
  }
}

static void setGroup(pid_t pid, bool running) {
  for (volatile sig_atomic_t& group : runningGroups) {
    if (running && group == 0) {
      group = pid;
      return;
    }
    if (!running && group == pid) {
      group = 0;
      return;
    }
  }
}

std::string startChild(const std::vector<std::string>& argv, int in, int out, int err, long cpuSeconds,
                       pid_t& pid, int workDir) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The child reports a failed exec through this pipe, which the exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return formatText("cannot make a pipe: %s", strerror(errno));

  // No stop signal between the fork and the record of the child's group.
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signo);
  sigprocmask(SIG_BLOCK, &stops, &saved);
  pid_t parent = getpid();
  pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int failure = 0;
    if (getppid() != parent) _exit(127);  // vemlox-check died before prctl
    if (cpuSeconds > 0) {
      struct rlimit limit;
      if (getrlimit(RLIMIT_CPU, &limit) == 0) {
        rlim_t wanted = static_cast<rlim_t>(cpuSeconds);
        if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max) limit.rlim_max = wanted;
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CPU, &limit);
      }
    }
    if (workDir >= 0 && fchdir(workDir) != 0) failure = errno;
    // Descriptors 0 to 2 are set in an order that survives any of in, out and
    // err being one of 0 to 2 already.
    int fds[3] = {in, out, err};
    for (int i = 0; i < 3; i++)
      if (fds[i] >= 0 && fds[i] < 3 && fds[i] != i) {
        fds[i] = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        if (fds[i] < 0) failure = errno;
      }
    for (int i = 0; i < 3 && failure == 0; i++)
      if (fds[i] != i && dup2(fds[i], i) < 0) failure = errno;
    if (failure == 0) {
      signal(SIGPIPE, SIG_DFL);
      sigprocmask(SIG_SETMASK, &saved, nullptr);
      execvp(args[0], args.data());
      failure = errno;
    }
    ssize_t ignored = write(report[1], &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  int forkError = errno;
  if (pid > 0) {
    setpgid(pid, pid);  // also here, so that no kill can come before it
    setGroup(pid, true);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return formatText("cannot start '%s': %s", argv[0].c_str(), strerror(forkError));
  }
  int failure = 0;
  ssize_t n;
  do n = read(report[0], &failure, sizeof failure);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    waitChild(pid);
    pid = -1;
    return formatText("cannot run '%s': %s", argv[0].c_str(), strerror(failure));
  }
  return "";
}

int removedDirectory(std::string& error) {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vemlox-check.XXXXXX";
  if (!mkdtemp(&path[0])) {
    error = cannot("make a directory in", path.substr(0, path.rfind('/')), errno);
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int openError = errno;
  if (rmdir(path.c_str()) != 0 && fd >= 0) {
    error = cannot("remove", path, errno);
    close(fd);
    return -1;
  }
  if (fd < 0) error = cannot("open", path, openError);
  return fd;
}

int waitChild(pid_t pid) {
  // Whatever the child left in its group goes with it; the group's id stays
  // its own until the child is reaped.
  siginfo_t info;
  int ended;
  do ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  while (ended < 0 && errno == EINTR);
  kill(-pid, SIGKILL);
  int status = 0;
  pid_t got;
  do got = waitpid(pid, &status, 0);
  while (got < 0 && errno == EINTR);
  setGroup(pid, false);
  return got == pid ? status : -1;
}

void killChild(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  waitChild(pid);
}

std::string describeStatus(int status) {
  if (status == -1) return "an unknown status";
  if (WIFEXITED(status)) return formatText("exit status %d", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return formatText("signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return formatText("wait status %d", status);
}
