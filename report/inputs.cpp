/*
 * Turns a scored Comparison into one row per input, either as table cells or as a JSON array. Both
 * forms walk comparison.keys by position k and reach a configuration's run through runOfKey[c][k],
 * where kMissing means that it has none. InputRows makes the cells one row at a time and
 * inputCells collects them all, while inputsJson walks the keys by itself. InputRows keeps
 * references to the comparison, the configurations and the settings, so all three must outlive it.
 */
#include "report/inputs.h"

#include "report/format.h"
#include "resultdir/json.h"

#include <charconv>
#include <cstdio>

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::Solved: return "solved";
    case Outcome::Wrong: return "wrong";
    case Outcome::Timeout: return "timeout";
    case Outcome::Memout: return "memout";
    case Outcome::Error: return "error";
    case Outcome::Other: break;
  }
  return "other";
}

// A timeout, memory-out or error hides whatever answer was recorded. A wrong run that answered
// "sat" shows plain "sat", so only the wrong mark tells it from a solved one.
std::string verdictWord(const Run& run) {
  switch (run.outcome) {
    case Outcome::Solved:
    case Outcome::Wrong:
    case Outcome::Other:
      if (!run.answer.empty()) return std::string(run.answer);
      break;
    default: break;
  }
  return outcomeWord(run.outcome);
}

// "%.3f", as printf writes it (to_chars writes as printf does).
static std::string seconds(const Run& run) {
  // Empty stands for no time: row() shows it as "-" or an empty cell, inputsJson as null.
  if (!run.timed) return "";
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, run.time, std::chars_format::fixed, 3);
  // Fixed notation of a huge value, such as 1e100, does not fit the 64 bytes; snprintf then cuts
  // it to 63 characters.
  if (written.ec != std::errc()) {
    snprintf(text, sizeof text, "%.3f", run.time);
    return text;
  }
  // to_chars writes no terminating null, so the length comes from its end pointer.
  return std::string(text, written.ptr);
}

std::vector<std::string> inputColumns(const ReportSettings& settings) {
  return settings.columns.empty() ? std::vector<std::string>{settings.time} : settings.columns;
}

std::string columnValue(const Config& config, size_t r, size_t i, const ReportSettings& settings) {
  if (settings.columns.empty()) return seconds(config.runs[r]);
  const std::vector<std::string> columns = inputColumns(settings);
  if (columns[i] == settings.time) return seconds(config.runs[r]);
  // The stored values leave the time column out, so i has to be recounted. With time Cpu and
  // columns Mem, Cpu, Wall, Wall has i = 2 but index 1; at two values per run, run 3's Wall is
  // values[3 * 2 + 1], the eighth value.
  size_t index = 0;  // among the columns that are not the time column
  for (size_t j = 0; j < i; j++) index += columns[j] != settings.time;
  // The values lie run after run, equally many for each. Without any, perRun is 0 and the column
  // reads as empty.
  size_t perRun = config.runs.empty() ? 0 : config.values.size() / config.runs.size();
  return index < perRun ? config.values[r * perRun + index] : "";
}

// The header's name of a column: lower case, as the summary's time column.
static std::string columnName(const std::string& column) {
  // Settings made only to carry the name, so that every column is named by the rule of the time
  // column.
  ReportSettings named;
  named.time = column;
  return timeColumnName(named);
}

InputRows::InputRows(const Comparison& comparison, const std::vector<Config>& configs,
                     const ReportSettings& settings, bool oneMarksColumn)
    : comparison_(comparison),
      configs_(configs),
      settings_(settings),
      oneMarksColumn_(oneMarksColumn),
      expected_(checksAnswers(settings)),
      columns_(inputColumns(settings)) {}

size_t InputRows::size() const { return comparison_.keys.size() + 1; }

