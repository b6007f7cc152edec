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
Outcome runProgram(const std::vector<std::string>& argv, const std::string& input = "",
                   const std::string& cwd = "");

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// A fresh directory under $TMPDIR (or /tmp), removed with its content at the
// end of the test.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};
