#include "report/load.h"

#include "resultdir/csv.h"
#include "resultdir/dir.h"
#include "resultdir/message.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// "DIR/NAME" as the library spells it in its own messages.
std::string pathOf(const std::string& dir, const char* name) {
  ResultDir named;
  named.path = dir;
  return pathIn(named, name);
}

// A table saved by an editor may start with a UTF-8 byte order mark, which
// would otherwise glue itself to the first column's name.
std::string_view withoutBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Why the time of a solved run cannot be scored; empty when it can.
std::string timeFault(std::string_view text, const ReportSettings& settings, double& seconds,
                      Outcome& outcome) {
  outcome = Outcome::Error;
  double value = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  bool number = parsed.ec == std::errc() || parsed.ec == std::errc::result_out_of_range;
  if (text.empty() || !number || parsed.ptr != text.data() + text.size())
    return settings.time + " is not a number; the solved run is counted as an error";
  if (parsed.ec == std::errc::result_out_of_range)
    return settings.time + " " + quoted(text) + " is out of range; the solved run is counted as an error";
  // from_chars reads "inf" and "nan" as numbers; neither is a time.
  if (!std::isfinite(value))
    return settings.time + " " + quoted(text) + " is not finite; the solved run is counted as an error";
  if (value < 0)
    return settings.time + " " + quoted(text) + " is negative; the solved run is counted as an error";
  // The harness stops every run at its limit, so a solved run beyond --limit
  // tells of a --limit below the one the runs had. Scored as solved, it would
  // give a PAR-2 that no batch under that limit can have.
  if (settings.limit > 0 && value > settings.limit) {
    outcome = Outcome::Timeout;
    return settings.time + " " + quoted(text) + " is above the limit of " + formatText("%g", settings.limit) +
           " s; the solved run is counted as a timeout";
  }
  outcome = Outcome::Solved;
  seconds = value;
  return "";
}

const size_t kNone = static_cast<size_t>(-1);

// A list of File labels (timeouts, memouts), whatever --key says. The count
// of rows that carry a label finds the labels without a row. The labels are
// all read before the map takes views of them.
class LabelList {
 public:
  explicit LabelList(const std::string& text) {
    forEachRecord(withoutBom(text), [&](size_t, std::string_view entry) {
      if (!entry.empty()) labels_.push_back(listLabel(entry));
    });
    for (const std::string& label : labels_)
      if (rows_.emplace(label, 0).second) order_.push_back(label);
  }
  // Whether the label is listed; counts its row.
  bool take(std::string_view label) {
    if (rows_.empty()) return false;
    auto found = rows_.find(label);
    if (found == rows_.end()) return false;
    found->second++;
    return true;
  }
  void warnUnmatched(const std::string& path, bool haveFile, const char* what,
                     std::vector<std::string>& warnings) const {
    if (!haveFile && !rows_.empty()) {
      warnings.push_back(quoted(path) + ": the table has no File column to match its " +
                         std::to_string(rows_.size()) + " labels; no run counts as " + what);
      return;
    }
    for (std::string_view label : order_)
      if (rows_.at(label) == 0) warnings.push_back(quoted(path) + ": " + quoted(label) + " has no row in the table");
  }

 private:
  std::vector<std::string> labels_;
  std::unordered_map<std::string_view, size_t> rows_;
  std::vector<std::string_view> order_;
};

size_t findColumn(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); i++)
    if (header[i] == name) return i;
  return kNone;
}

}  // namespace

// --------------------------------------------------------------- runs ---

Outcome classifyRun(bool inTimeouts, std::string_view status, std::string_view answer, std::string_view time,
                    const ReportSettings& settings, double& seconds, std::string& why) {
  return classifyRun(inTimeouts, false, status, answer, time, settings, seconds, why);
}

Outcome classifyRun(bool inTimeouts, bool inMemouts, std::string_view status, std::string_view answer,
                    std::string_view time, const ReportSettings& settings, double& seconds, std::string& why) {
  why.clear();
  if (inTimeouts) return Outcome::Timeout;
  if (inMemouts) return Outcome::Memout;
  long value = 0;
  auto parsed = std::from_chars(status.data(), status.data() + status.size(), value);
  if (status.empty() || parsed.ec != std::errc() || parsed.ptr != status.data() + status.size()) {
    why = settings.status + " " + quoted(status) + " is not a number; counted as an error";
    return Outcome::Error;
  }
  if (value != 0) return Outcome::Error;
  if (!settings.answer.empty()) {
    bool solved = false;
    for (const std::string& verdict : settings.solved) solved = solved || answer == verdict;
    if (!solved) return Outcome::Other;
  }
  Outcome outcome;
  why = timeFault(time, settings, seconds, outcome);
  return outcome;
}

// -------------------------------------------------------------- table ---

