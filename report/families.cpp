/*
 * Breaks the comparison down by family, with one scored summary for each pair of family and
 * configuration. familyResults builds the list, family after family, and familyResultCells and
 * familyResultsJson turn it into table cells or JSON. The optional columns hang on the same
 * settings in both, and a header cell and its value are added under the same condition, so a
 * change to one needs the other.
 */
#include "report/families.h"

#include "report/format.h"
#include "report/significance.h"
#include "resultdir/json.h"

#include <cstdio>
#include <map>

static std::string number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::vector<FamilyResult> familyResults(const Comparison& comparison, const std::vector<Config>& configs,
                                        const ReportSettings& settings) {
  std::vector<FamilyResult> results;
  const auto families = familyGroups(comparison, settings.familyDepth);
  // With fewer than two families the breakdown would only repeat the overall summary. Callers take
  // the empty list as the sign to leave the section out.
  if (families.size() < 2) return results;
  const size_t count = configs.size();
  for (const auto& [name, keys] : families)
    for (size_t c = 0; c < count; c++) {
      FamilyResult result;
      result.family = name;
      result.config = c;
      result.summary.name = configs[c].name;
      // Sized before a run is counted, since the cells and the JSON read one count for each entry
      // of settings.solved.
      result.summary.verdicts.assign(settings.solved.size(), 0);
      results.push_back(std::move(result));
    }
  // One pass over the keys in their order, which is each family's too: the
  // sums add up as they would family by family.
  std::vector<size_t> familyOfKey(comparison.keys.size());
  for (size_t f = 0; f < families.size(); f++)
    for (size_t k : families[f].second) familyOfKey[k] = f;
  for (size_t k = 0; k < familyOfKey.size(); k++)
    for (size_t c = 0; c < count; c++) {
      // The summaries of a family lie together, one per configuration: with 3 configurations,
      // family 2 and configuration 1 are at 2 * 3 + 1 = 7.
      Summary& summary = results[familyOfKey[k] * count + c].summary;
      size_t r = comparison.runOfKey[c][k];
      if (r == kMissing)
        summary.missing++;
      else
        countRun(configs[c].runs[r], settings, summary);
    }
  // Scores come after the pass, when each summary holds all of its runs and missing inputs.
  for (FamilyResult& result : results) scoreSummary(settings, result.summary);
  return results;
}

std::vector<std::vector<std::string>> familyResultCells(const std::vector<FamilyResult>& results,
                                                        const std::vector<Config>& configs,
                                                        const ReportSettings& settings) {
  std::vector<std::string> header = {"family", "configuration", "solved"};
  if (!settings.answer.empty()) header.insert(header.end(), settings.solved.begin(), settings.solved.end());
  if (showsWrong(settings)) header.push_back("wrong");
  header.push_back("timeouts");
  if (settings.memouts) header.push_back("memouts");
  header.push_back("par2");
  std::vector<std::vector<std::string>> cells = {header};
  for (const FamilyResult& result : results) {
    const Summary& s = result.summary;
    std::vector<std::string> row = {result.family, configs[result.config].name, std::to_string(s.solved)};
    if (!settings.answer.empty())
      for (size_t count : s.verdicts) row.push_back(std::to_string(count));
    if (showsWrong(settings)) row.push_back(std::to_string(s.wrong));
    row.push_back(std::to_string(s.timeouts));
    if (settings.memouts) row.push_back(std::to_string(s.memouts));
    row.push_back(s.hasPar2 ? number(s.par2) : "-");
    cells.push_back(std::move(row));
  }
  return cells;
}

std::string familyResultsJson(const std::vector<FamilyResult>& results, const std::vector<Config>& configs,
                              const ReportSettings& settings) {
  std::string out = "[";
  for (size_t i = 0; i < results.size(); i++) {
    const Summary& s = results[i].summary;
    // A missing run raised missing and did not go through countRun, so inputs adds the two to
    // cover the family.
    out += std::string(i ? "," : "") + "\n    {\"family\": " + jsonString(results[i].family) +
           ", \"configuration\": " + jsonString(configs[results[i].config].name) +
           ", \"inputs\": " + std::to_string(s.runs + s.missing) + ", \"solved\": " + std::to_string(s.solved);
    if (!settings.answer.empty()) {
      out += ", \"verdicts\": {";
      for (size_t v = 0; v < settings.solved.size(); v++)
        out += (v ? ", " : "") + jsonString(settings.solved[v]) + ": " + std::to_string(s.verdicts[v]);
      out += "}";
    }
    if (showsWrong(settings)) out += ", \"wrong\": " + std::to_string(s.wrong);
    out += ", \"timeouts\": " + std::to_string(s.timeouts);
    if (settings.memouts) out += ", \"memouts\": " + std::to_string(s.memouts);
    out += ", \"par2\": " + (s.hasPar2 ? number(s.par2) : std::string("null")) + "}";
  }
  return out + (results.empty() ? "]" : "\n  ]");
}
