// Times one command and reports its peak resident set, for the benchmark
// scripts (POSIX sh has no clock finer than a second).
//
//   bench_measure [--stdout FILE] COMMAND [ARGS...]
//
// Prints "<wall seconds> <peak RSS in KiB>" on standard output. COMMAND is
// found on PATH; with --stdout its standard output goes to FILE (created or
// truncated). Ends with status 1, after a message, when the command could not
// be run or did not exit with status 0, so that a broken run is never taken
// for a measurement.
//
// The peak RSS is the one wait4 reports, which is the largest of the command
// and of every descendant it waited for: keep the tools that the measured
// command runs smaller than the command itself.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  int first = 1;
  const char* outPath = nullptr;
  if (argc > 2 && !strcmp(argv[1], "--stdout")) {
    outPath = argv[2];
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: bench_measure [--stdout FILE] COMMAND [ARGS...]\n");
    return 2;
  }

  double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "bench_measure: cannot fork: %s\n", strerror(errno));
    return 1;
  }
  if (pid == 0) {
    if (outPath) {
      int fd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) {
        fprintf(stderr, "bench_measure: cannot open '%s': %s\n", outPath, strerror(errno));
        _exit(127);
      }
      dup2(fd, 1);
      close(fd);
    }
    execvp(argv[first], argv + first);
    fprintf(stderr, "bench_measure: cannot run '%s': %s\n", argv[first], strerror(errno));
    _exit(127);
  }

  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    fprintf(stderr, "bench_measure: cannot wait for '%s': %s\n", argv[first], strerror(errno));
    return 1;
  }
  double wall = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "bench_measure: '%s' ended with status word %d\n", argv[first], status);
    return 1;
  }
  printf("%.6f %ld\n", wall, usage.ru_maxrss);
  return 0;
}
