#include "run/child.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sched.h>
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
pid_t cloneInto(int (*main)(void*), void* arg, int cgroupFd) {
  clone_args args = {};
  args.flags = CLONE_VM | CLONE_VFORK | CLONE_INTO_CGROUP;
  args.exit_signal = SIGCHLD;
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
pid_t cloneInto(int (*)(void*), void*, int) {
  errno = ENOSYS;
  return -1;
}
#endif

int endAtOnce(void*) { return 0; }

}  // namespace

pid_t startChild(int (*main)(void*), void* arg, int cgroupFd) {
  if (cgroupFd >= 0) return cloneInto(main, arg, cgroupFd);
  return clone(main, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
}

bool canStartInside(int cgroupFd) {
  pid_t pid = startChild(endAtOnce, nullptr, cgroupFd);
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
