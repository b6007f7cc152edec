#include "run/child.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(SYS_clone3)
#include <linux/sched.h>
#endif

namespace {

alignas(64) char childStack[256 * 1024];

#if defined(__x86_64__) && defined(SYS_clone3) && defined(CLONE_INTO_CGROUP)
// clone3 has no C library wrapper that runs a function: the child comes back
// from the system call on the new stack, where no frame of ours exists, so
// it calls `main` from here and ends with the system call exit.
pid_t cloneInto(int (*main)(void*), void* arg, int cgroupFd, bool sibling) {
  clone_args args = {};
  args.flags = CLONE_VM | CLONE_INTO_CGROUP | (sibling ? CLONE_PARENT : CLONE_VFORK);
  // A sibling's end is signalled to the parent as the caller's own is.
  args.exit_signal = sibling ? 0 : SIGCHLD;
  args.stack = reinterpret_cast<uintptr_t>(childStack);
  args.stack_size = sizeof childStack;
  args.cgroup = static_cast<uint64_t>(cgroupFd);
  register void* function asm("r12") = reinterpret_cast<void*>(main);
  register void* argument asm("r13") = arg;
  long result;
  asm volatile(
      "syscall\n\t"
      "test %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xor %%ebp, %%ebp\n\t"
      "mov %%r13, %%rdi\n\t"
      "call *%%r12\n\t"
      "mov %%eax, %%edi\n\t"
      "mov %[exit], %%eax\n\t"
      "syscall\n\t"
      "hlt\n\t"
      "1:\n\t"
      : "=a"(result)
      : "0"(static_cast<long>(SYS_clone3)), "D"(&args), "S"(sizeof args), "r"(function), "r"(argument),
        [exit] "i"(SYS_exit)
      : "rcx", "r11", "memory");
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return static_cast<pid_t>(result);
}
#else
pid_t cloneInto(int (*)(void*), void*, int, bool) {
  errno = ENOSYS;
  return -1;
}
#endif

int endAtOnce(void*) { return 0; }

}  // namespace

pid_t startChild(int (*main)(void*), void* arg, int cgroupFd, bool sibling) {
  if (cgroupFd >= 0) return cloneInto(main, arg, cgroupFd, sibling);
  return clone(main, childStack + sizeof childStack, CLONE_VM | (sibling ? CLONE_PARENT : CLONE_VFORK) | SIGCHLD, arg);
}

bool canStartInside(int cgroupFd) {
  pid_t pid = startChild(endAtOnce, nullptr, cgroupFd);
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Opens a capture file (created or truncated, bits 0700) in the result
// directory on descriptor `target`, never through a link. The descriptor
// openat() returns is close-on-exec, so only the copy on `target` reaches
// the tool.
bool redirect(int dirFd, const char* name, int target) {
  // Non-blocking for the open only: a FIFO of that name would otherwise hold
  // the child, and the run with it, until a reader came.
  int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0700);
  if (fd < 0 || fcntl(fd, F_SETFL, 0) != 0) return false;
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

}  // namespace

// The child shares its parent's memory, so it only makes system calls:
// everything it needs is prepared before the start, and a failure is left
// in `Launch` for the parent to report. AddressSanitizer does not know the
// child's stack and would warn when the child ends there; nothing to check.
__attribute__((no_sanitize("address"))) int childMain(void* arg) {
  Launch* launch = static_cast<Launch*>(arg);
  // A harness that is killed outright takes the run's first process along;
  // what that process started goes to init with the harness gone. One that
  // died before this point is seen so.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != launch->parent) _exit(127);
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
  // The CPUs the harness was started on, not the one the launcher is held on.
  if (launch->cpus) sched_setaffinity(0, sizeof(cpu_set_t), static_cast<const cpu_set_t*>(launch->cpus));
  int step = stdoutCapture;
  if (redirect(launch->dirFd, launch->stdoutName, 1)) {
    step = stderrCapture;
    if (launch->stderrName ? redirect(launch->dirFd, launch->stderrName, 2) : dup2(1, 2) == 2) {
      // Into the runs' cgroups last, so that a memory limit of nothing still
      // lets the captures be made, and the tool is what it holds.
      for (int fd : launch->joinFds)
        if (fd >= 0 && write(fd, "0", 1) < 0) launch->joinError = errno;  // the harness says so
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
