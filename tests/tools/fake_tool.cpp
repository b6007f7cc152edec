// A tool for the harness's tests: `fake_tool MODE [ARG] INPUT`.
//   exit N     ends with exit code N
//   signal N   kills itself with signal N
//   spin       burns user CPU until the limit stops it
//   spin-sys   burns mostly system CPU (reads /dev/zero) until stopped
//   args       prints its arguments, one per line, on stdout, and every open
//              descriptor above 2 on stderr
//   cat        copies INPUT to stdout and INPUT.err, if present, to stderr
//   sigstate   prints the SigIgn and SigBlk lines of /proc/self/status: the
//              signals it was started with ignored and blocked
//   signals IGNORED BLOCKED PROGRAM [ARG...]
//              executes PROGRAM with exactly the signals IGNORED ignored and
//              BLOCKED blocked (comma-separated numbers, or - for none) and
//              every other disposition at its default
//   burn SECONDS
//              burns user CPU until it has used SECONDS of CPU, then exits 0
//   unreaped N SECONDS
//              ignores SIGCHLD, so that the kernel reaps its children, and
//              runs N children one after the other, each burning SECONDS
//              of user CPU; no one waits for their times; exits 0
//   forker MB N SECONDS [write]
//              allocates MB MiB and touches every page, starts N children
//              that share those pages (copy on write) and sleep SECONDS, or
//              with "write" first write to every page, making copies of
//              their own; prints "touched" once they all did; waits for
//              them and exits 0
//   peak       prints the record "VEMLOX_STAT own MIB": its own peak
//              resident set (VmHWM), which starts at its exec, in MiB
//   leave PROGRAM [ARG...]
//              moves itself out of every cgroup of a harness it is in
//              (".../vemlox.PID/..."), to the parent of vemlox.PID, where
//              it may (as root), and executes PROGRAM
//   memory MB SECONDS
//              allocates MB MiB and touches every page, prints "touched" on
//              stdout, sleeps SECONDS (a fraction too) and exits 0
//   census NAME=VALUE
//              prints the record "VEMLOX_STAT census N", N the number of
//              other processes whose environment holds NAME=VALUE (of those
//              whose environment it may read)
//   script CONTROL
//              runs the steps that INPUT holds, one a line: "out TEXT" and
//              "err TEXT" write TEXT and a newline on stdout or stderr,
//              "sleep MS" sleeps, "spin" burns user CPU until the limit stops
//              it, "exit N" ends with exit code N, "copy FROM TO" copies a
//              file, "term" sends SIGTERM to its parent, the harness, and
//              waits to be killed, "child" leaves a process behind that
//              sleeps for a minute, "touch MB" allocates MB MiB and writes
//              to every page; then it exits 0. Every run first appends
//              the input's label and a newline to CONTROL/log. When
//              CONTROL/plan holds "LABEL K", the run of LABEL replaces it
//              with "killed PID" and kills the harness, PID, with SIGKILL
//              before its step K (after its last one when K is their count),
//              then sleeps for a minute: the harness's end is to take it
//              along.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

static void copy(const std::string& path, int to) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  char block[65536];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) {
    if (write(to, block, n) != n) break;
  }
  close(fd);
}

// Calls `apply` for every number of a comma-separated list ("-": none).
template <typename Apply>
static void eachSignal(const std::string& list, Apply apply) {
  if (list == "-") return;
  std::stringstream numbers(list);
  for (std::string number; std::getline(numbers, number, ',');) apply(atoi(number.c_str()));
}

static double cpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Whether the environment of process `pid` holds the entry `entry`.
static bool environmentHolds(const char* pid, const std::string& entry) {
  std::string path = std::string("/proc/") + pid + "/environ";
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::string text;
  char block[65536];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
  close(fd);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, entry) == 0) return true;
    start = end + 1;
  }
  return false;
}