// Every row must have as many cells as the header, in the same order: a change to the cells of one
// branch has to be made in the other branches too. `i` must be below size(), as the key is read
// unchecked.
void InputRows::row(size_t i, std::vector<std::string>& row) const {
  const Comparison& comparison = comparison_;
  const std::vector<Config>& configs = configs_;
  const ReportSettings& settings = settings_;
  const bool oneMarksColumn = oneMarksColumn_, expected = expected_;
  const std::vector<std::string>& columns = columns_;
  row.clear();
  if (i == 0) {
    std::vector<std::string>& header = row;
    header.push_back("input");
    if (expected) header.push_back("expected");
    for (const Config& config : configs) {
      header.push_back(config.name);
      for (const std::string& column : columns) header.push_back(config.name + " " + columnName(column));
    }
    if (oneMarksColumn) {
      header.insert(header.end(), {"best", "marks"});
    } else {
      header.insert(header.end(), {"best", "wrong", "disagreement", "only"});
    }
    return;
  }
  const size_t k = i - 1;
  row.emplace_back(comparison.keys[k]);
  if (expected) row.push_back(expectedText(comparison.expected[k]));
  std::string wrong;
  for (size_t c = 0; c < configs.size(); c++) {
    size_t r = comparison.runOfKey[c][k];
    // A configuration without a run still fills its verdict cell and one cell per column, or the
    // cells after it would slide under the wrong headers.
    if (r == kMissing) {
      row.push_back("missing");
      for (size_t i = 0; i < columns.size(); i++) row.push_back(oneMarksColumn ? "-" : "");
      continue;
    }
    const Run& run = configs[c].runs[r];
    row.push_back(verdictWord(run));
    // This `i` hides the row number of the same name; the key's position was saved in k before.
    for (size_t i = 0; i < columns.size(); i++) {
      std::string value = columnValue(configs[c], r, i, settings);
      row.push_back(value.empty() && oneMarksColumn ? "-" : value);
    }
    // Names are joined by ", " inside the shared marks text and by a blank where wrong has a
    // column of its own.
    if (run.outcome == Outcome::Wrong) wrong += (wrong.empty() ? "" : oneMarksColumn ? ", " : " ") + configs[c].name;
  }
  // Both are positions in configs, or kMissing where no configuration qualifies.
  const size_t best = comparison.bestConfig[k], only = comparison.onlySolver[k];
  row.push_back(best == kMissing ? (oneMarksColumn ? "-" : "") : configs[best].name);
  if (oneMarksColumn) {
    std::string marks;
    auto add = [&](const std::string& mark) { marks += (marks.empty() ? "" : "; ") + mark; };
    if (!wrong.empty()) add("wrong: " + wrong);
    if (comparison.disagrees[k]) add("disagreement");
    if (only != kMissing) add("only " + configs[only].name);
    row.push_back(marks);
  } else {
    row.push_back(wrong);
    row.push_back(comparison.disagrees[k] ? "yes" : "");
    row.push_back(only == kMissing ? "" : configs[only].name);
  }
}

std::vector<std::vector<std::string>> inputCells(const Comparison& comparison, const std::vector<Config>& configs,
                                                 const ReportSettings& settings, bool oneMarksColumn) {
  const InputRows rows(comparison, configs, settings, oneMarksColumn);
  std::vector<std::vector<std::string>> cells(rows.size());
  for (size_t i = 0; i < cells.size(); i++) rows.row(i, cells[i]);
  return cells;
}

std::string inputsJson(const Comparison& comparison, const std::vector<Config>& configs,
                       const ReportSettings& settings) {
  const bool expected = checksAnswers(settings);
  std::vector<std::string> names;
  // Quoted and escaped once here, then used both as the member names of "runs" and as the values
  // of best, wrong and only.
  for (const Config& config : configs) names.push_back(jsonString(config.name));
  std::string out = "[";
  for (size_t k = 0; k < comparison.keys.size(); k++) {
    out += k ? ",\n    " : "\n    ";
    out += "{\"key\": " + jsonString(comparison.keys[k]);
    if (expected) {
      Expected e = comparison.expected[k];
      out += ", \"expected\": " + (e == Expected::None ? std::string("null") : jsonString(expectedText(e)));
    }
    out += ", \"runs\": {";
    std::string wrong;
    for (size_t c = 0; c < configs.size(); c++) {
      out += (c ? ", " : "") + names[c] + ": ";
      size_t r = comparison.runOfKey[c][k];
      if (r == kMissing) {
        out += "null";
        continue;
      }
      const Run& run = configs[c].runs[r];
      out += std::string("{\"outcome\": \"") + outcomeWord(run.outcome) + "\"";
      // Written whatever the outcome, so a timeout that printed an answer shows it here, though
      // its verdict word does not.
      if (!settings.answer.empty()) out += ", \"answer\": " + jsonString(run.answer);
      std::string time = seconds(run);
      // The time goes in as a bare number, so an untimed run needs null: empty text would leave
      // invalid JSON.
      out += ", \"time\": " + (time.empty() ? std::string("null") : time);
      // Only with --columns, and as strings: a time of 1.5 is 1.500 under "time" but "1.500" in
      // here.
      if (!settings.columns.empty()) {
        const std::vector<std::string> columns = inputColumns(settings);
        out += ", \"columns\": {";
        for (size_t i = 0; i < columns.size(); i++)
          out += (i ? ", " : "") + jsonString(columns[i]) + ": " + jsonString(columnValue(configs[c], r, i, settings));
        out += "}";
      }
      out += "}";
      // The names are quoted already, so the brackets alone make this a valid array, also when it
      // is empty.
      if (run.outcome == Outcome::Wrong) wrong += (wrong.empty() ? "" : ", ") + names[c];
    }
    const size_t best = comparison.bestConfig[k], only = comparison.onlySolver[k];
    out += "}, \"best\": " + (best == kMissing ? std::string("null") : names[best]);
    out += ", \"wrong\": [" + wrong + "], \"disagreement\": " + (comparison.disagrees[k] ? "true" : "false");
    out += ", \"only\": " + (only == kMissing ? std::string("null") : names[only]) + "}";
  }
  return out + (comparison.keys.empty() ? "]" : "\n  ]");
}
