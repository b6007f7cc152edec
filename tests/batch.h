// A batch of the built harness with the fake tool, in a fresh directory:
// the inputs, the command line, and what the result directory holds.
#pragma once

#include "support.h"

#include <map>
#include <string>
#include <vector>

inline const char* const vemloxPath = VEMLOX_BIN;
inline const char* const fakeToolPath = FAKE_TOOL_BIN;
inline const char* const launcherPath = LAUNCHER_BIN;  // beside vemlox

// Runs the harness with `args` after its program name.
inline Outcome runVemlox(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {vemloxPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// One row of a table that needs no quoting, as field texts.
inline std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1) {
    out.push_back(row.substr(start, comma - start));
  }
  out.push_back(row.substr(start));
  return out;
}

// A table that needs no quoting as a map from a run's label (its first
// column) to its statistics by column.
inline std::map<std::string, std::map<std::string, std::string>> rowsByLabel(const std::string& table) {
  std::map<std::string, std::map<std::string, std::string>> byLabel;
  std::vector<std::string> rows = lines(table);
  if (rows.empty()) return byLabel;
  std::vector<std::string> names = fields(rows[0]);
  for (size_t i = 1; i < rows.size(); i++) {
    std::vector<std::string> values = fields(rows[i]);
    auto& row = byLabel[values[0]];
    for (size_t k = 0; k < names.size() && k < values.size(); k++) row[names[k]] = values[k];
  }
  return byLabel;
}

struct Batch {
  TempDir dir;
  std::string out = dir / "out";

  // An input file; for the fake tool's "cat" mode its content becomes the
  // run's stdout, `err` its stderr.
  std::string input(const std::string& name, const std::string& content, const std::string& err = "") {
    writeFile(dir / name, content);
    if (!err.empty()) writeFile(dir / name + ".err", err);
    return dir / name;
  }

  // vemlox --out OUT OPTIONS... INPUTS... -- TOOL...
  Outcome run(std::vector<std::string> options, const std::vector<std::string>& inputs,
              const std::vector<std::string>& tool = {fakeToolPath, "cat"}) {
    options.insert(options.begin(), {"--out", out});
    options.insert(options.end(), inputs.begin(), inputs.end());
    options.push_back("--");
    options.insert(options.end(), tool.begin(), tool.end());
    return runVemlox(options);
  }

  std::string stats() { return readFile(out + "/stats"); }
  std::vector<std::string> table() { return lines(stats()); }
  std::vector<std::string> timeouts() { return lines(readFile(out + "/timeouts")); }
};
