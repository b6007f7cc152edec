// The floor of the per-run cost: the least work that running a tool once per
// input under a CPU limit, with both streams captured and one table row per
// run, can take. The harness is timed against this program over the same
// inputs, so it does exactly that work, in the cheapest way we know, and
// nothing else: no option parsing, no statistics map, no record scan (the
// captures of /bin/true are empty).
//
//   bench_floor OUTDIR TOOL INPUT...
//
// Once: OUTDIR is opened as a directory handle and OUTDIR/stats is created
// with its header and kept open. Per input: the parent opens
// OUTDIR/<label>.stdout and OUTDIR/<label>.stderr (relative to the handle,
// close-on-exec); vfork; the child sets RLIMIT_CPU, puts the captures onto
// descriptors 1 and 2 and execs TOOL INPUT; the parent closes the captures,
// waits with wait4, which gives the run's own user CPU time, and writes the
// line "<label>,<cpu>,<status>" to the open table in one write, as the
// harness does with --format File:Cpu:Status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

static const rlim_t cpuLimit = 60;

static bool writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// vfork, and in the child: RLIMIT_CPU, the captures onto descriptors 1 and
// 2, exec. Only system calls there: the child shares the parent's memory
// until exec. A function of its own, so that nothing of the caller's lives
// across vfork.
__attribute__((noinline)) static pid_t start(char* tool, char** argv, int out, int err) {
  const struct rlimit limit = {cpuLimit, cpuLimit};
  pid_t pid = vfork();
  if (pid == 0) {
    setrlimit(RLIMIT_CPU, &limit);
    if (dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(126);
    execv(tool, argv);
    _exit(127);
  }
  return pid;
}

// Runs TOOL INPUT once; returns false when the row could not be written.
static bool runOne(int dirFd, int table, char* tool, char* input) {
  const char* slash = strrchr(input, '/');
  std::string label = slash ? slash + 1 : input;
  std::string outName = label + ".stdout";
  std::string errName = label + ".stderr";
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  int out = openat(dirFd, outName.c_str(), flags, 0644);
  int err = openat(dirFd, errName.c_str(), flags, 0644);
  char* argv[] = {tool, input, nullptr};
  int status = -1;
  struct rusage usage = {};
  pid_t pid = out < 0 || err < 0 ? -1 : start(tool, argv, out, err);
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) status = -1;
  double cpu = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;

  char line[512];
  int length = snprintf(line, sizeof line, "%s,%.3f,%d\n", label.c_str(), cpu, status);
  return length > 0 && static_cast<size_t>(length) < sizeof line && writeAll(table, line, static_cast<size_t>(length));
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: bench_floor OUTDIR TOOL INPUT...\n");
    return 2;
  }
  int dirFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int table = dirFd < 0 ? -1 : openat(dirFd, "stats", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  static const char header[] = "File,Cpu,Status\n";
  if (table < 0 || !writeAll(table, header, sizeof header - 1)) {
    fprintf(stderr, "bench_floor: cannot write '%s/stats': %s\n", argv[1], strerror(errno));
    return 1;
  }
  for (int i = 3; i < argc; i++)
    if (!runOne(dirFd, table, argv[2], argv[i])) {
      fprintf(stderr, "bench_floor: cannot write '%s/stats': %s\n", argv[1], strerror(errno));
      return 1;
    }
  if (close(table) != 0) {
    fprintf(stderr, "bench_floor: cannot write '%s/stats': %s\n", argv[1], strerror(errno));
    return 1;
  }
  return 0;
}
