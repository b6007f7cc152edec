// Reading one result directory: the table, with its columns found by name in
// the header, and the list of the runs that the CPU limit stopped. Both are
// read as the library reads them, quoted fields included; tables written
// before the harness quoted read as plain lines, so a value holding a comma
// there shifts the fields of its row. Such rows are kept and warned about
// rather than trusted silently or dropped.
#pragma once

#include "report/report.h"

#include <string>
#include <string_view>
#include <vector>

// Fills `config.runs` from the text of a table, of a timeouts list and of a
// memouts list. `dir` names the configuration in the warnings, which are
// appended one line each. Returns the error, empty on success: a needed
// column is missing.
std::string parseStats(const std::string& statsText, const std::string& timeoutsText,
                       const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings, const std::string& memoutsText = "");

// Reads the table and the lists of `dir` and parses them. A table that
// cannot be read is an error; a timeouts list that cannot be read (or is
// missing) is a warning and counts as an empty list; so is a memouts list
// that cannot be read, but a missing one (an older harness wrote none) is
// an empty list without a word.
std::string loadConfig(const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings);

// The outcome of one run from its fields. `seconds` gets the time of a
// solved run. Sets `why` when the row itself is at fault: a status that is
// no number, or a solved run whose time cannot be scored (no number, not
// finite, negative: an error) or lies above --limit (a timeout).
Outcome classifyRun(bool inTimeouts, std::string_view status, std::string_view answer,
                    std::string_view time, const ReportSettings& settings, double& seconds,
                    std::string& why);
// The same for a run that may also be listed in the memouts list; the
// timeouts list comes first.
Outcome classifyRun(bool inTimeouts, bool inMemouts, std::string_view status, std::string_view answer,
                    std::string_view time, const ReportSettings& settings, double& seconds,
                    std::string& why);
