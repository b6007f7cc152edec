// What the solver and fidelity tests need to drive the built harness from
// outside and read what it wrote. Each test is a program of its own that
// ctest runs: exit 0 passes, 1 fails, 77 skips.
#pragma once

#include "support.h"

#include <map>
#include <string>
#include <vector>

constexpr int kPass = 0, kFail = 1, kSkip = 77;

std::vector<std::string> readLines(const std::string& path);

// The harness's stats table: one map of label -> value per row, and the
// header's labels in order.
struct Table {
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<size_t> fieldCounts;  // fields found in each row
};
Table readTable(const std::string& path);

// The executable a wrapper would run: $variable if set, else `name` on PATH;
// empty when there is none.
std::string findTool(const std::string& name, const char* variable);

// Counts failed checks and reports each on stderr.
struct Checks {
  int failed = 0;
  void fail(const std::string& what);
  void expect(bool ok, const std::string& what) {
    if (!ok) fail(what);
  }
  int result() const;
};

bool parseNumber(const std::string& text, double& value);