std::string parseStats(const std::string& statsText, const std::string& timeoutsText, const std::string& dir,
                       const ReportSettings& settings, Config& config, std::vector<std::string>& warnings,
                       const std::string& memoutsText) {
  const std::string statsPath = pathOf(dir, statsName);
  config.runs.clear();
  config.byKey.clear();
  std::vector<std::string_view> fields;
  std::string scratch;

  LabelList timeouts(timeoutsText), memouts(memoutsText);

  // The table grows to one run per line; sizing it up front spares the
  // rehashes, which dominate the time on large tables.
  size_t lines = static_cast<size_t>(std::count(statsText.begin(), statsText.end(), '\n'));
  config.runs.reserve(lines);
  config.byKey.reserve(lines);
  std::vector<size_t> lineOfRun;
  lineOfRun.reserve(lines);

  std::vector<std::string> header;
  size_t keyColumn = kNone, timeColumn = kNone, statusColumn = kNone, answerColumn = kNone, fileColumn = kNone;
  std::string error;
  bool first = true;

  forEachRecord(withoutBom(statsText), [&](size_t number, std::string_view record) {
    if (!error.empty()) return;
    if (first) {
      first = false;
      splitRecord(record, fields, scratch);
      for (std::string_view field : fields) {
        if (field.substr(0, settings.prefix.size()) == settings.prefix)
          field.remove_prefix(settings.prefix.size());
        header.emplace_back(field);
      }
      const std::pair<const std::string*, size_t*> wanted[] = {{&settings.key, &keyColumn},
                                                               {&settings.time, &timeColumn},
                                                               {&settings.status, &statusColumn},
                                                               {&settings.answer, &answerColumn}};
      for (const auto& [name, column] : wanted) {
        if (name->empty()) continue;
        *column = findColumn(header, *name);
        if (*column == kNone && error.empty())
          error = "no column " + quoted(settings.prefix + *name) + " in the header of " + quoted(statsPath);
      }
      fileColumn = findColumn(header, "File");
      return;
    }
    // Built only for a warning: most rows need none.
    auto where = [&](std::string_view key) {
      std::string text = statsPath + " line " + std::to_string(number);
      return key.empty() ? text : text + " (" + settings.key + " " + quoted(key) + ")";
    };
    if (record.empty()) {
      warnings.push_back(where("") + ": empty line skipped");
      return;
    }
    splitRecord(record, fields, scratch);
    auto field = [&](size_t column) { return column < fields.size() ? fields[column] : std::string_view(); };
    std::string_view key = field(keyColumn);
    if (key.empty()) {
      warnings.push_back(where("") + ": no " + settings.key + " value; row skipped");
      return;
    }
    if (fields.size() != header.size())
      warnings.push_back(where(key) + ": " + std::to_string(fields.size()) + " fields, the header has " +
                         std::to_string(header.size()) +
                         (fields.size() < header.size() ? "; the missing ones count as empty"
                                                        : "; a value may hold a comma"));

    auto [seen, fresh] = config.byKey.emplace(std::string(key), config.runs.size());
    if (!fresh) {
      warnings.push_back(where(key) + ": repeats the key of line " + std::to_string(lineOfRun[seen->second]) +
                         "; this row is ignored");
      return;
    }
    bool inTimeouts = fileColumn != kNone && timeouts.take(field(fileColumn));
    bool inMemouts = fileColumn != kNone && memouts.take(field(fileColumn));
    Run run;
    run.key = seen->first;
    if (answerColumn != kNone) run.answer = std::string(field(answerColumn));
    std::string why;
    run.outcome = classifyRun(inTimeouts, inMemouts, field(statusColumn), run.answer, field(timeColumn), settings,
                              run.time, why);
    if (!why.empty()) warnings.push_back(where(key) + ": " + why);
    config.runs.push_back(std::move(run));
    lineOfRun.push_back(number);
  });
  if (!error.empty()) return error;
  if (header.empty()) warnings.push_back(quoted(statsPath) + " is empty, not even a header line");

  timeouts.warnUnmatched(pathOf(dir, timeoutsName), fileColumn != kNone, "a timeout", warnings);
  memouts.warnUnmatched(pathOf(dir, memoutsName), fileColumn != kNone, "a memory-out", warnings);
  return "";
}

// ---------------------------------------------------------------- files ---

std::string loadConfig(const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings) {
  ResultDir handle;
  std::string error = openResultDir(dir, handle);
  std::string statsText, timeoutsText, memoutsText;
  if (error.empty()) error = readIn(handle, statsName, statsText);
  if (error.empty()) {
    std::string unread = readIn(handle, timeoutsName, timeoutsText);
    if (!unread.empty()) {
      warnings.push_back(unread + "; no run counts as a timeout");
      timeoutsText.clear();
    }
    // Harnesses before the memory limit wrote no memouts list: its absence
    // says nothing, and is no warning.
    bool missing = false;
    unread = readIn(handle, memoutsName, memoutsText, &missing);
    config.hasMemouts = unread.empty() && !missing;
    if (!unread.empty()) {
      warnings.push_back(unread + "; no run counts as a memory-out");
      memoutsText.clear();
    }
  }
  closeResultDir(handle);
  if (!error.empty()) return error;
  return parseStats(statsText, timeoutsText, dir, settings, config, warnings, memoutsText);
}
