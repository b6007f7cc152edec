/*
 * Joins fields with commas in label order, so header and rows given the same labels line up.
 */
#include "results/table.h"

#include "resultdir/csv.h"

std::string headerLine(const std::vector<std::string>& labels, const std::string& prefix) {
  std::string header;
  for (size_t i = 0; i < labels.size(); i++) {
    if (i > 0) header += ',';
    // Joined first, so that any quoting encloses both as one field.
    appendField(header, prefix + labels[i]);
  }
  header += '\n';
  return header;
}

void tableRow(const StatMap& stats, const std::vector<std::string>& labels, std::string& row) {
  row.clear();
  for (size_t i = 0; i < labels.size(); i++) {
    if (i > 0) row += ',';
    auto entry = stats.find(labels[i]);
    // A missing label still keeps its comma: values 1, none, 3 give "1,,3".
    if (entry != stats.end()) appendField(row, entry->second);
  }
  row += '\n';
}
