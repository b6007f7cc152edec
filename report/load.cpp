#include "report/load.h"

#include "report/meta.h"
#include "report/repeats.h"
#include "report/score.h"
#include "report/stats.h"

#include "resultdir/csv.h"
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/message.h"
#include "resultdir/names.h"
#include "resultdir/work.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Why the time of a solved run cannot be scored; empty when it can.
std::string timeFault(std::string_view text, const ReportSettings& settings, double& seconds, Outcome& outcome) {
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
  if (value < 0) return settings.time + " " + quoted(text) + " is negative; the solved run is counted as an error";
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
//
// The harness writes a list in the order of the table's rows, so it is
// first walked in step with the table (`inStep`): a row is listed when its
// label is the next one of the list. That is what the map says as long as
// every label of the list was met so (walked) and no two rows share a
// label; where either fails, the table is read again with the map.
class LabelList {
 public:
  LabelList(const std::string& text, bool inStep) : inStep_(inStep) {
    forEachRecord(skipByteOrderMark(text), [&](size_t, std::string_view entry) {
      if (!entry.empty()) labels_.push_back(listLabel(entry));
    });
    if (inStep) return;
    for (const std::string& label : labels_)
      if (rows_.emplace(label, 0).second) order_.push_back(label);
  }
  bool empty() const { return labels_.empty(); }
  // In step: every label was met in turn.
  bool walked() const { return !inStep_ || next_ == labels_.size(); }
  // Whether the label is listed; counts its row.
  bool take(std::string_view label) {
    if (inStep_) {
      if (next_ == labels_.size() || labels_[next_] != label) return false;
      next_++;
      return true;
    }
    if (rows_.empty()) return false;
    auto found = rows_.find(label);
    if (found == rows_.end()) return false;
    found->second++;
    return true;
  }
  // Meaningful once walked() holds, when every label met its row.
  void warnUnmatched(const std::string& path, bool haveFile, const char* what,
                     std::vector<std::string>& warnings) const {
    if (inStep_) return;
    if (!haveFile && !rows_.empty()) {
      warnings.push_back(quoted(path) + ": the table has no File column to match its " + std::to_string(rows_.size()) +
                         " labels; no run counts as " + what);
      return;
    }
    for (std::string_view label : order_)
      if (rows_.at(label) == 0) warnings.push_back(quoted(path) + ": " + quoted(label) + " has no row in the table");
  }

 private:
  std::vector<std::string> labels_;
  std::unordered_map<std::string_view, size_t> rows_;
  std::vector<std::string_view> order_;
  bool inStep_;
  size_t next_ = 0;  // in step: the label that the next listed row has
};

size_t findColumn(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); i++)
    if (header[i] == name) return i;
  return kNone;
}

}  // namespace

// --------------------------------------------------------------- runs ---

Expected expectedAnswer(std::string_view text) {
  return text == "sat" ? Expected::Sat : text == "unsat" ? Expected::Unsat : Expected::None;
}

bool contradicts(std::string_view answer, Expected expected) {
  return expected != Expected::None && expectedAnswer(answer) != Expected::None && expectedAnswer(answer) != expected;
}

Outcome classifyRun(bool inTimeouts, std::string_view status, std::string_view answer, std::string_view time,
                    const ReportSettings& settings, double& seconds, std::string& why) {
  RunFields fields;
  fields.inTimeouts = inTimeouts;
  fields.status = status;
  fields.answer = answer;
  fields.time = time;
  return classifyRun(fields, settings, seconds, why);
}

std::string_view captureName(const Config& config, size_t r) {
  if (!config.captures.empty()) return config.captures[r];
  return hasLabels(config) ? labelOf(config, r) : config.runs[r].key;
}

// The part of a key after its last '/'.
static std::string_view lastPart(std::string_view key) { return key.substr(key.rfind('/') + 1); }

bool hasLabels(const Config& config) { return config.labelsInKeys || !config.labels.empty(); }

std::string_view labelOf(const Config& config, size_t r) {
  return config.labelsInKeys ? lastPart(config.runs[r].key) : config.labels[r];
}

Check checkVerdict(std::string_view text) {
  return text == "ok"          ? Check::Ok
         : text == "failed"    ? Check::Failed
         : text == "unchecked" ? Check::Unchecked
         : text == "error"     ? Check::Error
                               : Check::None;
}

// Whether the status word is the exit that a SAT solver's convention gives
// the answer: 10 for sat, 20 for unsat.
static bool answerExit(long status, std::string_view answer) {
  return (status == 10 << 8 && answer == "sat") || (status == 20 << 8 && answer == "unsat");
}

Outcome classifyRun(const RunFields& fields, const ReportSettings& settings, double& seconds, std::string& why) {
  why.clear();
  const Check check = checkVerdict(fields.checked);
  // A wrong answer is what a run must never give; a crash or a kill after
  // it does not excuse it (cvc5 aborts on an answer that contradicts the
  // input's status, and its wrapper still records the answer). A model
  // that was checked and holds outranks the expected answer: then the
  // input's label is wrong, not the solver.
  if (!settings.answer.empty() && contradicts(fields.answer, expectedAnswer(fields.expected)) && check != Check::Ok)
    return Outcome::Wrong;
  // A limit stopped the run: whatever it printed before, which a checker
  // may then find wanting, it gave no answer in time.
  if (fields.inTimeouts) return Outcome::Timeout;
  if (fields.inMemouts) return Outcome::Memout;
  if (check == Check::Failed) return Outcome::Wrong;
  std::string_view status = fields.status;
  long value = 0;
  if (fields.statusKind != StatusKind::None) {
    // An empty Exit is a run that a signal ended.
    if (fields.statusKind == StatusKind::Exit && status.empty()) return Outcome::Error;
    auto parsed = std::from_chars(status.data(), status.data() + status.size(), value);
    if (status.empty() || parsed.ec != std::errc() || parsed.ptr != status.data() + status.size()) {
      why = (fields.statusKind == StatusKind::Exit ? std::string("Exit") : settings.status) + " " + quoted(status) +
            " is not a number; counted as an error";
      return Outcome::Error;
    }
    if (fields.statusKind == StatusKind::Exit) value = value << 8;
  }
  // SAT solvers exit with 10 or 20 after an answer; the harness's Answer
  // reads that answer, so the exit says nothing more.
  const std::string_view answerColumn = fields.answerColumn.empty() ? std::string_view(settings.answer) : fields.answerColumn;
  if (value != 0 && !(answerColumn == kAnswerColumn && answerExit(value, fields.answer))) return Outcome::Error;
  if (!settings.answer.empty()) {
    bool solved = false;
    for (const std::string& verdict : settings.solved) solved = solved || fields.answer == verdict;
    if (!solved) return Outcome::Other;
  }
  Outcome outcome;
  why = timeFault(fields.time, settings, seconds, outcome);
  // The competitions' scoring: an answer counts only once its check held.
  if (settings.certified && outcome == Outcome::Solved && check != Check::Ok) outcome = Outcome::Other;
  return outcome;
}