static void sleepMilliseconds(long ms) {
  struct timespec pause = {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

static void writeLine(int fd, const std::string& text) {
  std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
}

static std::string contentOf(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char block[65536];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The "script" mode: see the list of modes above.
static int runScript(const std::string& control, const std::string& input) {
  std::string label = input.substr(input.rfind('/') + 1);
  int log = open((control + "/log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  writeLine(log, label);
  close(log);
  std::vector<std::string> steps;
  std::stringstream text(contentOf(input));
  for (std::string step; std::getline(text, step);) steps.push_back(step);
  // The plan fires once: the run that fires it replaces it first.
  long killBefore = -1;
  std::string plan = control + "/plan";
  std::stringstream planned(contentOf(plan));
  std::string planLabel;
  long planStep = -1;
  if (planned >> planLabel >> planStep && planLabel == label) {
    int fd = open(plan.c_str(), O_WRONLY | O_TRUNC);
    writeLine(fd, "killed " + std::to_string(getppid()));
    close(fd);
    killBefore = planStep;
  }
  for (size_t i = 0; i <= steps.size(); i++) {
    if (static_cast<long>(i) == killBefore) {
      kill(getppid(), SIGKILL);
      sleepMilliseconds(60000);
      return 1;
    }
    if (i == steps.size()) break;
    std::stringstream words(steps[i]);
    std::string verb, rest;
    words >> verb;
    std::getline(words >> std::ws, rest);
    if (verb == "out" || verb == "err") {
      writeLine(verb == "out" ? 1 : 2, rest);
    } else if (verb == "sleep") {
      sleepMilliseconds(atol(rest.c_str()));
    } else if (verb == "spin") {
      volatile unsigned long n = 0;
      for (;;) n = n + 1;
    } else if (verb == "exit") {
      return atoi(rest.c_str());
    } else if (verb == "copy") {
      std::stringstream paths(rest);
      std::string from, to;
      paths >> from >> to;
      int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      copy(from, fd);
      close(fd);
    } else if (verb == "term") {
      kill(getppid(), SIGTERM);
      sleepMilliseconds(60000);
      return 1;
    } else if (verb == "touch") {
      size_t bytes = static_cast<size_t>(atol(rest.c_str())) << 20;
      volatile char* block = static_cast<volatile char*>(malloc(bytes));
      if (!block) return 1;
      for (size_t at = 0; at < bytes; at += 4096) block[at] = 1;
    } else if (verb == "child") {
      pid_t child = fork();
      if (child == 0) {
        sleepMilliseconds(60000);
        _exit(0);
      }
    }
  }
  return 0;
}

static int withSignals(const std::string& ignored, const std::string& blocked, char** argv) {
  for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);  // fails harmlessly for KILL, STOP and libc's own
  eachSignal(ignored, [](int sig) { signal(sig, SIG_IGN); });
  sigset_t mask;
  sigemptyset(&mask);
  eachSignal(blocked, [&mask](int sig) { sigaddset(&mask, sig); });
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  execv(argv[0], argv);
  perror(argv[0]);
  return 127;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  const char* input = argv[argc - 1];
  if (mode == "exit") return atoi(argv[2]);
  if (mode == "signal") {
    signal(atoi(argv[2]), SIG_DFL);
    raise(atoi(argv[2]));
    return 1;
  }
  if (mode == "spin") {
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
  }
  if (mode == "spin-sys") {
    static char block[1 << 20];
    int fd = open("/dev/zero", O_RDONLY);
    for (;;) {
      if (read(fd, block, sizeof block) < 0) return 1;
    }
  }
  if (mode == "args") {
    for (int i = 0; i < argc; i++) printf("%s\n", argv[i]);
    fflush(stdout);
    DIR* dir = opendir("/proc/self/fd");
    int own = dirfd(dir);
    while (struct dirent* entry = readdir(dir)) {
      int fd = atoi(entry->d_name);
      if (entry->d_name[0] != '.' && fd > 2 && fd != own) fprintf(stderr, "fd %d\n", fd);
    }
    closedir(dir);
    return 0;
  }
  if (mode == "sigstate") {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 1;
    char line[256];
    while (fgets(line, sizeof line, status)) {
      if (strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "SigBlk:", 7) == 0) fputs(line, stdout);
    }
    fclose(status);
    return 0;
  }
  if (mode == "signals" && argc >= 5) return withSignals(argv[2], argv[3], argv + 4);
  if (mode == "burn" && argc >= 3) {
    double seconds = atof(argv[2]);
    volatile unsigned long n = 0;
    while (cpuSeconds() < seconds) {
      for (int i = 0; i < 1000000; i++) n = n + 1;
    }
    return 0;
  }
  if (mode == "unreaped" && argc >= 4) {
    signal(SIGCHLD, SIG_IGN);
    double seconds = atof(argv[3]);
    for (int i = 0; i < atoi(argv[2]); i++) {
      pid_t child = fork();
      if (child == 0) {
        volatile unsigned long n = 0;
        while (cpuSeconds() < seconds) {
          for (int k = 0; k < 1000000; k++) n = n + 1;
        }
        _exit(0);
      }
      // With SIGCHLD ignored the wait returns only once the child is gone,
      // with ECHILD and no times.
      while (child > 0 && waitpid(child, nullptr, 0) == child) {
      }
    }
    return 0;
  }
  if (mode == "forker" && argc >= 5) {
    size_t bytes = static_cast<size_t>(atol(argv[2])) << 20;
    char* block = static_cast<char*>(malloc(bytes));
    if (!block) return 1;
    for (size_t at = 0; at < bytes; at += 4096) block[at] = 1;
    bool write = argc >= 6 && strcmp(argv[5], "write") == 0;
    int ready[2];
    if (pipe(ready) != 0) return 1;
    int children = atoi(argv[3]);
    for (int i = 0; i < children; i++) {
      if (fork() == 0) {
        if (write)
          for (size_t at = 0; at < bytes; at += 4096) block[at] = 2;
        if (::write(ready[1], "x", 1) != 1) _exit(1);
        sleepMilliseconds(static_cast<long>(atof(argv[4]) * 1000));
        _exit(0);
      }
    }
    char byte;
    for (int i = 0; i < children; i++)
      if (read(ready[0], &byte, 1) != 1) return 1;
    printf("touched\n");
    fflush(stdout);
    while (wait(nullptr) > 0) {
    }
    return block[bytes / 2] == 1 ? 0 : 1;
  }
  if (mode == "leave" && argc >= 3) {
    std::stringstream lines(contentOf("/proc/self/cgroup"));
    const std::string v2 = access("/sys/fs/cgroup/unified", F_OK) == 0 ? "/sys/fs/cgroup/unified" : "/sys/fs/cgroup";
    for (std::string line; std::getline(lines, line);) {
      size_t first = line.find(':'), second = line.find(':', first + 1), ours = line.find("/vemlox.");
      if (second == std::string::npos || ours == std::string::npos) continue;
      std::string controllers = line.substr(first + 1, second - first - 1);
      if (controllers.compare(0, 5, "name=") == 0) controllers.erase(0, 5);
      std::string dir = controllers.empty() ? v2 : "/sys/fs/cgroup/" + controllers;
      int fd = open((dir + line.substr(second + 1, ours - second - 1) + "/cgroup.procs").c_str(), O_WRONLY);
      if (fd < 0) continue;
      writeLine(fd, std::to_string(getpid()));
      close(fd);
    }
    execv(argv[2], argv + 2);
    return 127;
  }
  if (mode == "peak") {
    if (FILE* file = fopen("/proc/self/status", "r")) {
      char line[256];
      while (fgets(line, sizeof line, file))
        if (strncmp(line, "VmHWM:", 6) == 0) printf("VEMLOX_STAT own %.1f\n", atol(line + 6) / 1024.0);
      fclose(file);
    }
    return 0;
  }
  if (mode == "memory" && argc >= 4) {
    size_t bytes = static_cast<size_t>(atol(argv[2])) << 20;
    char* block = static_cast<char*>(malloc(bytes));
    if (!block) return 1;
    for (size_t at = 0; at < bytes; at += 4096) block[at] = 1;
    printf("touched\n");
    fflush(stdout);
    double seconds = atof(argv[3]);
    struct timespec pause = {static_cast<time_t>(seconds),
                             static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&pause, &pause) != 0) {
    }
    return block[bytes / 2] == 1 ? 0 : 1;
  }
  if (mode == "census" && argc >= 3) {
    int count = 0;
    if (DIR* proc = opendir("/proc")) {
      while (struct dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || atoi(entry->d_name) == getpid()) continue;
        if (environmentHolds(entry->d_name, argv[2])) count++;
      }
      closedir(proc);
    }
    printf("VEMLOX_STAT census %d\n", count);
    return 0;
  }
  if (mode == "script" && argc >= 4) return runScript(argv[2], input);
  if (mode == "cat") {
    copy(input, 1);
    copy(std::string(input) + ".err", 2);
    return 0;
  }
  return 2;
}
