// vemlox-launcher: starts each run's first process for the harness
// (run/launcher.h). Linked statically and without the C++
// runtime, so that its own peak resident set, which the kernel carries into
// every tool it starts, stays far below any real tool's.
//
//   vemlox-launcher SOCKET HARNESS-PID SHARED-PAGE
//
// It ends with the harness: by the parent-death signal, or at once when the
// harness is already gone; and when the socket closes. It sits in a process
// group of its own, so that the terminal's signals reach the harness alone.
// Its descriptors are close-on-exec: the tool gets none of them.
#include "run/child.h"
#include "run/launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int sock = -1;

// What a child reads until it executes the tool, all outside the stack:
// the launcher goes on as soon as the child is started.
char text[launchRequestMax];
char* words[launchRequestMax / 2 + 1];
int pass[launchPassMax];
Launch* launch = nullptr;  // in the shared page

int64_t micros(const struct timeval& tv) { return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec; }

void send(LaunchReport& report) {
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  report.selfUserMicros = micros(self.ru_utime);
  report.selfSystemMicros = micros(self.ru_stime);
  while (::send(sock, &report, sizeof report, MSG_NOSIGNAL) < 0)
    if (errno != EINTR) _exit(0);  // the harness is gone
}

int dirFd = -1, cloneFd = -1;  // as given last

// The CPUs the launcher was started on, which the tool gets back: the
// harness keeps the launcher on its own CPU of the moment, so that the
// wake-ups between the two cross no CPU.
cpu_set_t startCpus;
bool cpusKnown = false;

// Takes one request and starts its process; false when the harness closed
// the socket or sent what cannot be a request.
bool serve(pid_t harness) {
  struct iovec iov = {text, sizeof text};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * (4 + launchPassMax))];
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC)) < 0)
    if (errno != EINTR) return false;
  if (n == 0) return false;
  int fds[4 + launchPassMax];
  unsigned count = 0;
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      unsigned here = static_cast<unsigned>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      for (unsigned k = 0; k < here && count < 4 + launchPassMax; k++)
        memcpy(&fds[count++], CMSG_DATA(c) + k * sizeof(int), sizeof(int));
    }
  LaunchRequest request;
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || static_cast<size_t>(n) < sizeof request) return false;
  memcpy(&request, text, sizeof request);
  unsigned passGiven = static_cast<unsigned>(__builtin_popcount(request.passMask));
  if (request.passCount > launchPassMax || request.joins > 2 ||
      count != request.dirGiven + (request.clone == cloneGiven) + request.joins + passGiven)
    return false;
  // Every descriptor received lies above those the tool gets passed, so
  // that no dup2 of the child overwrites one still to be passed.
  const int floor = 3 + launchPassMax;
  for (unsigned k = 0; k < count; k++)
    if (fds[k] < floor) {
      int high = fcntl(fds[k], F_DUPFD_CLOEXEC, floor);
      close(fds[k]);
      fds[k] = high;
    }
  // The words, null-ended, after the header; then the capture names.
  char* at = text + sizeof request;
  char* end = text + n;
  auto next = [&]() -> char* {
    char* word = at;
    char* stop = static_cast<char*>(memchr(at, '\0', static_cast<size_t>(end - at)));
    if (!stop) return nullptr;
    at = stop + 1;
    return word;
  };
  bool whole = request.words > 0 && request.words <= launchRequestMax / 2;
  for (uint32_t k = 0; whole && k < request.words; k++) whole = (words[k] = next()) != nullptr;
  const char* stdoutName = whole ? next() : nullptr;
  const char* stderrName = whole && request.hasStderr ? next() : nullptr;
  if (!stdoutName || (request.hasStderr && !stderrName)) return false;
  words[request.words] = nullptr;
  unsigned used = 0;
  if (request.dirGiven) {
    if (dirFd >= 0) close(dirFd);
    dirFd = fds[used++];
  }
  if (request.clone != cloneAsBefore && cloneFd >= 0) {
    close(cloneFd);
    cloneFd = -1;
  }
  if (request.clone == cloneGiven) cloneFd = fds[used++];
  unsigned kept = used;  // those after stay for this launch alone
  *launch = Launch();
  launch->joinFds[0] = launch->joinFds[1] = -1;
  for (unsigned k = 0; k < request.joins; k++) launch->joinFds[k] = fds[used++];
  for (unsigned k = 0; k < request.passCount; k++) pass[k] = request.passMask & (1u << k) ? fds[used++] : -1;
  launch->argv = words;
  launch->dirFd = dirFd;
  launch->stdoutName = stdoutName;
  launch->stderrName = stderrName;
  launch->passFds = pass;
  launch->passCount = static_cast<int>(request.passCount);
  launch->cpuLimit = static_cast<rlim_t>(request.cpuLimit);
  launch->defaultPipe = request.defaultPipe;
  launch->ignoreAlarm = request.ignoreAlarm;
  launch->cpus = cpusKnown ? &startCpus : nullptr;
  launch->parent = harness;
  launch->failedStep = noFailure;
  launch->joinError = 0;
  // The harness's child: it waits for the tool and measures it itself. The
  // child has a descriptor table of its own, so the launcher may close the
  // ones it received at once.
  pid_t pid = startChild(childMain, launch, cloneFd, true);
  LaunchReport report = {};
  report.pid = pid;
  report.error = pid < 0 ? errno : 0;
  for (unsigned k = kept; k < count; k++) close(fds[k]);
  send(report);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sock = atoi(argv[1]);
  pid_t harness = static_cast<pid_t>(atoi(argv[2]));
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != harness) return 1;
  setpgid(0, 0);
  if (fcntl(sock, F_SETFD, FD_CLOEXEC) != 0) return 1;
  int shared = atoi(argv[3]);
  void* page = mmap(nullptr, launchSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, shared, 0);
  close(shared);
  if (page == MAP_FAILED) return 1;
  launch = static_cast<Launch*>(page);
  cpusKnown = sched_getaffinity(0, sizeof startCpus, &startCpus) == 0;
  // Ready: the harness may now move the launcher between CPUs.
  LaunchReport ready = {};
  ready.pid = getpid();
  send(ready);
  while (serve(harness)) {
  }
  return 0;
}