Expected certifiedAnswer(const Run& run) {
  if (run.check != Check::Ok) return Expected::None;
  if (run.vouched != Expected::None) return run.vouched;
  return expectedAnswer(run.answer);
}

bool hasCertificates(const std::vector<Config>& configs) {
  for (const Config& config : configs)
    for (const Run& run : config.runs)
      if (certifiedAnswer(run) == Expected::Unsat) return true;
  return false;
}

std::string_view matchingKey(std::string_view key) {
  while (key.size() > 2 && key.substr(0, 2) == "./") key.remove_prefix(2);
  return key;
}

std::string sharedFolders(const std::vector<Run>& runs, const std::vector<std::string>& more) {
  if (runs.empty() && more.empty()) return "";
  std::string_view prefix = runs.empty() ? more[0] : runs[0].key;
  size_t slash = prefix.rfind('/');
  prefix = slash == std::string_view::npos ? std::string_view() : prefix.substr(0, slash + 1);
  auto narrow = [&](std::string_view key) {
    if (prefix.empty() || key.compare(0, prefix.size(), prefix) == 0) return;
    size_t same = 0;
    while (same < prefix.size() && same < key.size() && prefix[same] == key[same]) same++;
    size_t end = prefix.rfind('/', same == 0 ? 0 : same - 1);
    prefix = end == std::string_view::npos || same == 0 ? std::string_view() : prefix.substr(0, end + 1);
  };
  for (const Run& run : runs) narrow(run.key);
  for (const std::string& key : more) narrow(key);
  return std::string(prefix);
}

bool opensUnclosedQuote(std::string_view text, size_t start) {
  size_t i = start;
  while (i < text.size()) {
    if (text[i] == '"') {
      for (i++;; i++) {
        if (i >= text.size()) return true;
        if (text[i] != '"') continue;
        if (i + 1 < text.size() && text[i + 1] == '"') {
          i++;
          continue;
        }
        break;
      }
      i++;
    }
    // The rest of the field, up to the next field or the record's end.
    while (i < text.size() && text[i] != ',' && text[i] != '\n') i++;
    if (i >= text.size() || text[i] == '\n') return false;
    i++;
  }
  return false;
}

// -------------------------------------------------------------- table ---

std::vector<std::string> tableHeader(const std::string& statsText, const std::string& prefix) {
  std::vector<std::string> header;
  std::string_view text = skipByteOrderMark(statsText);
  if (text.empty()) return header;
  std::vector<std::string_view> fields;
  std::string scratch;
  splitRecord(findRecord(text, 0).content, fields, scratch);
  for (std::string_view field : fields) {
    if (field.substr(0, prefix.size()) == prefix) field.remove_prefix(prefix.size());
    header.emplace_back(field);
  }
  return header;
}

// The key that the table of a run of `input` would hold: the input as
// given for Path, its label for File (any other column is not known
// before the run; the input stands for it).
static std::string pendingKey(const std::string& input, const ReportSettings& settings) {
  return std::string(matchingKey(settings.key == "File" ? inputLabel(input) : input));
}

// The blocks in which a table's rest is read.
static const size_t kTableBlock = size_t(1) << 20;

// Calls visit(line, record, text) for every record of a table, as
// forEachRecord does over the whole text (a byte order mark skipped):
// `head` is the table's first bytes and `fd`, where it is open, holds the
// rest from head.size() on, read in blocks. `text` is the buffer that the
// record lies in, whole from the record on: a record is visited once its
// line is there, and where the line holds a quote (a field may then span
// lines, or never close) once the whole rest of the table is, so that it
// reads as in the whole text. Returns the error of a read.
template <typename Visit>
static std::string forEachTableRecord(const std::string& head, int fd, const std::string& path, Visit visit) {
  std::string buffer = head;
  size_t pos = static_cast<size_t>(skipByteOrderMark(buffer).data() - buffer.data()), line = 1;
  off_t offset = static_cast<off_t>(head.size());
  bool end = fd < 0;
  auto more = [&](bool compact) -> std::string {
    if (compact) {
      buffer.erase(0, pos);
      pos = 0;
    }
    const size_t had = buffer.size();
    buffer.resize(had + kTableBlock);
    ssize_t n;
    do n = pread(fd, &buffer[had], kTableBlock, offset);
    while (n < 0 && errno == EINTR);
    buffer.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) return cannot("read", path, errno);
    offset += n;
    end = n == 0;
    return "";
  };
  for (;;) {
    if (!end) {
      const size_t lineEnd = buffer.find('\n', pos);
      std::string error;
      if (lineEnd == std::string::npos) {
        error = more(true);
        if (!error.empty()) return error;
        continue;
      }
      if (memchr(buffer.data() + pos, '"', lineEnd - pos)) {
        while (!end && error.empty()) error = more(false);
        if (!error.empty()) return error;
      }
    }
    if (pos >= buffer.size()) return "";
    const std::string_view text(buffer);
    const Record record = findRecord(text, pos);
    visit(line, record.content, text);
    if (!record.terminated) return "";
    if (record.content.find('"') == std::string_view::npos) {
      line++;
    } else {
      for (size_t i = pos; i < record.next; i++) line += text[i] == '\n';
    }
    pos = record.next;
  }
}

