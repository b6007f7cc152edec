// The lines of the statistics table: a header of the prefixed labels and one
// row per run, fields separated by commas, quoted only where a field holds a
// comma, a double quote or a line break, each line ended by "\n".
#pragma once

#include "results/statmap.h"

#include <string>

// The header line of the labels of "--format".
std::string tableHeader();

// Replaces `row` with the run's row: for each label the value held under
// exactly that name, or nothing.
void tableRow(const StatMap& stats, std::string& row);
