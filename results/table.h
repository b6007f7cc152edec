// The lines of the statistics table: a header of the prefixed labels and one
// row per run, each field as resultdir/csv.h writes it (quoted only where it
// must be), each line ended by "\n".
#pragma once

#include "results/statmap.h"

#include <string>
#include <vector>

// The header line of `labels` (those of "--format"), each after `prefix`.
std::string headerLine(const std::vector<std::string>& labels, const std::string& prefix);

// Replaces `row` with the run's row: for each label the value held under
// exactly that name, or nothing.
void tableRow(const StatMap& stats, const std::vector<std::string>& labels, std::string& row);