// parseStats, and for a work directory, the capture name of every row of
// the table and the inputs without a row.
static std::string parseTable(const std::string& statsText, const std::string& timeoutsText, const std::string& dir,
                              const ReportSettings& settings, Config& config, std::vector<std::string>& warnings,
                              const std::string& memoutsText, const std::vector<std::string>& rowCaptures,
                              const std::vector<std::string>& pendingInputs, const std::string* checksText,
                              int statsFd, size_t statsSize, bool inStep, bool allLabels, bool& exact) {
  const std::string statsPath = pathOf(dir, statsName);
  config.runs.clear();
  config.labels.clear();
  config.labelsInKeys = false;
  bool lastParts = true;  // every label so far is its key's last part
  config.byKey.clear();
  config.texts.assign(1, std::make_shared<TextStore>());
  TextStore& store = *config.texts[0];
  // The distinct answers, kept once each: a table holds few.
  std::vector<std::string_view> answers;
  auto keptAnswer = [&](std::string_view answer) {
    for (std::string_view seen : answers)
      if (seen == answer) return seen;
    std::string_view kept = store.keep(answer);
    if (answers.size() < 64) answers.push_back(kept);
    return kept;
  };
  config.versions.clear();
  config.values.clear();
  config.captures.clear();
  config.expectedFromMatches = 0;
  config.pending.clear();
  for (const std::string& input : pendingInputs) config.pending.push_back(pendingKey(input, settings));
  std::vector<std::string_view> fields;
  std::string scratch;

  LabelList timeouts(timeoutsText, inStep), memouts(memoutsText, inStep);

  // The table grows to one run per line; sizing it up front spares the
  // rehashes, which dominate the time on large tables.
  size_t lines = static_cast<size_t>(std::count(statsText.begin(), statsText.end(), '\n'));
  if (statsFd >= 0 && !statsText.empty()) lines = lines * (statsSize / statsText.size() + 1) + 1;  // about
  // Untouched, the reserved room beyond the rows costs no memory.
  config.runs.reserve(lines);
  adviseHugePages(config.runs.data(), lines * sizeof(Run));
  std::vector<uint32_t> lineOfRun;
  lineOfRun.reserve(lines);
  // With allLabels, the File label of every row, those the report skips
  // too, one after another with where each ends (no string per row, which
  // would dominate the load), and the row of each run: the harness names each
  // capture after the labels of all the runs before it, which is needed
  // only where labels repeat. Without, the labels' hashes tell whether
  // they do.
  std::string labelText;
  std::vector<size_t> labelEnds, rowOfRun, labelHashes;
  bool labelsRepeat = false;
  // With rowCaptures: the record (after the header) of every run.
  std::vector<size_t> recordOfRun;
  size_t records = 0;  // known from the keys alone where the key is the label

  std::vector<std::string> header;
  size_t keyColumn = kNone, timeColumn = kNone, statusColumn = kNone, answerColumn = kNone, fileColumn = kNone,
         expectedColumn = kNone, versionColumn = kNone, limitColumn = kNone, checkedColumn = kNone,
         harnessAnswerColumn = kNone;
  const std::string& answerName = config.answerColumn.empty() ? settings.answer : config.answerColumn;
  // The verdicts of the checks list, record by record: they stand for the
  // Checked column, which a table may lack.
  std::vector<std::string> listed, listedLabels;
  if (checksText) {
    std::vector<std::string_view> parts;
    std::string partScratch;
    forEachRecord(skipByteOrderMark(*checksText), [&](size_t, std::string_view entry) {
      splitRecord(entry, parts, partScratch);
      listedLabels.emplace_back(parts.empty() ? std::string_view() : parts[0]);
      listed.emplace_back(parts.size() < 2 ? std::string_view() : parts[1]);
    });
  }
  size_t checksMismatch = 0, firstMismatch = 0;
  std::vector<size_t> valueColumns;  // the --columns beyond the time column
  StatusKind statusKind = StatusKind::Word;
  std::unordered_map<std::string, bool> versions;
  std::string error;
  bool first = true, torn = false;

  std::string unread = forEachTableRecord(statsText, statsFd, statsPath, [&](size_t number, std::string_view record,
                                                                               std::string_view text) {
    if (!error.empty() || torn) return;
    if (first) {
      first = false;
      header = tableHeader(std::string(record), settings.prefix);
      const std::string none;
      const std::pair<const std::string*, size_t*> wanted[] = {
          {&settings.key, &keyColumn},
          {&settings.time, &timeColumn},
          {&settings.status, &statusColumn},
          {&answerName, &answerColumn},
          {settings.expectedGiven ? &settings.expected : &none, &expectedColumn}};
      for (const auto& [name, column] : wanted) {
        if (name->empty()) continue;
        *column = findColumn(header, *name);
        // The harness's own columns tell how a run ended where the table
        // has no Status (--format File:Answer:Cpu).
        if (column == &statusColumn && *column == kNone && !settings.statusGiven) {
          *column = findColumn(header, "Exit");
          statusKind = *column == kNone ? StatusKind::None : StatusKind::Exit;
          if (statusKind == StatusKind::None)
            warnings.push_back(quoted(statsPath) + " has no column " + quoted(settings.prefix + settings.status) +
                               " nor Exit: every run counts as ending cleanly unless a list names it "
                               "(--format ...:Status or :Exit records how each run ended)");
          continue;
        }
        if (*column == kNone && error.empty())
          error = "no column " + quoted(settings.prefix + *name) + " in the header of " + quoted(statsPath);
      }
      // Found by default, where the table has it.
      if (!settings.expectedGiven && !settings.expected.empty()) expectedColumn = findColumn(header, settings.expected);
      fileColumn = findColumn(header, "File");
      versionColumn = findColumn(header, "version");
      limitColumn = findColumn(header, kLimitColumn);
      checkedColumn = findColumn(header, kCheckedColumn);
      if (answerName != kAnswerColumn) harnessAnswerColumn = findColumn(header, kAnswerColumn);
      config.hasFile = fileColumn != kNone;
      config.hasChecks = checksText != nullptr;
      config.hasChecked = checkedColumn != kNone || config.hasChecks;
      if (config.hasFile && allLabels) {
        labelEnds.reserve(lines);
        rowOfRun.reserve(lines);
      } else if (config.hasFile && fileColumn != keyColumn) {
        labelHashes.reserve(lines);
      }
      for (const std::string& name : settings.columns) {
        if (name == settings.time) continue;
        valueColumns.push_back(findColumn(header, name));
        if (valueColumns.back() == kNone)
          warnings.push_back(quoted(statsPath) + " has no column " + quoted(settings.prefix + name) +
                             " of --columns; its values are empty");
      }
      return;
    }
    const size_t recordIndex = records++;
    // A quoted field that never closes is a row that was being written when
    // the batch stopped: everything from here on is inside it.
    if (record.find('"') != std::string_view::npos &&
        opensUnclosedQuote(text, static_cast<size_t>(record.data() - text.data()))) {
      torn = true;
      warnings.push_back(statsPath + " line " + std::to_string(number) +
                         ": a quoted field opens here and is not closed before the end of the table (a row cut "
                         "short); not counted as a run");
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
    if (fileColumn != kNone && allLabels) {
      labelText += field(fileColumn);
      labelEnds.push_back(labelText.size());
    } else if (fileColumn != kNone && fileColumn != keyColumn) {
      labelHashes.push_back(std::hash<std::string_view>()(field(fileColumn)));
    }
    std::string_view key = matchingKey(field(keyColumn));
    if (key.empty()) {
      warnings.push_back(where("") + ": no " + settings.key + " value; row skipped");
      labelsRepeat = true;
      return;
    }
    if (fields.size() != header.size())
      warnings.push_back(
          where(key) + ": " + std::to_string(fields.size()) + " fields, the header has " +
          std::to_string(header.size()) +
          (fields.size() < header.size() ? "; the missing ones count as empty" : "; a value may hold a comma"));

    Run run;
    run.key = store.keep(key);
    config.runs.push_back(run);
    const size_t seen = config.byKey.insert(config.runs.size() - 1, config.runs);
    if (seen != config.runs.size() - 1) {
      config.runs.pop_back();
      warnings.push_back(where(key) + ": repeats the key of line " + std::to_string(lineOfRun[seen]) +
                         "; this row is ignored");
      labelsRepeat = true;
      return;
    }
    RunFields row;
    std::string_view label = field(fileColumn);
    row.inTimeouts = fileColumn != kNone && timeouts.take(label);
    row.inMemouts = fileColumn != kNone && memouts.take(label);
    row.status = field(statusColumn);
    row.statusKind = statusKind;
    row.answer = field(answerColumn);
    row.expected = field(expectedColumn);
    if (expectedColumn == kNone && settings.expectedAnswers) {
      // A key as the tables hold it, or as the report shows it, without
      // the leading folders that loadConfigs removes.
      auto listed = settings.expectedAnswers->find(std::string(key));
      if (listed == settings.expectedAnswers->end() && !config.pathPrefix.empty() &&
          key.substr(0, config.pathPrefix.size()) == config.pathPrefix)
        listed = settings.expectedAnswers->find(std::string(key.substr(config.pathPrefix.size())));
      if (listed != settings.expectedAnswers->end()) {
        row.expected = listed->second == Expected::Sat ? "sat" : "unsat";
        config.expectedFromMatches++;
      }
    }
    row.time = field(timeColumn);
    row.checked = field(checkedColumn);
    if (checksText) {
      row.checked = recordIndex < listed.size() ? std::string_view(listed[recordIndex]) : std::string_view();
      if (fileColumn != kNone && recordIndex < listed.size() && listedLabels[recordIndex] != label &&
          checksMismatch++ == 0)
        firstMismatch = number;
    }
    row.answerColumn = answerName;
    if (answerColumn != kNone) run.answer = keptAnswer(row.answer);
    run.expected = expectedAnswer(row.expected);
    run.check = checkVerdict(row.checked);
    std::string why;
    run.outcome = classifyRun(row, settings, run.time, why);
    run.unlabelled = run.outcome;
    // A failed check says more than an expected answer, which may be wrong.
    if (run.outcome == Outcome::Wrong && (run.check == Check::Failed || !contradicts(row.answer, run.expected)))
      run.why = WrongWhy::Check;
    if (run.outcome == Outcome::Wrong && run.why == WrongWhy::Expected) {
      RunFields unlabelled = row;
      unlabelled.expected = std::string_view();
      double seconds = 0;
      std::string ignored;
      run.unlabelled = classifyRun(unlabelled, settings, seconds, ignored);
    }
    // Where the verdict column is a wrapper's, the harness's own Answer
    // is what the checker was given.
    if (run.check == Check::Ok && harnessAnswerColumn != kNone)
      run.vouched = expectedAnswer(field(harnessAnswerColumn));
    if (!why.empty()) warnings.push_back(where(key) + ": " + why);
    if (limitColumn != kNone) {
      std::string_view limit = field(limitColumn);
      run.limit = limit == "cpu"    ? StopLimit::Cpu
                  : limit == "wall" ? StopLimit::Wall
                  : limit == "mem"  ? StopLimit::Mem
                                    : StopLimit::None;
    }
    for (size_t column : valueColumns) config.values.emplace_back(field(column));
    if (run.outcome == Outcome::Solved) {
      run.timed = true;
    } else {
      // Shown beside the verdict, never scored.
      double value = 0;
      auto parsed = std::from_chars(row.time.data(), row.time.data() + row.time.size(), value);
      run.timed = !row.time.empty() && parsed.ec == std::errc() && parsed.ptr == row.time.data() + row.time.size() &&
                  std::isfinite(value) && value >= 0;
      run.time = run.timed ? value : 0;
    }
    if (versionColumn != kNone) {
      std::string_view version = field(versionColumn);
      if (!version.empty() && versions.emplace(std::string(version), true).second)
        config.versions.emplace_back(version);
    }
    config.runs.back() = run;
    if (fileColumn != kNone && fileColumn != keyColumn) {
      // The label is mostly the key's last part (File and Path): a view of
      // the key then, no text of its own.
      const std::string_view kept = run.key;
      const bool tail = kept.size() > label.size() && kept.compare(kept.size() - label.size(), label.size(), label) == 0 &&
                        kept[kept.size() - label.size() - 1] == '/';
      // Kept apart only once some label is not its key's last part: the
      // runs before get theirs then.
      if (lastParts && !(tail && label.find('/') == std::string_view::npos)) {
        lastParts = false;
        config.labels.reserve(lines);
        for (size_t before = 0; before + 1 < config.runs.size(); before++)
          config.labels.push_back(lastPart(config.runs[before].key));
      }
      if (!lastParts) config.labels.push_back(tail ? kept.substr(kept.size() - label.size()) : store.keep(label));
    }
    if (fileColumn != kNone && allLabels) rowOfRun.push_back(labelEnds.size() - 1);
    if (!rowCaptures.empty()) recordOfRun.push_back(recordIndex);
    lineOfRun.push_back(static_cast<uint32_t>(number));
  });
  if (!error.empty()) return error;
  if (!unread.empty()) return unread;

  auto rowLabel = [&](size_t row) {
    size_t start = row == 0 ? 0 : labelEnds[row - 1];
    return std::string_view(labelText).substr(start, labelEnds[row] - start);
  };
  // Where the key is not the label, labels may repeat (fam1/p.smt2 and
  // fam2/p.smt2); where it is, a repeated label is a repeated key. Equal
  // hashes are looked at closely by captureNames, which names a label
  // that no other row has after itself; hashes, not a set of the labels,
  // keep this off the load's path.
  if (fileColumn != kNone && fileColumn != keyColumn && !labelsRepeat) {
    std::vector<size_t>& hashes = labelHashes;
    if (allLabels) {
      hashes.resize(labelEnds.size());
      for (size_t row = 0; row < hashes.size(); row++) hashes[row] = std::hash<std::string_view>()(rowLabel(row));
    }
    std::sort(hashes.begin(), hashes.end());
    labelsRepeat = std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
  }
  // Repeated labels name their captures from the labels of every row.
  if (fileColumn != kNone && rowCaptures.empty() && labelsRepeat && !allLabels) {
    exact = false;
    return "";
  }
  if (fileColumn != kNone && !rowCaptures.empty()) {
    // A campaign's captures lie in the directories of its chunks.
    for (size_t record : recordOfRun) config.captures.push_back(record < rowCaptures.size() ? rowCaptures[record] : "");
  } else if (fileColumn != kNone && labelsRepeat) {
    std::vector<std::string> labels;
    labels.reserve(labelEnds.size());
    for (size_t row = 0; row < labelEnds.size(); row++) labels.emplace_back(rowLabel(row));
    std::vector<std::string> names = captureNames(labels);
    for (size_t row : rowOfRun) config.captures.push_back(std::move(names[row]));
  }
  if (header.empty()) warnings.push_back(quoted(statsPath) + " is empty, not even a header line");
  config.labelsInKeys = fileColumn != kNone && fileColumn != keyColumn && lastParts && !config.runs.empty();
  // Where the key is the label, no two runs share one.
  exact = (timeouts.empty() && memouts.empty()) ||
          (timeouts.walked() && memouts.walked() && fileColumn != kNone && (fileColumn == keyColumn || !labelsRepeat));

  if (checksMismatch > 0)
    warnings.push_back(quoted(pathOf(dir, checksName)) + ": " + std::to_string(checksMismatch) +
                       " records name another label than the table's row (the first at line " +
                       std::to_string(firstMismatch) + " of the table); the verdicts are taken by position");

  timeouts.warnUnmatched(pathOf(dir, timeoutsName), fileColumn != kNone, "a timeout", warnings);
  memouts.warnUnmatched(pathOf(dir, memoutsName), fileColumn != kNone, "a memory-out", warnings);
  return "";
}

// parseTable with the lists walked in step and the labels only hashed, and
// where that was not exact (a list out of step, labels that repeat), again
// with the lists looked up and every label kept.
static std::string parseTableOnce(const std::string& statsText, const std::string& timeoutsText,
                                  const std::string& dir, const ReportSettings& settings, Config& config,
                                  std::vector<std::string>& warnings, const std::string& memoutsText,
                                  const std::vector<std::string>& rowCaptures,
                                  const std::vector<std::string>& pendingInputs, const std::string* checksText,
                                  int statsFd = -1, size_t statsSize = 0) {
  const size_t given = warnings.size();
  bool exact = false;
  std::string error = parseTable(statsText, timeoutsText, dir, settings, config, warnings, memoutsText, rowCaptures,
                                 pendingInputs, checksText, statsFd, statsSize, true, false, exact);
  if (!error.empty() || exact) return error;
  warnings.resize(given);
  return parseTable(statsText, timeoutsText, dir, settings, config, warnings, memoutsText, rowCaptures,
                    pendingInputs, checksText, statsFd, statsSize, false, true, exact);
}

std::string parseStats(const std::string& statsText, const std::string& timeoutsText, const std::string& dir,
                       const ReportSettings& settings, Config& config, std::vector<std::string>& warnings,
                       const std::string& memoutsText) {
  return parseTableOnce(statsText, timeoutsText, dir, settings, config, warnings, memoutsText, {}, {}, nullptr);
}

std::string parseFiles(const DirFiles& files, const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings) {
  return parseTableOnce(files.stats, files.timeouts, dir, settings, config, warnings, files.memouts, files.captures,
                        files.pending, files.hasChecks ? &files.checks : nullptr,
                        files.statsRest ? *files.statsRest : -1, files.statsSize);
}

// ---------------------------------------------------------------- files ---

// The chunks' checks lists of a work directory, in the table's row order,
// where the campaign's table has them (resultdir/work.h): whether it does.
template <typename Table>
static auto takeChecks(Table& table, std::string& checks, int) -> decltype(std::string(std::move(table.checks)), bool()) {
  checks = std::move(table.checks);
  return !checks.empty();
}
template <typename Table>
static bool takeChecks(Table&, std::string&, long) {
  return false;
}

// readIn, into a text of the file's size where it is a regular file: a
// meta.json with its inputs list is large, and grown block by block it
// would be copied over and over.
static std::string readSized(const ResultDir& handle, const char* name, std::string& text, bool* missing) {
  int fd = openIn(handle, name, O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    return readIn(handle, name, text, missing);
  }
  if (missing) *missing = false;
  text.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  for (;;) {
    if (done == text.size()) text.resize(done + (size_t(1) << 16));  // grown since
    ssize_t n = pread(fd, &text[done], text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      text.clear();
      return cannot("read", pathIn(handle, name), error);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  close(fd);
  return "";
}

// What readIn reads of the table: of a regular file only its first bytes,
// up to a line end at least, the descriptor kept for the rest; whole where
// the first line holds a quote (the header may span lines) and for
// anything else.
static std::string readTableHead(const ResultDir& handle, DirFiles& files) {
  int fd = openIn(handle, statsName, O_RDONLY);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    return readIn(handle, statsName, files.stats);
  }
  files.statsRest = std::shared_ptr<int>(new int(fd), [](int* open) {
    close(*open);
    delete open;
  });
  files.statsSize = static_cast<size_t>(info.st_size);
  std::string& head = files.stats;
  for (;;) {
    const size_t had = head.size();
    head.resize(had + (size_t(1) << 16));
    ssize_t n;
    do n = pread(fd, &head[had], head.size() - had, static_cast<off_t>(had));
    while (n < 0 && errno == EINTR);
    head.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) return cannot("read", pathIn(handle, statsName), errno);
    if (n == 0) break;
    const size_t lineEnd = head.find('\n');
    if (lineEnd != std::string::npos && head.find('"') > lineEnd) break;
  }
  return "";
}

std::string readDir(const std::string& dir, DirFiles& files, std::vector<std::string>& warnings) {
  files = DirFiles();
  ResultDir handle;
  std::string error = openResultDir(dir, handle);
  if (error.empty() && isWorkDir(handle.fd)) {
    closeResultDir(handle);
    CampaignTable table;
    error = readCampaignTable(dir, table, warnings);
    files.stats = std::move(table.stats);
    files.timeouts = std::move(table.timeouts);
    files.memouts = std::move(table.memouts);
    files.meta = std::move(table.meta);
    files.hasMemouts = table.hasMemouts;
    files.hasMeta = true;
    files.captures = std::move(table.captures);
    files.pending = std::move(table.pending);
    files.hasChecks = takeChecks(table, files.checks, 0);
    return error;
  }
  if (error.empty()) error = readTableHead(handle, files);
  if (error.empty()) {
    std::string unread = readIn(handle, timeoutsName, files.timeouts);
    if (!unread.empty()) {
      warnings.push_back(unread + "; no run counts as a timeout");
      files.timeouts.clear();
    }
    // Harnesses before the memory limit wrote no memouts list, and those
    // before campaigns could be resumed no meta.json: the absence of either
    // says nothing, and is no warning.
    bool missing = false;
    unread = readIn(handle, memoutsName, files.memouts, &missing);
    files.hasMemouts = unread.empty() && !missing;
    if (!unread.empty()) {
      warnings.push_back(unread + "; no run counts as a memory-out");
      files.memouts.clear();
    }
    unread = readIn(handle, checksName, files.checks, &missing);
    files.hasChecks = unread.empty() && !missing;
    if (!unread.empty()) {
      warnings.push_back(unread + "; the runs' checks are read from the Checked column");
      files.checks.clear();
    }
    unread = readSized(handle, metaName, files.meta, &missing);
    files.hasMeta = unread.empty() && !missing;
    if (!unread.empty()) {
      warnings.push_back(unread + "; the runs' limit and machine are unknown");
      files.meta.clear();
    }
  }
  closeResultDir(handle);
  return error;
}

std::string loadConfig(const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings) {
  DirFiles files;
  if (std::string error = readDir(dir, files, warnings); !error.empty()) return error;
  config.hasMemouts = files.hasMemouts;
  return parseFiles(files, dir, settings, config, warnings);
}

void resolveColumns(ReportSettings& settings, const std::vector<std::vector<std::string>>& headers) {
  auto everyTableHas = [&](const std::string& name) {
    for (const auto& header : headers)
      if (findColumn(header, name) == kNone) return false;
    return !headers.empty();
  };
  if (!settings.keyGiven) settings.key = everyTableHas(kPathColumn) ? kPathColumn : "File";
  settings.limitColumn = everyTableHas(kLimitColumn);
  settings.checked = false;
  for (const auto& header : headers) settings.checked = settings.checked || findColumn(header, kCheckedColumn) != kNone;
  if (!settings.expectedGiven) {
    settings.expected.clear();
    for (const auto& header : headers)
      if (findColumn(header, "expected") != kNone) settings.expected = "expected";
  }
  // Expected answers are there to check answers: the harness's wrappers
  // record them beside "result". Else the harness's own Answer, where
  // every table has it, is what the solver said.
  settings.answers.clear();
  settings.answersDiffer = false;
  if (settings.answer.empty()) {
    const bool expecting = !settings.expected.empty() || !settings.expectedFrom.empty();
    const bool result = everyTableHas("result");
    bool someResult = false, eachHasOne = !headers.empty();
    for (const auto& header : headers) {
      someResult = someResult || findColumn(header, "result") != kNone;
      eachHasOne = eachHasOne && (findColumn(header, "result") != kNone || findColumn(header, kAnswerColumn) != kNone);
    }
    if (expecting && result) {
      settings.answer = "result";
    } else if (!someResult && everyTableHas(kAnswerColumn)) {
      settings.answer = kAnswerColumn;
    } else if (someResult && !result && eachHasOne) {
      // A wrapper's result where a table has one; the harness's Answer in
      // the others, which their runs' tools gave no other verdict in.
      for (const auto& header : headers)
        settings.answers.push_back(findColumn(header, "result") != kNone ? "result" : kAnswerColumn);
      settings.answer = settings.answers[0];
      settings.answersDiffer = true;
    }
  }
}

void parseExpectedAnswers(const std::string& text, const std::string& path, ExpectedAnswers& answers,
                          std::vector<std::string>& warnings) {
  answers.clear();
  std::unordered_map<std::string, size_t> lineOf;  // every input listed, unknown ones too
  std::string_view rest = skipByteOrderMark(text);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (size_t number = 1; !rest.empty(); number++) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    // The answer is the last word: an input's name may hold blanks.
    size_t split = line.size();
    while (split > 0 && !blank(line[split - 1])) split--;
    std::string_view word = line.substr(split), input = line.substr(0, split);
    while (!input.empty() && blank(input.back())) input.remove_suffix(1);
    if (input.empty()) {
      warnings.push_back(where + ": '" + std::string(line) + "' is not INPUT ANSWER; ignored");
      continue;
    }
    if (word != "sat" && word != "unsat" && word != "unknown")
      warnings.push_back(where + ": '" + std::string(word) + "' is not sat, unsat or unknown; no expected answer");
    const std::string key(matchingKey(input));
    auto [seen, fresh] = lineOf.emplace(key, number);
    if (!fresh) {
      warnings.push_back(where + ": '" + key + "' is listed on line " + std::to_string(seen->second) +
                         " already; this line is ignored");
      continue;
    }
    Expected expected = expectedAnswer(word);
    if (expected != Expected::None) answers.emplace(key, expected);
  }
}

