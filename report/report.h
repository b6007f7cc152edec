// vemlox-report compares finished result directories. The data flows one way:
// the command line fills ReportSettings, each directory becomes a Config
// (load.h), the configurations become one Comparison (score.h), and the
// Comparison is printed (format.h) and plotted (plots.h). Nothing here runs a
// tool.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct ReportSettings {
  std::vector<std::string> names;  // configuration names, parallel to dirs
  std::vector<std::string> dirs;   // result directories, in command-line order
  std::string prefix;              // stripped from header fields that start with it
  std::string key = "File";        // column that matches runs across configurations
  std::string time = "Cpu";        // seconds, used for the scores and the plots
  std::string status = "Status";   // waitpid status word; 0 is a clean exit
  std::string answer;              // verdict column; empty: verdicts are not read
  std::vector<std::string> solved = {"sat", "unsat"};  // verdicts that count as solved
  double limit = 0;                // CPU limit in seconds; 0: not given
  std::string format = "text";     // text, markdown, csv or json
  std::string plotsDir;            // empty: no plots

  // Found in the directories rather than given.
  bool memouts = false;            // a directory has a memouts list: the summary counts memory-outs
};

// How a run ended. A run in the timeouts list is a timeout whatever its
// status, one in the memouts list a memory-out; a non-zero or unreadable
// status is an error; a clean exit whose verdict is not one of the solved
// ones is "other".
enum class Outcome { Solved, Timeout, Memout, Error, Other };

struct Run {
  std::string key;
  std::string answer;  // empty without --answer
  double time = 0;     // meaningful for solved runs only
  Outcome outcome = Outcome::Other;
};

// One result directory: its runs in table order, one per key.
struct Config {
  std::string name;
  std::string dir;
  bool hasMemouts = false;  // the directory has a memouts list (harnesses before it had none)
  std::vector<Run> runs;
  std::unordered_map<std::string, size_t> byKey;  // key -> index into runs
};
