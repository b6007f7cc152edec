// burn SECONDS | burn FILE
//
// Spends SECONDS of user CPU time (or the number of seconds written in FILE,
// the form the harness calls it in: the input is the last argument), then
// prints what getrusage(RUSAGE_SELF) says it used, as records:
//   VEMLOX_STAT selfUser S   user CPU seconds, microsecond resolution
//   VEMLOX_STAT selfSys S    system CPU seconds
//   VEMLOX_STAT parent NAME  the command name of its parent process, which
//                            tells whether a wrapper really stood between
//                            the harness and this process
// The harness's Cpu figure must account for at least selfUser.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

static double seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

static rusage selfUsage() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

static bool parseSeconds(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\n' || *end == '\t')) end++;
  return end != text.c_str() && end && *end == 0 && errno == 0 && value >= 0;
}

static std::string parentName() {
  std::ifstream in("/proc/" + std::to_string(getppid()) + "/comm");
  std::string name;
  if (!std::getline(in, name) || name.empty()) return "unknown";
  for (char& c : name)
    if (c == ' ' || c == '\t') c = '_';  // a record value is one token
  return name;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "burn: usage: burn SECONDS | burn FILE\n");
    return 2;
  }
  const char* arg = argv[argc - 1];
  double target = 0;
  if (!parseSeconds(arg, target)) {
    std::ifstream in(arg);
    if (!in) {
      std::fprintf(stderr, "burn: cannot read '%s': %s\n", arg, std::strerror(errno));
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parseSeconds(text, target)) {
      std::fprintf(stderr, "burn: '%s' holds no number of seconds\n", arg);
      return 1;
    }
  }

  // Each round of the recurrence takes about 10 ms, and the target is
  // overshot by less than one round. With a getrusage call every 0.1 ms
  // instead, burn dodged the kernel's tick-sampled CPU accounting (4 ms
  // ticks) when it shared a core: its CPU limit missed it (10 s of user time
  // under a 2 s limit) and its ticks were charged to the other processes on
  // the core, whose limits then struck early.
  volatile unsigned sink = 0;
  unsigned x = 1;
  rusage usage = selfUsage();
  while (seconds(usage.ru_utime) < target) {
    for (int i = 0; i < 8000000; i++) x = x * 1664525u + 1013904223u;
    sink = x;
    usage = selfUsage();
  }
  (void)sink;
  std::printf("VEMLOX_STAT selfUser %.6f\n", seconds(usage.ru_utime));
  std::printf("VEMLOX_STAT selfSys %.6f\n", seconds(usage.ru_stime));
  std::printf("VEMLOX_STAT parent %s\n", parentName().c_str());
  return 0;
}