Expected vouchedAnswer(std::string_view text) {
  if (text.substr(0, 8) == "ok: sat,") return Expected::Sat;
  if (text.substr(0, 10) == "ok: unsat,") return Expected::Unsat;
  return Expected::None;
}

// Reads the checker's output of every run whose check held, where the
// verdict column is not the harness's Answer (which is what the harness
// gave the checker): a verdict column that contradicts the answer its check
// vouched for (a wrapper's record against its tool's own output) makes the
// run an error.
static void vouchChecks(Config& config, const ReportSettings& settings, std::vector<std::string>& warnings) {
  if (!config.hasFile || !config.hasChecked) return;
  ResultDir handle;
  bool open = false;
  const std::string& column = config.answerColumn.empty() ? settings.answer : config.answerColumn;
  // The harness's own Answer is what it gave the checker.
  if (column == kAnswerColumn) return;
  for (size_t r = 0; r < config.runs.size(); r++) {
    Run& run = config.runs[r];
    if (run.check != Check::Ok || expectedAnswer(run.answer) == Expected::None) continue;
    if (!open && !(open = openResultDir(config.dir, handle).empty())) return;
    std::string text;
    bool missing = false;
    const std::string name = checkName(captureName(config, r));
    if (readIn(handle, name.c_str(), text, &missing).empty() && vouchedAnswer(text) != Expected::None)
      run.vouched = vouchedAnswer(text);
    if (run.vouched == Expected::None || run.vouched == expectedAnswer(run.answer)) continue;
    if (run.outcome == Outcome::Timeout || run.outcome == Outcome::Memout) continue;
    run.outcome = run.unlabelled = Outcome::Error;
    warnings.push_back(quoted(config.dir) + ": " + settings.key + " " + quoted(run.key) + ": " + column + " says " +
                       std::string(run.answer) + ", but its check vouched for " + expectedText(run.vouched) +
                       "; counted as an error");
  }
  closeResultDir(handle);
}

