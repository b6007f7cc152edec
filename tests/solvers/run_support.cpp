/*
 * Reads back what the harness wrote, looks up installed tools and tallies failures for the test
 * programs. A file that cannot be opened gives no lines, and so an empty table, which callers
 * notice by its row count. Checks gathers failures as they come and turns them into one exit code
 * at the end.
 */
#include "run_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

static std::vector<std::string> splitCommas(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    // Without a further comma, the huge count makes substr take the rest. "a,,b" gives three
    // fields, the middle one empty.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

Table readTable(const std::string& path) {
  Table table;
  std::vector<std::string> lines = readLines(path);
  if (lines.empty()) return table;
  table.header = splitCommas(lines[0]);
  for (size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> fields = splitCommas(lines[i]);
    std::map<std::string, std::string> row;
    // Surplus fields are dropped and missing ones leave their label out of the map; fieldCounts
    // keeps the real number.
    for (size_t j = 0; j < fields.size() && j < table.header.size(); j++) row[table.header[j]] = fields[j];
    table.rows.push_back(row);
    table.fieldCounts.push_back(fields.size());
  }
  return table;
}

std::string findTool(const std::string& name, const char* variable) {
  const char* set = std::getenv(variable);
  // A variable that is set decides alone: if its file is not executable, PATH is not tried.
  if (set && *set) return access(set, X_OK) == 0 ? set : "";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

void Checks::fail(const std::string& what) {
  failed++;
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

int Checks::result() const {
  if (failed) std::fprintf(stderr, "%d check(s) failed\n", failed);
  // The count itself would mislead as an exit code: 77 means skipped.
  return failed ? kFail : kPass;
}

bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole text must be used up, so "5ms" is refused, though value is already overwritten with
  // 5.
  return *end == 0;
}
