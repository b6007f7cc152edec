// The floor of the per-run cost: the least work that running a tool once per
// input under a CPU limit, with both streams captured and one table row per
// run, can take. The harness is timed against this program over the same
// inputs, so it does exactly that work and nothing else: no option parsing,
// no statistics map, no record scan (the captures of /bin/true are empty).
//
//   bench_floor OUTDIR TOOL INPUT...
//
// Per input: fork; the child sets RLIMIT_CPU, opens OUTDIR/<label>.stdout and
// OUTDIR/<label>.stderr onto descriptors 1 and 2 and execs TOOL INPUT; the
// parent waits, reads the children's user CPU time and appends the line
// "<label>,<cpu>,<status>" to OUTDIR/stats (open, write, close), as the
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

static double userSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
}

static void writeLine(const std::string& path, int mode, const char* text, size_t length) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | mode, 0644);
  if (fd < 0 || write(fd, text, length) != static_cast<ssize_t>(length) || close(fd) != 0)
    fprintf(stderr, "bench_floor: cannot write '%s': %s\n", path.c_str(), strerror(errno));
}

static void runOne(const std::string& outDir, char* tool, char* input) {
  const char* slash = strrchr(input, '/');
  std::string label = slash ? slash + 1 : input;
  std::string outPath = outDir + "/" + label + ".stdout";
  std::string errPath = outDir + "/" + label + ".stderr";
  char* argv[] = {tool, input, nullptr};

  double before = userSeconds();
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {cpuLimit, cpuLimit};
    setrlimit(RLIMIT_CPU, &limit);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    execv(tool, argv);
    _exit(127);
  }
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) status = -1;
  double cpu = userSeconds() - before;

  char line[512];
  int length = snprintf(line, sizeof line, "%s,%.3f,%d\n", label.c_str(), cpu, status);
  if (length > 0 && static_cast<size_t>(length) < sizeof line)
    writeLine(outDir + "/stats", O_APPEND, line, static_cast<size_t>(length));
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: bench_floor OUTDIR TOOL INPUT...\n");
    return 2;
  }
  std::string outDir = argv[1];
  static const char header[] = "File,Cpu,Status\n";
  writeLine(outDir + "/stats", O_TRUNC, header, sizeof header - 1);
  for (int i = 3; i < argc; i++) runOne(outDir, argv[2], argv[i]);
  return 0;
}