// The leading folders that two prefixes ending in '/' share.
static std::string sharedPrefix(const std::string& a, const std::string& b) {
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) same++;
  if (same == a.size() && same == b.size()) return a;
  size_t slash = same == 0 ? std::string::npos : a.rfind('/', same - 1);
  return slash == std::string::npos ? "" : a.substr(0, slash + 1);
}

// How many runs meet a run of another configuration on their key once each
// configuration's keys lose its prefix (per key, every configuration that
// has it but the first), told by the keys' hashes: a rare collision only shifts a count that
// chooses between two ways to remove folders, and sorting hashes costs a
// fraction of a hash map of the keys.
static size_t keysInCommon(const std::vector<Config>& configs, const std::vector<std::string>& prefixes) {
  std::vector<std::pair<size_t, size_t>> hashes;  // hash, configuration
  for (size_t c = 0; c < configs.size(); c++)
    for (const Run& run : configs[c].runs)
      hashes.emplace_back(std::hash<std::string_view>()(std::string_view(run.key).substr(prefixes[c].size())), c);
  std::sort(hashes.begin(), hashes.end());
  // Per key, every configuration beyond the first that has it.
  size_t common = 0;
  for (size_t i = 1; i < hashes.size(); i++)
    common += hashes[i].first == hashes[i - 1].first && hashes[i].second != hashes[i - 1].second;
  return common;
}

