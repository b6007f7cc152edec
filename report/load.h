// Reading one result directory: the `stats` table, with its columns found by
// name in the header, and the `timeouts` list of labels. The harness writes
// no quoting, so a value holding a comma shifts the fields of its row; such
// rows are kept and warned about rather than trusted silently or dropped.
#pragma once

#include "report/report.h"

#include <string>
#include <string_view>
#include <vector>

// Fills `config.runs` from the text of a stats table and of a timeouts list.
// `dir` names the configuration in the warnings, which are appended one line
// each. Returns false and sets `error` when a needed column is missing.
bool parseStats(const std::string& statsText, const std::string& timeoutsText,
                const std::string& dir, const ReportSettings& settings,
                Config& config, std::vector<std::string>& warnings,
                std::string& error);

// Reads DIR/stats and DIR/timeouts and parses them. A missing or unreadable
// stats file is an error; a missing timeouts file is a warning and counts
// as an empty list.
bool loadConfig(const std::string& dir, const ReportSettings& settings,
                Config& config, std::vector<std::string>& warnings,
                std::string& error);

// The outcome of one run from its fields; `timeKnown` says whether its time
// parsed as a number. Sets `why` when the row itself is at fault.
Outcome classifyRun(bool inTimeouts, std::string_view status,
                    std::string_view answer, bool timeKnown,
                    const ReportSettings& settings, std::string& why);
