// The statistics table, outDir + "/stats": a header line of the prefixed
// labels and one comma-separated row per run, no quoting, lines ended by
// "\n". Each operation opens, writes and closes the file, so the rows of
// finished runs are on disk while later runs go on.
#pragma once

#include "results/statmap.h"

#include <string>

// Creates or truncates the table and writes the header line. On failure
// prints the path and the reason on stderr and returns false.
bool startStatsTable();

// Appends the run's row: for each label the value held under exactly that
// name, or nothing. On failure prints the path and the reason on stderr and
// returns false; the rows written before stay.
bool appendStatsRow(const StatMap& stats);

// Append `text` to the file at `path`, or replace its content with `text`,
// in one write, checking the open, the write and the close; on failure print
// the path and the reason on stderr and return false. Used for the table and
// the timeouts list.
bool appendToFile(const std::string& path, const std::string& text);
bool replaceFile(const std::string& path, const std::string& text);