std::vector<std::string> keyPrefixes(const std::vector<Config>& configs) {
  std::vector<std::string> own;
  std::string all;
  bool first = true;
  for (const Config& config : configs) {
    own.push_back(sharedFolders(config.runs, config.pending));
    if (config.runs.empty() && config.pending.empty()) continue;
    all = first ? own.back() : sharedPrefix(all, own.back());
    first = false;
  }
  std::vector<std::string> together;
  for (const Config& config : configs)
    together.push_back(config.runs.empty() && config.pending.empty() ? "" : all);
  if (together == own) return own;
  return keysInCommon(configs, together) >= keysInCommon(configs, own) ? together : own;
}

std::unordered_map<std::string, std::vector<std::string>> applyModels(
    std::vector<Config>& configs, std::vector<std::pair<std::string, std::string>>& contradictions) {
  std::unordered_map<std::string, std::vector<std::string>> models;
  // What a check that held shows: the answer it vouched for, else the
  // run's own. A run whose verdict contradicts its check is an error of its
  // own (vouchChecks), but the model that its checker checked still holds.
  auto checked = [](const Run& run) {
    if (run.check != Check::Ok) return Expected::None;
    return run.vouched != Expected::None ? run.vouched : expectedAnswer(run.answer);
  };
  auto isModel = [&](const Run& run) { return checked(run) == Expected::Sat; };
  auto isProof = [&](const Run& run) { return checked(run) == Expected::Unsat; };
  for (const Config& config : configs)
    for (const Run& run : config.runs)
      if (isModel(run)) {
        std::vector<std::string>& names = models[std::string(run.key)];
        if (std::find(names.begin(), names.end(), config.name) == names.end()) names.push_back(config.name);
      }
  if (models.empty()) return models;
  // A checked model and a checked proof of one input: one checker is wrong,
  // and neither answer can be trusted.
  std::unordered_map<std::string, std::vector<std::string>> proofs;
  for (const Config& config : configs)
    for (const Run& run : config.runs)
      if (isProof(run) && models.count(std::string(run.key))) {
        std::vector<std::string>& names = proofs[std::string(run.key)];
        if (std::find(names.begin(), names.end(), config.name) == names.end()) names.push_back(config.name);
      }
  std::vector<std::string> keys;
  for (const auto& [key, names] : proofs) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    std::string text = "a checked model (";
    const std::vector<std::string>& sat = models[key];
    for (size_t i = 0; i < sat.size(); i++) text += (i ? ", " : "") + sat[i];
    text += ") and a checked proof of unsat (";
    for (size_t i = 0; i < proofs[key].size(); i++) text += (i ? ", " : "") + proofs[key][i];
    contradictions.emplace_back(key, text + "); a checker is wrong, and neither answer counts");
  }
  for (Config& config : configs)
    for (Run& run : config.runs) {
      auto found = models.find(std::string(run.key));
      if (found == models.end()) continue;
      if (proofs.count(std::string(run.key))) {
        if (isModel(run) || isProof(run)) run.outcome = run.unlabelled = Outcome::Error;
        continue;
      }
      const Expected answer = expectedAnswer(run.answer);
      if (run.vouched != Expected::None && run.vouched != answer) continue;  // an error already
      if (answer == Expected::Unsat) {
        run.outcome = Outcome::Wrong;
        run.why = WrongWhy::Refuted;
      } else if (answer == Expected::Sat && run.outcome == Outcome::Wrong && run.why == WrongWhy::Expected) {
        // Right, whatever the label says.
        run.outcome = run.unlabelled;
      }
    }
  for (const std::string& key : keys) models.erase(key);
  return models;
}

