// Helpers for the tests that drive built programs from outside.
#pragma once

#include <string>
#include <vector>

struct Outcome {
  int exitCode = -1;  // or 128 + signal
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) with `input` on its standard input, in the
// directory `cwd` (the current one when empty), capturing its standard
// output and standard error, and waits for it.
Outcome runProgram(const std::vector<std::string>& argv, const std::string& input = "", const std::string& cwd = "");

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// The records of a CSV file as Python's csv module reads them (python3
// must be there), each field's bytes as written.
std::vector<std::vector<std::string>> csvRecords(const std::string& path);

// Whether this is a CI run (CI=true), where every tool a test needs is
// installed, so that a missing one is a fault and not a reason to skip.
bool inCI();

// Whether `name` is a program on PATH.
bool haveProgram(const std::string& name);

// The user name of a second user for the tests that hand files to another
// user; made with useradd when missing. Only root can make or use one.
extern const char* const otherUserName;
void ensureOtherUser();

// A fresh directory under $TMPDIR (or /tmp), removed with its content at the
// end of the test.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};
