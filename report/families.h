// The results per family as competitions print them: for every family (the
// folders nearest the input, --family-depth) one row per configuration with
// its solved runs by verdict, its wrong answers, timeouts, memory-outs and
// PAR-2 over the family's inputs. Given wherever the keys come from more
// than one family, for one configuration too.
#pragma once

#include "report/report.h"
#include "report/score.h"

#include <string>
#include <vector>

struct FamilyResult {
  std::string family;
  size_t config = 0;
  Summary summary;  // over the family's inputs; a missing run is unsolved
};

// In the order of the families' names, the configurations in theirs; empty
// when every key is in one family.
std::vector<FamilyResult> familyResults(const Comparison& comparison, const std::vector<Config>& configs,
                                        const ReportSettings& settings);

// The rows as cells, the header first.
std::vector<std::vector<std::string>> familyResultCells(const std::vector<FamilyResult>& results,
                                                        const std::vector<Config>& configs,
                                                        const ReportSettings& settings);

// The rows as a JSON array, indented for the report.
std::string familyResultsJson(const std::vector<FamilyResult>& results, const std::vector<Config>& configs,
                              const ReportSettings& settings);
