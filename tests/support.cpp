/*
 * Runs programs for the tests and handles the files, scratch directories and second user they
 * need. The center is runProgram, which forks, redirects the three standard streams to files in
 * its own TempDir, waits, and reads the results back through readFile before that directory is
 * removed. The program lookup, the user setup and the CSV reader all go through it with /bin/sh,
 * so they judge by exit code and captured output.
 */
#include "support.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sys/file.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool inCI() {
  const char* ci = getenv("CI");
  return ci && std::string(ci) == "true";
}

bool haveProgram(const std::string& name) {
  return runProgram({"/bin/sh", "-c", "command -v " + name + " >/dev/null"}).exitCode == 0;
}

const char* const otherUserName = "vemlox-other";

void ensureOtherUser() {
  // Tests run side by side: a second useradd while the first holds the
  // password files fails, and the user would be missing for that test. The
  // lock makes the second wait and then find the user made.
  const char* base = getenv("TMPDIR");
  std::string lockPath = std::string(base && *base ? base : "/tmp") + "/vemlox-test-useradd.lock";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  runProgram(
      {"/bin/sh", "-c",
       std::string("id ") + otherUserName + " >/dev/null 2>&1 || useradd -M -N -s /usr/sbin/nologin " + otherUserName});
  // Closing the descriptor gives up the lock; if the lock file could not be opened, the user is
  // made without one.
  if (lock >= 0) close(lock);
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vemlox-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits content before its directory, which remove needs to find empty; FTW_PHYS
  // keeps the walk from following links out of the tree.
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

Outcome runProgram(const std::vector<std::string>& argv, const std::string& input, const std::string& cwd) {
  TempDir scratch;
  std::string inPath = scratch / "in", outPath = scratch / "out", errPath = scratch / "err";
  writeFile(inPath, input);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close_range(3, ~0u, 0);  // what the tests' own runner holds is not the program's to inherit
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  // A program killed by SIGKILL (9) gives 137, as a shell reports it.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readFile(outPath);
  outcome.err = readFile(errPath);
  return outcome;
}

// The records of a CSV file as Python's csv module reads them.
std::vector<std::vector<std::string>> csvRecords(const std::string& path) {
  const char* script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:\n"
      "    for row in csv.reader(f, strict=True):\n"
      "        print(' '.join(field.encode('utf-8', 'surrogateescape').hex() for field in row))\n";
  // After -c, sh takes the next words as $0 and $1, so script and path need no quoting.
  Outcome o = runProgram({"/bin/sh", "-c", "exec python3 -c \"$0\" \"$1\"", script, path});
  if (o.exitCode != 0) return {{"python3 could not read " + path + ": " + o.err}};
  std::vector<std::vector<std::string>> records;
  std::istringstream out(o.out);
  for (std::string line; std::getline(out, line);) {
    // Fields arrive as hex split by single blanks: "61 6263" gives "a" and "bc", and an empty line
    // gives one empty field.
    std::vector<std::string> record(1);
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        record.emplace_back();
        i += 1;
      } else {
        record.back() += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        i += 2;
      }
    }
    records.push_back(record);
  }
  return records;
}
