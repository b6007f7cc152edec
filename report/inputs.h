// The rows per input (--per-input, and the table of the page): for every
// key each configuration's verdict and time, the expected answer when
// answers are checked, and the marks: the virtual best's choice, the
// configurations that answered wrong, a disagreement, and the one
// configuration that alone solved the input.
#pragma once

#include "report/report.h"
#include "report/score.h"

#include <string>
#include <vector>

// The verdict of a run as the rows show it: the answer of a solved run (or
// "solved" without --answer), the answer of a wrong one, "timeout",
// "memout", "error", the answer of an unsolved clean exit (or "other").
std::string verdictWord(const Run& run);

// The columns shown per configuration beside the verdict: --columns, or
// the time column alone.
std::vector<std::string> inputColumns(const ReportSettings& settings);

// The value of the i-th of those columns for run `r` of the configuration:
// the time column's as the report read it (the median over repeats), any
// other as the table holds it.
std::string columnValue(const Config& config, size_t r, size_t i, const ReportSettings& settings);

// The outcome as one word: solved, wrong, timeout, memout, error, other.
const char* outcomeWord(Outcome outcome);

// The rows as cells, the header row first. With `oneMarksColumn` the marks
// share one column, as text and Markdown read best ("wrong: z3;
// disagreement; only cvc5"); otherwise, as in csv, each mark has its own:
// best, wrong, disagreement, only.
std::vector<std::vector<std::string>> inputCells(const Comparison& comparison, const std::vector<Config>& configs,
                                                 const ReportSettings& settings, bool oneMarksColumn);

// The same rows one at a time, so that a report of many inputs never holds
// them all: row(0, cells) the header, row(k + 1, cells) key k's.
class InputRows {
 public:
  InputRows(const Comparison& comparison, const std::vector<Config>& configs, const ReportSettings& settings,
            bool oneMarksColumn);
  size_t size() const;  // the rows, the header's included
  void row(size_t i, std::vector<std::string>& cells) const;

 private:
  const Comparison& comparison_;
  const std::vector<Config>& configs_;
  const ReportSettings& settings_;
  bool oneMarksColumn_, expected_;
  std::vector<std::string> columns_;
};

// The rows as a JSON array, one object per key, indented for the report.
std::string inputsJson(const Comparison& comparison, const std::vector<Config>& configs,
                       const ReportSettings& settings);
