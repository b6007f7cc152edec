#include "results/table.h"

#include "resultdir/csv.h"
#include "run/settings.h"

std::string tableHeader() {
  std::string header;
  for (size_t i = 0; i < settings.labels.size(); i++) {
    if (i > 0) header += ',';
    appendField(header, settings.labPref + settings.labels[i]);
  }
  header += '\n';
  return header;
}

void tableRow(const StatMap& stats, std::string& row) {
  row.clear();
  for (size_t i = 0; i < settings.labels.size(); i++) {
    if (i > 0) row += ',';
    auto entry = stats.find(settings.labels[i]);
    if (entry != stats.end()) appendField(row, entry->second);
  }
  row += '\n';
}
