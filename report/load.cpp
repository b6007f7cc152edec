#include "report/load.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------- text ---

// Calls `line` for each line of `text` with its 1-based number. A last line
// without "\n" counts; a "\r" before the "\n" is dropped, so that a table
// edited on another system still reads.
template <typename F>
static void forEachLine(std::string_view text, F line) {
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    line(++number, piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

static void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    size_t comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

static std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// --------------------------------------------------------------- runs ---

Outcome classifyRun(bool inTimeouts, std::string_view status, std::string_view answer,
                    bool timeKnown, const ReportSettings& settings, std::string& why) {
  why.clear();
  if (inTimeouts) return Outcome::Timeout;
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
  if (!timeKnown) {
    why = settings.time + " is not a number; the solved run is counted as an error";
    return Outcome::Error;
  }
  return Outcome::Solved;
}

static bool parseTime(std::string_view text, double& time) {
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), time);
  return !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
         std::isfinite(time) && time >= 0;
}

// -------------------------------------------------------------- table ---

static const size_t kNone = static_cast<size_t>(-1);

static size_t findColumn(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); i++)
    if (header[i] == name) return i;
  return kNone;
}

bool parseStats(const std::string& statsText, const std::string& timeoutsText,
                const std::string& dir, const ReportSettings& settings, Config& config,
                std::vector<std::string>& warnings, std::string& error) {
  const std::string statsPath = dir + "/stats";
  config.runs.clear();
  config.byKey.clear();

  // Timeouts hold the File label of the run, whatever --key says. The value
  // counts the rows that carry the label, to report labels without a row.
  // The views point into timeoutsText, which outlives the map.
  std::unordered_map<std::string_view, size_t> timeouts;
  std::vector<std::string_view> timeoutOrder;
  forEachLine(timeoutsText, [&](size_t, std::string_view line) {
    if (!line.empty() && timeouts.emplace(line, 0).second) timeoutOrder.push_back(line);
  });

  // The table grows to one run per line; sizing it up front spares the
  // rehashes, which dominate the time on large tables.
  size_t lines = static_cast<size_t>(std::count(statsText.begin(), statsText.end(), '\n'));
  config.runs.reserve(lines);
  config.byKey.reserve(lines);
  std::vector<size_t> lineOfRun;
  lineOfRun.reserve(lines);

  std::vector<std::string> header;
  std::vector<std::string_view> fields;
  size_t keyColumn = kNone, timeColumn = kNone, statusColumn = kNone, answerColumn = kNone,
         fileColumn = kNone;
  bool ok = true;

  forEachLine(statsText, [&](size_t number, std::string_view line) {
    if (!ok) return;
    if (number == 1) {
      splitFields(line, fields);
      for (std::string_view field : fields) {
        if (field.substr(0, settings.prefix.size()) == settings.prefix)
          field.remove_prefix(settings.prefix.size());
        header.emplace_back(field);
      }
      const std::pair<const std::string*, size_t*> wanted[] = {
          {&settings.key, &keyColumn},
          {&settings.time, &timeColumn},
          {&settings.status, &statusColumn},
          {&settings.answer, &answerColumn}};
      for (const auto& [name, column] : wanted) {
        if (name->empty()) continue;
        *column = findColumn(header, *name);
        if (*column == kNone && ok) {
          error = "no column " + quoted(settings.prefix + *name) + " in the header of " +
                  quoted(statsPath);
          ok = false;
        }
      }
      fileColumn = findColumn(header, "File");
      return;
    }
    // Built only for a warning: most rows need none.
    auto where = [&](std::string_view key) {
      std::string text = statsPath + " line " + std::to_string(number);
      return key.empty() ? text : text + " (" + settings.key + " " + quoted(key) + ")";
    };
    if (line.empty()) {
      warnings.push_back(where("") + ": empty line skipped");
      return;
    }
    splitFields(line, fields);
    auto field = [&](size_t column) {
      return column < fields.size() ? fields[column] : std::string_view();
    };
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
      warnings.push_back(where(key) + ": repeats the key of line " +
                         std::to_string(lineOfRun[seen->second]) + "; this row is ignored");
      return;
    }
    bool inTimeouts = false;
    if (fileColumn != kNone && !timeouts.empty()) {
      auto timeout = timeouts.find(field(fileColumn));
      if (timeout != timeouts.end()) {
        inTimeouts = true;
        timeout->second++;
      }
    }
    Run run;
    run.key = seen->first;
    if (answerColumn != kNone) run.answer = std::string(field(answerColumn));
    bool timeKnown = parseTime(field(timeColumn), run.time);
    std::string why;
    run.outcome = classifyRun(inTimeouts, field(statusColumn), run.answer, timeKnown, settings, why);
    if (!why.empty()) warnings.push_back(where(key) + ": " + why);
    config.runs.push_back(std::move(run));
    lineOfRun.push_back(number);
  });
  if (!ok) return false;
  if (header.empty()) warnings.push_back(quoted(statsPath) + " is empty, not even a header line");

  const std::string timeoutsPath = dir + "/timeouts";
  if (fileColumn == kNone && !timeouts.empty()) {
    warnings.push_back(quoted(timeoutsPath) + ": the table has no File column to match its " +
                       std::to_string(timeouts.size()) + " labels; no run counts as a timeout");
  } else {
    for (std::string_view label : timeoutOrder)
      if (timeouts[label] == 0)
        warnings.push_back(quoted(timeoutsPath) + ": " + quoted(label) + " has no row in the table");
  }
  return true;
}

// ---------------------------------------------------------------- files ---

// Reads the whole file; returns false with errno set when it cannot.
static bool readFile(const std::string& path, std::string& text) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  text.clear();
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool failed = ferror(file);
  int saved = errno;
  fclose(file);
  errno = saved;
  return !failed;
}

bool loadConfig(const std::string& dir, const ReportSettings& settings, Config& config,
                std::vector<std::string>& warnings, std::string& error) {
  std::string statsText, timeoutsText;
  const std::string statsPath = dir + "/stats";
  if (!readFile(statsPath, statsText)) {
    error = "cannot read " + quoted(statsPath) + ": " + strerror(errno);
    return false;
  }
  const std::string timeoutsPath = dir + "/timeouts";
  if (!readFile(timeoutsPath, timeoutsText)) {
    warnings.push_back("cannot read " + quoted(timeoutsPath) + ": " + strerror(errno) +
                       "; no run counts as a timeout");
    timeoutsText.clear();
  }
  return parseStats(statsText, timeoutsText, dir, settings, config, warnings, error);
}