// The text of the runs of every configuration after the first, kept anew:
// a key that the first configuration has at the same position (most
// configurations ran the same list in the same order) becomes a view of
// the first's, a label that ends such a key the end of that view, anything
// else a copy; then the old store goes. The same text, held once.
static void shareKeys(std::vector<Config>& configs) {
  if (configs.size() < 2) return;
  const Config& first = configs[0];
  inParallel(configs.size() - 1, 0, [&](size_t i) {
    Config& config = configs[i + 1];
    if (config.texts.size() != 1) return;
    auto store = std::make_shared<TextStore>();
    std::vector<std::string_view> answers;  // the distinct answers, kept
    for (size_t r = 0; r < config.runs.size(); r++) {
      Run& run = config.runs[r];
      const std::string_view old = run.key;
      run.key = r < first.runs.size() && first.runs[r].key == old ? first.runs[r].key : store->keep(old);
      if (!config.labels.empty()) {
        std::string_view& label = config.labels[r];
        const bool tail = label.size() <= old.size() && label.data() + label.size() == old.data() + old.size();
        label = tail ? run.key.substr(run.key.size() - label.size()) : store->keep(label);
      }
      if (run.answer.empty()) continue;
      auto seen = std::find(answers.begin(), answers.end(), run.answer);
      if (seen != answers.end()) {
        run.answer = *seen;
      } else {
        run.answer = store->keep(run.answer);
        if (answers.size() < 64) answers.push_back(run.answer);
      }
    }
    config.texts.assign(1, std::move(store));
  });
}

std::string loadConfigs(ReportSettings& settings, std::vector<Config>& configs, std::vector<std::string>& warnings) {
  if (!settings.expectedFrom.empty()) {
    std::string text;
    if (std::string error = readWholeFile(settings.expectedFrom, text); !error.empty())
      return error + " (--expected-from)";
    auto answers = std::make_shared<ExpectedAnswers>();
    parseExpectedAnswers(text, settings.expectedFrom, *answers, warnings);
    settings.expectedAnswers = std::move(answers);
  }
  configs.assign(settings.dirs.size(), Config());
  std::vector<DirFiles> files(configs.size());
  std::vector<std::vector<std::string>> headers;
  // The directories are read side by side; their warnings and the first
  // error are taken in the order of the directories.
  {
    std::vector<std::vector<std::string>> said(configs.size());
    std::vector<std::string> failed(configs.size());
    inParallel(configs.size(), 0, [&](size_t c) {
      failed[c] = readDir(settings.dirs[c], files[c], said[c]);
      if (failed[c].empty() && files[c].hasMeta) configs[c].meta = readMeta(files[c].meta, settings.dirs[c], said[c]);
      std::string().swap(files[c].meta);  // read: its inputs list is no longer held
    });
    for (size_t c = 0; c < configs.size(); c++) {
      configs[c].name = settings.names[c];
      configs[c].dir = settings.dirs[c];
      warnings.insert(warnings.end(), said[c].begin(), said[c].end());
      if (!failed[c].empty()) return failed[c];
      configs[c].hasMemouts = files[c].hasMemouts;
      settings.memouts = settings.memouts || files[c].hasMemouts;
      headers.push_back(tableHeader(files[c].stats, settings.prefix));
    }
  }
  // Before the tables are parsed: a solved run above the limit is a timeout.
  resolveLimit(settings, configs, warnings);
  resolveColumns(settings, headers);
  if (!settings.expected.empty() && settings.answer.empty())
    warnings.push_back("the tables have an expected column (" + settings.expected +
                       ") but no result column; give --answer to check the answers against it");
  else if (!settings.expectedFrom.empty() && settings.answer.empty())
    warnings.push_back(
        "--expected-from gives expected answers, but not every table has a result or an Answer "
        "column; give --answer to check the answers against them");
  // The tables are parsed side by side; their warnings and errors are
  // taken in the order of the directories.
  for (size_t c = 0; c < configs.size(); c++) {
    settings.checked = settings.checked || files[c].hasChecks;
    if (!settings.answers.empty()) configs[c].answerColumn = settings.answers[c];
  }
  std::vector<std::vector<std::string>> found(configs.size());
  std::vector<std::string> errors(configs.size());
  const ReportSettings& resolved = settings;
  auto parseAll = [&](const std::vector<bool>& which, bool last) {
    inParallel(configs.size(), 0, [&](size_t c) {
      if (!which[c]) return;
      found[c].clear();
      errors[c] = parseFiles(files[c], resolved.dirs[c], resolved, configs[c], found[c]);
      if (errors[c].empty()) vouchChecks(configs[c], resolved, found[c]);
      if (last) files[c] = DirFiles();  // the text is no longer needed
    });
  };
  // Campaigns started from different directories meet on the paths below
  // the folders that their paths share: keys of --expected-from may leave
  // them out too, so a table whose keys meet the file's only without them
  // is read again, knowing them.
  const bool byPath = settings.key == kPathColumn;
  const bool expectedFrom = settings.expectedAnswers && !settings.expectedAnswers->empty();
  parseAll(std::vector<bool>(configs.size(), true), !byPath || !expectedFrom);
  for (size_t c = 0; c < configs.size(); c++)
    if (!errors[c].empty()) {
      for (size_t d = 0; d <= c; d++) warnings.insert(warnings.end(), found[d].begin(), found[d].end());
      return errors[c];
    }
  if (byPath) {
    std::vector<std::string> prefixes = keyPrefixes(configs);
    std::vector<bool> again(configs.size(), false);
    for (size_t c = 0; c < configs.size(); c++) {
      configs[c].pathPrefix = prefixes[c];
      if (!expectedFrom || prefixes[c].empty()) continue;
      for (const Run& run : configs[c].runs)
        if (run.expected == Expected::None && settings.expectedAnswers->count(std::string(run.key.substr(prefixes[c].size())))) {
          again[c] = true;
          break;
        }
    }
    if (expectedFrom) parseAll(again, true);
    inParallel(configs.size(), 0, [&](size_t c) {
      Config& config = configs[c];
      if (config.pathPrefix.empty()) return;
      for (Run& run : config.runs) run.key.remove_prefix(config.pathPrefix.size());
      config.byKey.stale();
      for (std::string& key : config.pending) key.erase(0, config.pathPrefix.size());
    });
  }
  for (size_t c = 0; c < configs.size(); c++) {
    warnings.insert(warnings.end(), found[c].begin(), found[c].end());
    if (!errors[c].empty()) return errors[c];
  }
  shareKeys(configs);
  // A checked model shows its input satisfiable, in every configuration.
  std::vector<std::pair<std::string, std::string>> contradictions;
  auto models = applyModels(configs, contradictions);
  settings.contradictions = std::move(contradictions);
  if (!models.empty())
    settings.models = std::make_shared<const std::unordered_map<std::string, std::vector<std::string>>>(std::move(models));
  // A file of File labels where the key is Path, or the other way round,
  // would check nothing without a word.
  if (settings.expectedAnswers && !settings.expectedAnswers->empty()) {
    size_t matched = 0;
    for (const Config& config : configs) matched += config.expectedFromMatches;
    if (matched == 0)
      warnings.push_back("no input of the tables is listed in '" + settings.expectedFrom + "' (" +
                         std::to_string(settings.expectedAnswers->size()) + " sat or unsat answers, matched by the " +
                         settings.key + " column as the tables hold it); no answer is checked against them");
  }
  // Before the repeats are joined: a repeat that is a campaign leaves its
  // pending inputs out of the others.
  leaveOutPending(configs, settings, warnings);
  for (const Config& config : configs) settings.pending = settings.pending || !config.pending.empty();
  const size_t directories = configs.size();
  configs = mergeRepeats(configs, settings, warnings);
  settings.repeats = configs.size() < directories;
  return "";
}
