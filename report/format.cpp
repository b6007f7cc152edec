/*
 * Lays a finished comparison out as text, Markdown, csv, JSON or LaTeX. formatReport is the way
 * in: it picks the layout by settings.format and computes the significance tests where the caller
 * has none. The summary's columns come from one table, read through summaryColumns, so header,
 * rows and JSON members agree. Tables travel as rows of string cells with the header first, and
 * notes as plain sentences; both stay unescaped until the chosen format adds them, each with its
 * own escaping. Rows per input can be made one at a time, so that large reports need not be held
 * whole as cells.
 */
#include "report/format.h"

#include "report/escape.h"
#include "report/families.h"
#include "report/inputs.h"
#include "report/stats.h"
#include "report/meta.h"
#include "resultdir/csv.h"
#include "resultdir/json.h"
#include "resultdir/message.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>

static std::string number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A configuration's own answer column wins over the common one; an empty answerColumn means that
// it has none of its own.
const std::string& answerColumnOf(const Config& config, const ReportSettings& settings) {
  return config.answerColumn.empty() ? settings.answer : config.answerColumn;
}

// Two things are needed: a source of expected answers, and a column to read the given answers
// from. wordColumns relies on this same test to know whether the rows per input carry an expected
// column.
bool checksAnswers(const ReportSettings& settings) {
  return (!settings.expected.empty() || !settings.expectedFrom.empty()) && !settings.answer.empty();
}

// Three separate grounds, each enough alone: expected answers to compare with, a check of the
// answers, or repeats whose answers are read. The family tables and the JSON report ask this
// function too, so that the wrong counts appear in all of them or in none.
bool showsWrong(const ReportSettings& settings) {
  return checksAnswers(settings) || settings.checked || (settings.repeats && !settings.answer.empty());
}

// ------------------------------------------------------------- summary ---

// The summary's columns after the configuration's name, in order: when each
// is shown and what it holds. Every format reads this one table: text,
// Markdown, LaTeX and csv as cells under the names, json as members.
struct SummaryColumn {
  enum Kind : unsigned char {
    Count,     // a count of the summary
    Verdicts,  // one count per solved verdict, named by it; one object in the json
    Seconds,   // the time summed over the solved runs, named by the --time column
    Par2,      // the PAR-2 score, "-" (json null) where no limit is known
  };
  const char* name;  // Count and Par2: the column's; Verdicts: the json object's
  Kind kind;
  // A plain function pointer. The lambdas in kSummaryColumns convert to it because they capture
  // nothing; a condition has to be read from the settings alone.
  bool (*shown)(const ReportSettings&);
  // A pointer to member, applied to whichever summary is being printed. The other kinds leave it
  // null, and their branches in summaryColumns do not touch it.
  size_t Summary::*count;  // Count: the value
};

static bool always(const ReportSettings&) { return true; }
static bool readsVerdicts(const ReportSettings& settings) { return !settings.answer.empty(); }

// The order here is the order of the columns in the output. A new count needs a row here and a
// field in Summary; if a new setting decides whether it is shown, repeatedSummaryName has to
// switch that setting on as well, or a clash with the new name goes unnoticed.
static const SummaryColumn kSummaryColumns[] = {
    {"runs", SummaryColumn::Count, always, &Summary::runs},
    {"solved", SummaryColumn::Count, always, &Summary::solved},
    {"verdicts", SummaryColumn::Verdicts, readsVerdicts, nullptr},
    {"other", SummaryColumn::Count, readsVerdicts, &Summary::other},
    {"wrong", SummaryColumn::Count, showsWrong, &Summary::wrong},
    {"checked", SummaryColumn::Count, [](const ReportSettings& s) { return s.checked; }, &Summary::checked},
    {"unchecked", SummaryColumn::Count, [](const ReportSettings& s) { return s.checked; }, &Summary::unchecked},
    {"certified_sat", SummaryColumn::Count, [](const ReportSettings& s) { return s.certificates; },
     &Summary::certifiedSat},
    {"certified_unsat", SummaryColumn::Count, [](const ReportSettings& s) { return s.certificates; },
     &Summary::certifiedUnsat},
    {"timeouts", SummaryColumn::Count, always, &Summary::timeouts},
    {"cpu_timeouts", SummaryColumn::Count, [](const ReportSettings& s) { return s.limitColumn; },
     &Summary::cpuTimeouts},
    {"wall_timeouts", SummaryColumn::Count, [](const ReportSettings& s) { return s.limitColumn; },
     &Summary::wallTimeouts},
    {"memouts", SummaryColumn::Count, [](const ReportSettings& s) { return s.memouts; }, &Summary::memouts},
    {"errors", SummaryColumn::Count, always, &Summary::errors},
    {"missing", SummaryColumn::Count, always, &Summary::missing},
    {"pending", SummaryColumn::Count, [](const ReportSettings& s) { return s.pending; }, &Summary::pending},
    {nullptr, SummaryColumn::Seconds, always, nullptr},
    {"par2", SummaryColumn::Par2, always, nullptr},
};

// One shown column of the summary: its name and, for a summary, its value;
// `known` false for a value the text shows as "-" and the json as null.
// Verdict columns carry the group's name in `group`.
struct SummaryCell {
  std::string name;
  std::string value;
  bool known = true;
  const char* group = nullptr;
};

// The shown columns of the summary, with the values of `summary` where
// one is given.
static std::vector<SummaryCell> summaryColumns(const ReportSettings& settings, const Summary* summary) {
  // Without a summary the names are filled in and the values left empty, which is how
  // summaryHeader gets its titles. Names and values thus come from the same walk under the same
  // conditions, and cell i of a row belongs to title i.
  std::vector<SummaryCell> cells;
  for (const SummaryColumn& column : kSummaryColumns) {
    if (!column.shown(settings)) continue;
    switch (column.kind) {
      case SummaryColumn::Count:
        cells.push_back({column.name, summary ? std::to_string(summary->*column.count) : ""});
        break;
      case SummaryColumn::Verdicts:
        // One table entry spreads into several cells here: with solved verdicts sat and unsat it
        // gives the cells "sat" and "unsat", both with the group "verdicts". The summary's
        // verdicts must be as long as settings.solved, as they are matched by index.
        for (size_t i = 0; i < settings.solved.size(); i++)
          cells.push_back({settings.solved[i], summary ? std::to_string(summary->verdicts[i]) : "", true, column.name});
        break;
      case SummaryColumn::Seconds:
        cells.push_back({timeColumnName(settings), summary ? number(summary->cpu) : ""});
        break;
      case SummaryColumn::Par2:
        // The cell also counts as unknown when no summary is given. That does no harm, since the
        // header takes the name alone.
        cells.push_back({column.name, summary && summary->hasPar2 ? number(summary->par2) : "",
                         summary && summary->hasPar2});
        break;
    }
  }
  return cells;
}

static std::vector<std::string> summaryRow(const Summary& summary, const ReportSettings& settings) {
  // The configuration's name stands in front of the table's columns, opposite the "configuration"
  // title in summaryHeader. Both must keep this one extra cell, or the values shift by a column.
  std::vector<std::string> row = {summary.name};
  for (SummaryCell& cell : summaryColumns(settings, &summary))
    row.push_back(cell.known ? std::move(cell.value) : "-");
  return row;
}

static std::vector<std::string> summaryHeader(const ReportSettings& settings) {
  std::vector<std::string> header = {"configuration"};
  for (SummaryCell& cell : summaryColumns(settings, nullptr)) header.push_back(std::move(cell.name));
  return header;
}

std::string timeColumnName(const ReportSettings& settings) {
  // The column is named after the --time setting in lower case, so "Cpu" becomes "cpu". The result
  // can equal another column's name, which is what repeatedSummaryName looks for.
  std::string name = settings.time;
  // ASCII only: bytes of UTF-8 sequences stay as they are.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::string repeatedSummaryName(const ReportSettings& given) {
  // Every column that the directories may bring, whether they do or not.
  ReportSettings settings = given;
  // The settings are a copy, so switching the optional columns on here does not change the report
  // itself. A name that would clash is then found whatever the directories turn out to hold.
  settings.memouts = true;
  settings.limitColumn = true;
  settings.checked = true;
  settings.certificates = true;
  settings.pending = true;
  if (settings.expected.empty()) settings.expected = "expected";
  std::vector<std::string> names = summaryHeader(settings);
  // The json objects have these members beside the columns; the verdicts
  // are members of an object of their own there.
  for (const char* member : {"name", "dir", "verdicts"})
    if (timeColumnName(settings) == member) return member;
  // Sorting brings equal names side by side, so one look at neighbours finds a repeat. With "Runs"
  // as the time column, its lower-case name meets the count "runs" and "runs" is returned; an
  // empty result means that the names are all different.
  std::sort(names.begin(), names.end());
  auto twice = std::adjacent_find(names.begin(), names.end());
  return twice == names.end() ? "" : *twice;
}

std::vector<std::vector<std::string>> summaryCells(const Comparison& comparison, const ReportSettings& settings) {
  // Two configurations give four rows: the titles, one row each, and the virtual best. The virtual
  // best has to stay last, because latexTable draws its extra rule above the last row.
  std::vector<std::vector<std::string>> cells = {summaryHeader(settings)};
  for (const Summary& summary : comparison.summaries) cells.push_back(summaryRow(summary, settings));
  cells.push_back(summaryRow(comparison.best, settings));
  return cells;
}

// ------------------------------------------------------------- formats ---

// Columns aligned with two spaces between them: the first and those listed
// in `left` to the left, numbers to the right. Widths in bytes: names in
// UTF-8 may come out a little off, which is better than pulling in a width
// table.
//
// With `limit` (a terminal's width), a table wider than it is cut into
// tables of as many columns as fit, one under the other, each beginning
// with the first column again.
// Rows of cells, held whole or made one at a time (the rows per input):
// row(r, cells) fills `cells` with row r's.
struct CellRows {
  size_t count = 0;
  // The aligned table asks for a row at least twice, once to measure it and once for each group of
  // columns, and may do so from several threads at once. The function must therefore give the same
  // cells each time and change nothing that is shared.
  std::function<void(size_t, std::vector<std::string>&)> row;
};

static CellRows rowsOf(const std::vector<std::vector<std::string>>& cells) {
  // The lambda holds a reference, not a copy, so the cells must outlive the CellRows made from
  // them. The same goes for the InputRows in the overload below.
  return {cells.size(), [&cells](size_t r, std::vector<std::string>& out) { out = cells[r]; }};
}

static CellRows rowsOf(const InputRows& rows) {
  return {rows.size(), [&rows](size_t r, std::vector<std::string>& out) { rows.row(r, out); }};
}

static std::string alignedTable(const std::vector<std::vector<std::string>>& cells, const std::vector<bool>& left,
                                size_t limit = 0);

// alignedTable over rows made one at a time, appended to `out`: once for
// the widths, once for each group of columns.
static void appendAlignedTable(std::string& out, const CellRows& rows, const std::vector<bool>& left, size_t limit) {
  // Row r's cells as plainText makes them. plainText changes only a cell
  // with a control byte or 0xC2 (a C1 control's first byte); the others
  // are taken as they are.
  auto plainRow = [&rows](size_t r, std::vector<std::string>& cells, std::vector<std::string>& plain) {
    rows.row(r, cells);
    plain.resize(cells.size());
    for (size_t i = 0; i < cells.size(); i++) {
      bool plainAlready = true;
      for (char c : cells[i]) {
        // The conversion to unsigned matters where char is signed: the bytes of a UTF-8 sequence
        // would be negative there, fail the test against 0x20 and send every accented name through
        // plainText.
        const unsigned char b = static_cast<unsigned char>(c);
        plainAlready &= b >= 0x20 && b != 0x7f && b != 0xc2;
      }
      // A cell that needs no change is moved out rather than copied, which leaves cells[i] with
      // unspecified content. Read plain from here on; the next call of rows.row fills cells again.
      plain[i] = plainAlready ? std::move(cells[i]) : plainText(cells[i]);
    }
  };
  // Many rows are made in chunks side by side, their lines joined in
  // order: the same text as one after another.
  const size_t chunk = 4096;
  // Rounded up, so that a last, partly filled chunk counts too: 10000 rows give (10000 + 4095) /
  // 4096 = 3 chunks, the third holding the 1808 rows that remain.
  const size_t chunks = (rows.count + chunk - 1) / chunk;
  // Up to 16384 rows, four full chunks, inParallel is given a thread count of 1; from one row more
  // it is given 0.
  const size_t threads = rows.count > 4 * chunk ? 0 : 1;
  std::vector<std::string> cells, plain;
  // Row 0, the header, fixes the number of columns, so there must be at least one row. Cells that
  // a later row has beyond that number are neither measured nor printed, as the column groups end
  // at width.size().
  plainRow(0, cells, plain);
  std::vector<size_t> width(plain.size(), 0);
  {
    // Each chunk writes to a vector of its own, so the threads share no counter and need no lock.
    // The maxima are brought together afterwards, once inParallel has come back.
    std::vector<std::vector<size_t>> widths(chunks, width);
    inParallel(chunks, threads, [&](size_t c) {
      std::vector<std::string> cells, plain;
      for (size_t r = c * chunk; r < std::min(rows.count, (c + 1) * chunk); r++) {
        plainRow(r, cells, plain);
        for (size_t i = 0; i < plain.size() && i < widths[c].size(); i++)
          widths[c][i] = std::max(widths[c][i], plain[i].size());
      }
    });
    for (const std::vector<size_t>& some : widths)
      for (size_t i = 0; i < width.size(); i++) width[i] = std::max(width[i], some[i]);
  }
  // The column groups: [first, end) after the first column.
  std::vector<std::pair<size_t, size_t>> groups;
  // Cuts the columns into groups by adding up widths with two blanks between them. With widths 6,
  // 5, 5, 5 and a limit of 20, the first two value columns bring the line to 6 + 7 + 7 = 20, which
  // still fits; the third would make 27, so the groups are [1, 3) and [3, 4), and counting
  // restarts from the repeated first column.
  for (size_t i = 1, used = width[0]; i <= width.size(); i++) {
    // The loop runs one step past the last column to close the group still open. A table of a
    // single column gets the empty group [1, 1) this way and is still printed once, with its first
    // column.
    if (i == width.size()) {
      groups.emplace_back(groups.empty() ? 1 : groups.back().second, i);
      break;
    }
    const size_t start = groups.empty() ? 1 : groups.back().second;
    // The test i > start leaves at least one column in each group. A column too wide for the limit
    // then overflows its line, where without the test an empty group would come before it. A limit
    // of 0 switches the cutting off.
    if (limit > 0 && i > start && used + 2 + width[i] > limit) {
      groups.emplace_back(start, i);
      used = width[0];
    }
    used += 2 + width[i];
  }
  // Row r's line of group g, appended to `text`. The blanks that pad and
  // part the cells are written only before a cell's text: none trail the
  // line. A cell's own trailing blanks go at the end, as every trailing
  // blank went.
  auto appendLine = [&](std::string& text, const std::vector<std::string>& row, size_t g) {
    const size_t start = text.size();
    // Blanks are owed here rather than written, and put pays them only when a cell with text
    // follows. An empty cell leaves the debt standing, so the next text still lands in its own
    // column.
    size_t blanks = 0;
    auto put = [&](const std::string& cell) {
      if (cell.empty()) return;
      text.append(blanks, ' ');
      blanks = 0;
      text += cell;
    };
    for (size_t i = 0; i < row.size(); i++) {
      // The first column passes in every group, as the label of the row; the others print in the
      // one group that holds them.
      if (i > 0 && (i < groups[g].first || i >= groups[g].second)) continue;
      const std::string& cell = row[i];
      // Both are unsigned, so the width must be at least the cell's size. It is, as long as the
      // row function gives the same text here as when the widths were measured.
      const size_t pad = width[i] - cell.size();
      if (i > 0) blanks += 2;
      if (i == 0 || (i < left.size() && left[i])) {
        put(cell);
        blanks += pad;
      } else {
        // Numbers get their padding in front. In a column of width 6 the cell "42" is preceded by
        // 2 + 4 = 6 blanks, so its last digit ends where the column ends.
        blanks += pad;
        put(cell);
      }
    }
    while (text.size() > start && text.back() == ' ') text.pop_back();
    text += '\n';
  };
  // Room for every line at its full width: the text is not copied as it grows.
  size_t lineWidth = 0;
  for (size_t w : width) lineWidth += w + 2;
  // Each line is counted at the sum of all widths with two blanks per column, though a group
  // prints only some of the columns. This can ask for more than is used, but not for less than the
  // lines need.
  out.reserve(out.size() + groups.size() * (rows.count * (lineWidth + 1) + 1));
  // A window of chunks at a time, so that the lines made ahead stay few.
  const size_t window = 32;
  // The strings are used again by the next window, and clear usually leaves them their memory. A
  // window covers up to 32 * 4096 = 131072 rows.
  std::vector<std::string> lines(std::min(window, chunks));
  for (size_t g = 0; g < groups.size(); g++) {
    if (g > 0) out += "\n";
    for (size_t first = 0; first < chunks; first += window) {
      // The last window may be short: 40 chunks are done as 32 and then 8.
      const size_t count = std::min(window, chunks - first);
      inParallel(count, threads, [&](size_t w) {
        std::vector<std::string> cells, plain;
        std::string& text = lines[w];
        text.clear();
        const size_t c = first + w;
        for (size_t r = c * chunk; r < std::min(rows.count, (c + 1) * chunk); r++) {
          plainRow(r, cells, plain);
          appendLine(text, plain, g);
        }
      });
      // The threads may finish in any order; joining by index restores the order of the rows. The
      // loop stops at count because, after a short window, the strings behind it still hold lines
      // of the window before.
      for (size_t w = 0; w < count; w++) out += lines[w];
    }
  }
}

static std::string alignedTable(const std::vector<std::vector<std::string>>& cells, const std::vector<bool>& left,
                                size_t limit) {
  std::string out;
  appendAlignedTable(out, rowsOf(cells), left, limit);
  return out;
}

// A line of text, and with `limit` (a terminal's width) broken at spaces
// into lines that fit, the later ones indented by two.
static std::string fitted(const std::string& line, size_t limit) {
  // A limit of 0 means no limit, as for tables. The result ends in a newline in either case, so
  // callers add none of their own.
  if (limit == 0 || line.size() <= limit) return line + "\n";
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < line.size()) {
    // Later lines have two places less because of their indent: with a limit of 20 they hold 18.
    // For a limit of 2 or less the room is set to 1, since subtracting would leave nothing or wrap
    // around.
    const size_t room = first ? limit : limit > 2 ? limit - 2 : 1;
    size_t end = line.size();
    if (end - start > room) {
      // A blank exactly at start + room is a valid break, as the text before it just fills the
      // line. "alpha beta gamma" with a limit of 10 breaks at position 10 into "alpha beta" and an
      // indented "gamma".
      end = line.rfind(' ', start + room);
      // The word is longer than the room, so the line runs on to the next blank or to the end of
      // the text. Words are not cut, which keeps paths whole for copying.
      if (end == std::string::npos || end <= start) end = line.find(' ', start + room);
      if (end == std::string::npos) end = line.size();
    }
    out += (first ? "" : "  ") + line.substr(start, end - start) + "\n";
    first = false;
    start = end;
    while (start < line.size() && line[start] == ' ') start++;
  }
  return out;
}

// The per-input columns that hold words rather than numbers: the input,
// the expected answer and each configuration's verdict.
static std::vector<bool> wordColumns(const std::vector<std::string>& header, const ReportSettings& settings,
                                     size_t configs) {
  std::vector<bool> left(header.size(), true);
  // Each configuration takes a block of stride columns, its verdict first and its numbers after
  // it. With an expected column, two configurations and two number columns each, first is 2 and
  // stride 3: columns 2 and 5 stay left as verdicts, while 3, 4, 6 and 7 go right. The layout of
  // the rows per input must keep to this order.
  size_t first = checksAnswers(settings) ? 2 : 1;
  size_t stride = 1 + inputColumns(settings).size();
  for (size_t c = 0; c < configs; c++)
    for (size_t i = 1; i < stride; i++) left[first + c * stride + i] = false;
  return left;
}

// The directory of a configuration, or those of its repeats; the metadata
// shown is the first one's.
static std::string dirsText(const Config& config) {
  std::string text;
  for (const std::string& dir : config.repeatDirs) text += (text.empty() ? "" : ", ") + dir;
  return text.empty() ? config.dir : text;
}

// A list with a single directory does not count as repeats, and neither does an empty one.
bool anyRepeats(const std::vector<Config>& configs) {
  for (const Config& config : configs)
    if (config.repeatDirs.size() > 1) return true;
  return false;
}

std::vector<std::string> pathLines(const std::vector<Config>& configs, const ReportSettings& settings) {
  std::vector<std::string> lines;
  // Named for each configuration as soon as the columns differ, including those that use the
  // common one, so that the reader need not work out which is which.
  if (settings.answersDiffer)
    for (const Config& config : configs)
      lines.push_back(config.name + ": answers from the column " + answerColumnOf(config, settings));
  for (const Config& config : configs)
    if (!config.pathPrefix.empty())
      lines.push_back(config.name + ": '" + config.pathPrefix + "' removed from the front of every " + settings.key +
                      ", which all of its inputs share");
  return lines;
}

static std::string percent(double fraction) {
  char text[64];
  // The argument is a fraction, not a percentage: 0.0312 reads "3.1%".
  snprintf(text, sizeof text, "%.1f%%", fraction * 100);
  return text;
}

static std::string ratio(double value);

// The A/A comparison that sets the band of a configuration's repeats: the
// widest, or the first one without an interval.
static std::string aaText(const Config& config) {
  if (config.aa.empty()) return "";
  const RepeatComparison* widest = &config.aa[0];
  for (const RepeatComparison& aa : config.aa) {
    // One comparison without an interval is enough to leave the band unbounded, so the search ends
    // there and the text speaks of that one.
    if (!aa.hasInterval) {
      widest = &aa;
      break;
    }
    // Width is the larger distance from 1 as a factor, in either direction. An interval of 0.5 to
    // 1.2 counts as max(1.2, 1 / 0.5) = 2 and so beats one of 0.9 to 1.6, which counts as 1.6.
    if (std::max(aa.high, 1 / aa.low) > std::max(widest->high, 1 / widest->low)) widest = &aa;
  }
  const std::string which = (config.aa.size() == 1 ? std::string("; its A/A comparison, repeat ")
                                                   : "; the widest of its " + std::to_string(config.aa.size()) +
                                                         " A/A comparisons, repeat ") +
                            std::to_string(widest->later) + " against " + std::to_string(widest->earlier);
  if (!widest->hasInterval)
    return which + ", has no 95% interval from " + std::to_string(widest->bothSolved) +
           (widest->bothSolved == 1 ? " input" : " inputs") + " both solved: noise band unbounded";
  // The band is kept as one factor and lies evenly around 1 on a ratio scale: a band of 1.25 is
  // printed as 0.8 to 1.25.
  return which + ": speed-up " + ratio(widest->speedup) + ", 95% interval " + boundText(widest->low) + " to " +
         boundText(widest->high) + " on the " + std::to_string(widest->bothSolved) +
         (widest->bothSolved == 1 ? " input" : " inputs") + " both solved: noise band " + boundText(1 / config.band) +
         " to " + boundText(config.band);
}

std::vector<std::string> noiseLines(const std::vector<Config>& configs) {
  std::vector<std::string> lines;
  if (!anyRepeats(configs)) return lines;
  for (const Config& config : configs) {
    const size_t repeats = config.repeatDirs.size();
    if (repeats <= 1) {
      lines.push_back(config.name + ": one run per input, no repeats");
      continue;
    }
    // A negative spread marks that no input was solved in every repeat, so there is nothing to
    // take a median of; it must not be printed as a percentage.
    lines.push_back(config.name + ": " + std::to_string(repeats) + " repeats; " + std::to_string(config.flips) +
                    (config.flips == 1 ? " input" : " inputs") + " solved in some and not in others; " +
                    (config.spread < 0 ? std::string("no input solved in every repeat")
                                       : "times spread by " + percent(config.spread) +
                                             " ((max - min) / median, the median over the inputs solved in every "
                                             "repeat)") +
                    aaText(config));
  }
  return lines;
}

std::string speedText(double speedup) {
  char text[64];
  // Below 1 the reciprocal is shown, so the factor does not read as less than one: 0.5 becomes
  // "2.00x slower". Exactly 1 falls on the side of "1.00x faster".
  if (speedup >= 1)
    snprintf(text, sizeof text, "%.2fx faster", speedup);
  else
    snprintf(text, sizeof text, "%.2fx slower", 1 / speedup);
  return text;
}

std::string pText(double p) {
  // A negative p stands for no p-value and reads "-". As it lies below 0.0001 too, callers that
  // test this bound before writing "= " leave the sign out for it as well as for "< 0.0001".
  if (p < 0) return "-";
  if (p < 0.0001) return "< 0.0001";
  char text[64];
  snprintf(text, sizeof text, "%.2g", p);
  return text;
}

static std::string ratio(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The lower bound is needed because a negative p means that there is none; without it the missing
// value would pass as highly significant.
static bool significant(double p) { return p >= 0 && p < kLevel; }

std::string boundText(double value) {
  char text[64];
  // An end that is not 1 never reads as 1: whether the interval holds 1 is
  // the verdict.
  for (int digits = 3; digits <= 17; digits++) {
    // Digits are added until the text no longer reads "1": 1.0004 gives "1" with 3 and 4 digits
    // and "1.0004" with 5. At 17 digits any double other than 1 is told apart from it, so the loop
    // need not go further.
    snprintf(text, sizeof text, "%.*g", digits, value);
    if (value == 1 || strcmp(text, "1") != 0) break;
  }
  return text;
}

std::string intervalText(const PairStats& stats) {
  // An end left out matters where it is 1: the verdict is whether 1 is in.
  auto end = [](double value, bool open) { return boundText(value) + (open && value == 1 ? " (excluded)" : ""); };
  // An interval whose open lower end is exactly 1 reads "1 (excluded) to 1.3". Open ends at other
  // values go unmarked, as they do not change whether 1 is inside.
  return end(stats.low, stats.lowOpen) + " to " + end(stats.high, stats.highOpen);
}

std::string bandText(const PairStats& stats) {
  // An infinite band would print as 0 to inf, so it gets words instead. bandFrom is put into the
  // sentence as its plural subject and has to be worded to fit it.
  if (std::isinf(stats.band)) return "unbounded: " + stats.bandFrom + " are too few to bound it";
  return boundText(1 / stats.band) + " to " + boundText(stats.band) + " (" + stats.bandFrom + ")";
}

const char* verdictMark(const PairStats& stats) {
  // A difference inside the noise band gets the same "~" as one that is not significant.
  // Verdict::Difference falls to the default and stays unmarked.
  switch (stats.verdict) {
    case Verdict::NotSignificant:
    case Verdict::WithinNoise: return "~";
    case Verdict::NotResolved: return "?";
    default: return "";
  }
}

std::string comparisonLine(const PairStats& stats, const std::vector<Config>& configs) {
  const std::string& base = configs[stats.baseline].name;
  std::string line = configs[stats.config].name + " against " + base + ": ";
  // Without a shared input there is no speed-up to state, but the solved counts still follow
  // below, as they do not depend on shared inputs.
  if (stats.bothSolved == 0) {
    line += "no input solved by both";
  } else {
    line += verdictMark(stats) + speedText(stats.speedup) + " on the " + std::to_string(stats.bothSolved) +
            (stats.bothSolved == 1 ? " input" : " inputs") + " both solved (speed-up " + ratio(stats.speedup);
    if (stats.hasInterval)
      line += ", 95% interval " + intervalText(stats);
    else
      line += ", no 95% interval from " + std::to_string(stats.bothSolved) + (stats.bothSolved == 1 ? " input" : " inputs");
    line += ", p " + std::string(stats.p < 0.0001 ? "" : "= ") + pText(stats.p);
    if (stats.verdict == Verdict::WithinNoise) line += "; within noise: the band " + bandText(stats);
    // A band of 0 means that no band is known, and the line then claims nothing about noise.
    if (stats.verdict == Verdict::Difference && stats.band > 0) line += "; beyond the noise band " + bandText(stats);
    // The infinite band is tested first, because bandText then begins with "unbounded: " and
    // completes the words "the noise band is". The other two openings are followed by the band's
    // two ends.
    if (stats.verdict == Verdict::NotResolved)
      line += std::string("; not resolved, more repeats or inputs needed: ") +
              (std::isinf(stats.band)  ? "the noise band is "
               : stats.hasInterval ? "the interval crosses the edge of the noise band "
                                   : "no interval to hold against the noise band ") +
              bandText(stats);
    line += ")";
  }
  // Here "~" marks solved counts whose difference is not significant: 41 against 39 with p 0.5
  // reads "solved ~41 against 39 (p = 0.5)".
  line += "; solved " + std::string(significant(stats.pSolved) ? "" : "~") + std::to_string(stats.solvedConfig) +
          " against " + std::to_string(stats.solvedBaseline) + " (p " + (stats.pSolved < 0.0001 ? "" : "= ") +
          pText(stats.pSolved) + ")";
  return line;
}

// A family whose comparison differs: in speed beyond what is noise, or in
// the solved counts; the words for it ("fam1 2.10x faster", "fam2 solved
// 3 against 5"), empty where it does not differ.
static std::string familyDifference(const Family& family, const PairStats& stats) {
  std::string text;
  // The text starts with a blank so that it can follow the family's name directly. Where both
  // parts apply they are joined by a comma, as in "fam1 2.10x faster, solved 3 against 5".
  if (stats.bothSolved > 0 && stats.verdict == Verdict::Difference) text = " " + speedText(stats.speedup);
  if (significant(stats.pSolved))
    text += (text.empty() ? " solved " : ", solved ") + std::to_string(stats.solvedConfig) + " against " +
            std::to_string(stats.solvedBaseline);
  return text.empty() ? "" : family.name + text;
}

// Families named in the headline; the others are counted.
static const size_t kHeadlineFamilies = 3;

std::vector<std::string> headlineLines(const Significance& significance, const std::vector<Config>& configs,
                                       const ReportSettings& settings) {
  std::vector<std::string> lines;
  // Headlines belong to campaigns with something to compare. In other cases the list is empty, and
  // the callers then leave out the headline block with the space around it.
  if (!settings.campaign || configs.size() < 2) return lines;
  for (size_t i = 0; i < significance.comparisons.size(); i++) {
    const PairStats& stats = significance.comparisons[i];
    std::string line = configs[stats.config].name + " against " + configs[stats.baseline].name + ": ";
    if (stats.bothSolved == 0) {
      line += "no input solved by both";
    } else {
      const std::string interval =
          stats.hasInterval ? "95% interval " + intervalText(stats) : std::string("no 95% interval");
      switch (stats.verdict) {
        case Verdict::Difference:
          line += speedText(stats.speedup) + " (speed-up " + ratio(stats.speedup) + ", " + interval + "), " +
                  (stats.band > 0 ? "beyond the noise band " + bandText(stats)
                                  : "significant, p " + std::string(stats.p < 0.0001 ? "" : "= ") + pText(stats.p));
          break;
        case Verdict::WithinNoise:
          line += "no clear difference (speed-up " + ratio(stats.speedup) + ", " + interval +
                  "), within the noise band " + bandText(stats);
          break;
        case Verdict::NotResolved:
          line += "not resolved (speed-up " + ratio(stats.speedup) + ", " + interval +
                  "), more repeats or inputs needed: the noise band " + bandText(stats);
          break;
        // Covers the verdict that is not significant, the one case here that gives the p-value as
        // the reason for seeing no clear difference.
        default:
          line += "no clear difference (speed-up " + ratio(stats.speedup) + ", " + interval + ", p " +
                  (stats.p < 0.0001 ? "" : "= ") + pText(stats.p) + ")";
      }
    }
    // Equal counts get no remark; unequal ones are called significant or within chance by their
    // own p-value, apart from the verdict on speed.
    line += "; solved " + std::to_string(stats.solvedConfig) + " against " + std::to_string(stats.solvedBaseline) +
            (stats.solvedConfig == stats.solvedBaseline ? ""
             : significant(stats.pSolved)               ? ", a significant difference"
                                                        : ", within chance");
    lines.push_back(line);
    if (significance.families.empty()) continue;
    std::vector<std::string> differ;
    for (const Family& family : significance.families) {
      // The comparisons of a family are taken by the index of the overall ones, so both lists must
      // hold the same pairs in the same order.
      std::string text = familyDifference(family, family.comparisons[i]);
      if (!text.empty()) differ.push_back(text);
    }
    std::string families = "  families that differ, of " + std::to_string(significance.families.size()) + ": ";
    if (differ.empty()) families += "none";
    // With five families that differ, the first three are named and " and 2 more" follows.
    for (size_t f = 0; f < differ.size() && f < kHeadlineFamilies; f++) families += (f ? "; " : "") + differ[f];
    if (differ.size() > kHeadlineFamilies)
      families += " and " + std::to_string(differ.size() - kHeadlineFamilies) + " more";
    lines.push_back(families);
  }
  return lines;
}

std::vector<std::vector<std::string>> familyCells(const Significance& significance, const std::vector<Config>& configs,
                                                  const std::vector<size_t>& order) {
  std::vector<std::vector<std::string>> cells(1);
  cells[0] = {"family", "inputs"};
  for (const Config& config : configs) {
    cells[0].push_back(config.name + " solved");
    cells[0].push_back(config.name + " par2");
  }
  // Three columns per comparison follow two per configuration: three configurations compared in
  // two pairs give 2 + 3 * 2 + 2 * 3 = 14 columns.
  for (const PairStats& stats : significance.comparisons) {
    const std::string& name = configs[stats.config].name;
    cells[0].insert(cells[0].end(), {name + " speed-up", name + " p", name + " p solved"});
  }
  for (size_t f : order) {
    const Family& family = significance.families[f];
    std::vector<std::string> row = {family.name, std::to_string(family.inputs)};
    for (size_t c = 0; c < configs.size(); c++) {
      row.push_back(std::to_string(family.solved[c]));
      row.push_back(family.hasPar2[c] ? number(family.par2[c]) : "-");
    }
    // Filled from the family's own comparisons while the titles came from the overall ones. The
    // two lists must agree in number and order, or values land under the wrong configuration.
    for (const PairStats& stats : family.comparisons) {
      // Without a shared input the speed-up means nothing and reads "-". Elsewhere "~" goes before
      // a ratio whose corrected p-value is not significant.
      row.push_back(stats.bothSolved == 0 ? "-" : (significant(stats.p) ? "" : "~") + ratio(stats.speedup));
      row.push_back(pText(stats.p));
      row.push_back(pText(stats.pSolved));
    }
    cells.push_back(std::move(row));
  }
  return cells;
}

// Families in name order, as the text lists them.
static std::vector<size_t> nameOrder(const Significance& significance) {
  std::vector<size_t> order(significance.families.size());
  // The identity order is enough, as it relies on the families being stored by name already.
  // familyCells takes the order as an argument so that another caller can sort the rows
  // differently.
  for (size_t f = 0; f < order.size(); f++) order[f] = f;
  return order;
}

static const char kHolmNote[] =
    "per family (p-values Holm-corrected within each comparison; '~': not significant at 0.05):";

static const char kFamilyNote[] = "results per family:";

// The header line of a report that counts only certified answers.
static const char kCertifiedNote[] =
    "Certified answers only (--certified): a sat or unsat answer counts as solved only when its check held.";

static std::string textReport(const Comparison& comparison, const std::vector<Config>& configs,
                              const std::vector<std::vector<std::string>>& cells, const ReportSettings& settings,
                              const Significance& significance) {
  std::string out;
  const std::vector<std::string> headline = headlineLines(significance, configs, settings);
  // plainText comes before fitted. The other way round, the line breaks that fitted puts in would
  // themselves be control bytes for plainText to replace.
  for (const std::string& line : headline) out += fitted(plainText(line), settings.width);
  if (!headline.empty()) out += "\n";
  for (const auto& [key, text] : settings.contradictions)
    out += fitted("CONTRADICTION on " + plainText(key) + ": " + plainText(text), settings.width);
  for (const WrongAnswer& w : comparison.wrong)
    out += fitted("WRONG on " + plainText(w.key) + ": " + plainText(describeWrong(w, configs)), settings.width);
  for (const Disagreement& d : comparison.disagreements)
    out += fitted("DISAGREEMENT on " + plainText(d.key) + ": " + plainText(describeDisagreement(d, configs)),
                  settings.width);
  for (const Mislabel& m : comparison.mislabelled)
    out += fitted("MISLABELLED " + plainText(m.key) + ": " + plainText(describeMislabel(m, configs)), settings.width);
  // The blank line that sets the alerts apart from the table is written only if one of the four
  // lists above printed something.
  if (!comparison.disagreements.empty() || !comparison.wrong.empty() || !comparison.mislabelled.empty() ||
      !settings.contradictions.empty())
    out += "\n";

  if (settings.certified) out += fitted(kCertifiedNote, settings.width);
  out += alignedTable(cells, {}, settings.width);
  std::vector<std::string> notes = pathLines(configs, settings);
  for (const std::string& line : noiseLines(configs)) notes.push_back(line);
  for (const PairStats& stats : significance.comparisons) notes.push_back(comparisonLine(stats, configs));
  if (!notes.empty()) out += "\n";
  for (const std::string& line : notes) out += fitted(plainText(line), settings.width);
  if (!significance.families.empty())
    out += std::string("\n") + fitted(kHolmNote, settings.width) +
           alignedTable(familyCells(significance, configs, nameOrder(significance)), {}, settings.width);
  // Computed from the comparison here, not handed in; the other formats do the same. In the
  // alignment {false, true} used below, the first entry has no effect, as the first column goes
  // left anyway, and the second puts the configuration names left.
  const std::vector<FamilyResult> families = familyResults(comparison, configs, settings);
  if (!families.empty())
    out += std::string("\n") + kFamilyNote + "\n" +
           alignedTable(familyResultCells(families, configs, settings), {false, true}, settings.width);
  if (anyMeta(configs))
    for (const Config& config : configs) {
      out += "\n" + plainText(config.name) + " (" + plainText(dirsText(config)) + "):\n";
      for (const std::string& line : metaLines(config)) out += fitted("  " + plainText(line), settings.width);
    }
  return out;
}

static std::string markdownTable(const std::vector<std::vector<std::string>>& cells, const std::vector<bool>& left) {
  std::string out;
  for (size_t r = 0; r < cells.size(); r++) {
    out += "|";
    for (const std::string& cell : cells[r]) out += " " + markdownCell(cell) + " |";
    out += "\n";
    // Markdown takes the line after the titles as the separator that makes this a table, so it has
    // to come right after row 0. "---:" aligns a column to the right.
    if (r == 0) {
      out += "|";
      for (size_t i = 0; i < cells[0].size(); i++) out += i == 0 || (i < left.size() && left[i]) ? " --- |" : " ---: |";
      out += "\n";
    }
  }
  return out;
}

static std::string markdownReport(const Comparison& comparison, const std::vector<Config>& configs,
                                  const std::vector<std::vector<std::string>>& cells, const ReportSettings& settings,
                                  const Significance& significance) {
  std::string out;
  // The alerts come as headed lists before the summary, so that wrong or conflicting answers are
  // met before the scores they put in doubt.
  if (!settings.contradictions.empty()) {
    out += "**CONTRADICTIONS**\n\n";
    for (const auto& [key, text] : settings.contradictions)
      out += "- **" + markdownCell(key) + "**: " + markdownCell(text) + "\n";
    out += "\n";
  }
  if (!comparison.wrong.empty()) {
    out += "**WRONG ANSWERS**\n\n";
    for (const WrongAnswer& w : comparison.wrong)
      out += "- **" + markdownCell(w.key) + "**: " + markdownCell(describeWrong(w, configs)) + "\n";
    out += "\n";
  }
  if (!comparison.disagreements.empty()) {
    out += "**DISAGREEMENTS**\n\n";
    for (const Disagreement& d : comparison.disagreements)
      out += "- **" + markdownCell(d.key) + "**: " + markdownCell(describeDisagreement(d, configs)) + "\n";
    out += "\n";
  }
  if (!comparison.mislabelled.empty()) {
    out += "**MISLABELLED INPUTS**\n\n";
    for (const Mislabel& m : comparison.mislabelled)
      out += "- **" + markdownCell(m.key) + "**: " + markdownCell(describeMislabel(m, configs)) + "\n";
    out += "\n";
  }
  if (settings.certified) out += std::string(kCertifiedNote) + "\n\n";
  out += markdownTable(cells, {});
  std::vector<std::string> notes = pathLines(configs, settings);
  for (const std::string& line : noiseLines(configs)) notes.push_back(line);
  for (const PairStats& stats : significance.comparisons) notes.push_back(comparisonLine(stats, configs));
  if (!notes.empty()) out += "\n";
  // A '~' pair would strike the text through.
  auto tilde = [](std::string text) {
    // The step of 2 passes both the inserted backslash and the tilde behind it. A step of 1 would
    // land on the same tilde again, and the loop would not end.
    for (size_t at = 0; (at = text.find('~', at)) != std::string::npos; at += 2) text.insert(at, "\\");
    return text;
  };
  for (const std::string& line : notes) out += "- " + tilde(markdownCell(line)) + "\n";
  if (!significance.families.empty())
    out += std::string("\n") + kHolmNote + "\n\n" +
           tilde(markdownTable(familyCells(significance, configs, nameOrder(significance)), {}));
  const std::vector<FamilyResult> families = familyResults(comparison, configs, settings);
  if (!families.empty())
    out += std::string("\n") + kFamilyNote + "\n\n" +
           markdownTable(familyResultCells(families, configs, settings), {false, true});
  if (anyMeta(configs)) {
    out += "\n";
    for (const Config& config : configs) {
      std::string text;
      // The metadata lines are joined with "; " because a list item has to stay on one line here;
      // markdownCell would replace a line break.
      for (const std::string& line : metaLines(config)) text += (text.empty() ? "" : "; ") + line;
      out += "- **" + markdownCell(config.name) + "** (" + markdownCell(dirsText(config)) + "): " + markdownCell(text) +
             "\n";
    }
  }
  return out;
}

static std::string csvReport(const CellRows& rows) {
  std::string out;
  std::vector<std::string> row;
  for (size_t r = 0; r < rows.count; r++) {
    // Cells go to appendField as they are, without plainText: csv is read by programs, which need
    // the names unchanged. The row vector is filled anew for each line.
    rows.row(r, row);
    for (size_t i = 0; i < row.size(); i++) {
      if (i) out += ',';
      appendField(out, row[i]);
    }
    out += "\n";
  }
  return out;
}

static std::string jsonSummary(const Summary& summary, const Config* config, const std::string& meta,
                               const ReportSettings& settings) {
  std::string out = "{\"name\": " + jsonString(summary.name);
  // The virtual best has no configuration, so it comes with a null config and gets neither
  // directories nor a path prefix.
  if (config) {
    out += ", \"dir\": " + jsonString(config->dir);
    // "dir" is present for each configuration, while "dirs" is added only for repeats, so a reader
    // of "dir" works with both kinds.
    if (config->repeatDirs.size() > 1) {
      out += ", \"dirs\": [";
      for (size_t i = 0; i < config->repeatDirs.size(); i++) out += (i ? ", " : "") + jsonString(config->repeatDirs[i]);
      out += "]";
    }
    if (settings.key == kPathColumn) out += ", \"path_prefix\": " + jsonString(config->pathPrefix);
  }
  // The verdicts' columns as members of one object.
  const char* group = nullptr;
  for (const SummaryCell& cell : summaryColumns(settings, &summary)) {
    // Groups are compared by pointer, which works because all verdict cells take the name from the
    // same table entry. The cells solved, sat, unsat, other become "solved": 5, "verdicts":
    // {"sat": 3, "unsat": 2}, "other": 0, with the brace closed by the first cell outside the
    // group.
    const bool opens = cell.group && cell.group != group;
    if (group && cell.group != group) out += "}";
    if (opens) out += ", " + jsonString(cell.group) + ": {";
    out += (opens ? "" : ", ") + jsonString(cell.name) + ": " + (cell.known ? cell.value : "null");
    group = cell.group;
  }
  // Closes the object if the verdicts were the last cells shown; the loop closes a group only when
  // another cell follows it.
  if (group) out += "}";
  if (config && settings.answersDiffer) out += ", \"answer_column\": " + jsonString(answerColumnOf(*config, settings));
  // The metadata is finished JSON and goes in unquoted; an empty string leaves the member out.
  if (!meta.empty()) out += ", \"meta\": " + meta;
  return out + "}";
}

// Numbers of statistics in full, so that a reader can check them.
static std::string exact(double value) {
  char text[64];
  // Twelve significant digits, against the three decimals of number: a p-value of 0.00001234 would
  // read 0.000 there.
  snprintf(text, sizeof text, "%.12g", value);
  return text;
}

static std::string pairJson(const PairStats& stats, const std::vector<Config>& configs, bool family) {
  auto orNull = [](bool known, double value) { return known ? exact(value) : std::string("null"); };
  // Without a shared input the speed statistics hold nothing meaningful. They become null rather
  // than 0, which a reader could take for a measured value.
  const bool pairs = stats.bothSolved > 0;
  std::string band = "null";
  // JSON has no infinity, so an unbounded band is written as [0, null]. A band of 0 means that
  // none is known and gives a plain null.
  if (stats.band > 0)
    band = std::isinf(stats.band) ? "[0, null]" : "[" + exact(1 / stats.band) + ", " + exact(stats.band) + "]";
  std::string out = "{\"baseline\": " + jsonString(configs[stats.baseline].name) +
                    ", \"config\": " + jsonString(configs[stats.config].name) +
                    ", \"both_solved\": " + std::to_string(stats.bothSolved) +
                    ", \"speedup\": " + orNull(pairs, stats.speedup) +
                    ", \"low\": " + orNull(stats.hasInterval, stats.low) +
                    ", \"high\": " + orNull(stats.hasInterval, stats.high) +
                    ", \"low_open\": " + (stats.hasInterval ? stats.lowOpen ? "true" : "false" : "null") +
                    ", \"high_open\": " + (stats.hasInterval ? stats.highOpen ? "true" : "false" : "null") +
                    ", \"p\": " + orNull(stats.p >= 0, stats.p) +
                    ", \"level\": " + orNull(pairs, stats.level) +
                    ", \"exact\": " + (pairs ? stats.exact ? "true" : "false" : "null") +
                    ", \"significant\": " + (pairs ? stats.significant ? "true" : "false" : "null") +
                    ", \"geometric_mean\": " + orNull(pairs, stats.geometricMean) + ", \"band\": " + band +
                    ", \"band_from\": " + (stats.band > 0 ? jsonString(stats.bandFrom) : std::string("null")) +
                    ", \"verdict\": " + (pairs ? jsonString(verdictName(stats.verdict)) : std::string("null")) +
                    ", \"solved_baseline\": " + std::to_string(stats.solvedBaseline) +
                    ", \"solved_config\": " + std::to_string(stats.solvedConfig) + ", \"p_solved\": " + exact(stats.pSolved);
  // Within families the p-values are Holm-corrected, so the values before the correction are given
  // beside them; the overall comparisons leave them out.
  if (family) out += ", \"p_raw\": " + orNull(stats.pRaw >= 0, stats.pRaw) + ", \"p_solved_raw\": " + exact(stats.pSolvedRaw);
  return out + "}";
}

// The A/A comparisons of a configuration's repeats and their band; nothing
// without repeats.
static std::string noiseJson(const Config& config) {
  // The result starts with a comma, as it goes inside the object that jsonReport has open for the
  // configuration. An empty string adds nothing there.
  if (config.band == 0) return "";
  std::string out = ", \"band\": " + (std::isinf(config.band) ? std::string("[0, null]")
                                                              : "[" + exact(1 / config.band) + ", " + exact(config.band) + "]");
  out += ", \"aa\": [";
  for (size_t i = 0; i < config.aa.size(); i++) {
    const RepeatComparison& aa = config.aa[i];
    auto orNull = [&](double value) { return aa.hasInterval ? exact(value) : std::string("null"); };
    out += std::string(i ? ", " : "") + "{\"earlier\": " + std::to_string(aa.earlier) +
           ", \"later\": " + std::to_string(aa.later) + ", \"both_solved\": " + std::to_string(aa.bothSolved) +
           ", \"speedup\": " + (aa.bothSolved ? exact(aa.speedup) : std::string("null")) + ", \"low\": " + orNull(aa.low) +
           ", \"high\": " + orNull(aa.high) + "}";
  }
  return out + "]";
}

static std::string jsonReport(const Comparison& comparison, const std::vector<Config>& configs,
                              const ReportSettings& settings, const Significance& significance) {
  std::string out = "{\n";
  const std::vector<std::string> headline = headlineLines(significance, configs, settings);
  if (!headline.empty()) {
    out += "  \"headline\": [";
    for (size_t i = 0; i < headline.size(); i++) out += (i ? ", " : "") + jsonString(headline[i]);
    out += "],\n";
  }
  if (!settings.contradictions.empty()) {
    out += "  \"contradictions\": [";
    for (size_t i = 0; i < settings.contradictions.size(); i++)
      out += std::string(i ? ", " : "") + "{\"key\": " + jsonString(settings.contradictions[i].first) +
             ", \"description\": " + jsonString(settings.contradictions[i].second) + "}";
    out += "],\n";
  }
  // Written even when the list is empty, so a reader can count on the key; "headline" and
  // "contradictions" are there only when they have content.
  out += "  \"disagreements\": [";
  for (size_t i = 0; i < comparison.disagreements.size(); i++) {
    const Disagreement& d = comparison.disagreements[i];
    out += std::string(i ? "," : "") + "\n    {\"key\": " + jsonString(d.key) + ", \"verdicts\": {";
    for (size_t v = 0; v < d.verdicts.size(); v++)
      out += (v ? ", " : "") + jsonString(configs[d.verdicts[v].first].name) + ": " + jsonString(d.verdicts[v].second);
    out += "}}";
  }
  // An empty list closes on the same line as "[]", a filled one on a line of its own below its
  // entries.
  out += comparison.disagreements.empty() ? "],\n" : "\n  ],\n";
  if (showsWrong(settings)) {
    out += "  \"wrong\": [";
    for (size_t i = 0; i < comparison.wrong.size(); i++) {
      const WrongAnswer& w = comparison.wrong[i];
      out += std::string(i ? "," : "") + "\n    {\"key\": " + jsonString(w.key) +
             ", \"expected\": " + jsonString(expectedText(w.expected)) + ", \"answers\": {";
      for (size_t a = 0; a < w.answers.size(); a++)
        out += (a ? ", " : "") + jsonString(configs[w.answers[a].first].name) + ": " + jsonString(w.answers[a].second);
      out += "}";
      if (w.everyConfiguration) out += ", \"every_configuration\": true";
      if (!w.refutedBy.empty()) {
        out += ", \"refuted_by\": [";
        for (size_t m = 0; m < w.refutedBy.size(); m++) out += (m ? ", " : "") + jsonString(w.refutedBy[m]);
        out += "]";
      }
      out += "}";
    }
    out += comparison.wrong.empty() ? "],\n" : "\n  ],\n";
  }
  // Narrower than the condition for "wrong": calling an input mislabelled takes both an expected
  // answer and a check that speaks against it.
  if (settings.checked && checksAnswers(settings)) {
    out += "  \"mislabelled\": [";
    for (size_t i = 0; i < comparison.mislabelled.size(); i++) {
      const Mislabel& m = comparison.mislabelled[i];
      out += std::string(i ? "," : "") + "\n    {\"key\": " + jsonString(m.key) +
             ", \"expected\": " + jsonString(expectedText(m.expected)) + ", \"models\": {";
      for (size_t a = 0; a < m.models.size(); a++)
        out += (a ? ", " : "") + jsonString(configs[m.models[a].first].name) + ": " + jsonString(m.models[a].second);
      out += "}}";
    }
    out += comparison.mislabelled.empty() ? "],\n" : "\n  ],\n";
  }
  if (settings.certified) out += "  \"certified\": true,\n";
  out += "  \"limit\": " + (settings.limit > 0 ? number(settings.limit) : std::string("null")) + ",\n";
  out += "  \"configurations\": [";
  // Decided once for all: if one configuration has metadata, metaJson is asked for each of them.
  const bool meta = anyMeta(configs);
  for (size_t c = 0; c < comparison.summaries.size(); c++)
    out += std::string(c ? "," : "") + "\n    " +
           jsonSummary(comparison.summaries[c], &configs[c], meta ? metaJson(configs[c]) : "", settings);
  out += comparison.summaries.empty() ? "],\n" : "\n  ],\n";
  out += "  \"virtual_best\": " + jsonSummary(comparison.best, nullptr, "", settings);
  // From here on each member brings its comma in front, because those that follow are optional and
  // the last one must not leave a comma behind.
  out += ",\n  \"noise\": {";
  for (size_t c = 0; c < configs.size(); c++)
    out += std::string(c ? ", " : "") + jsonString(configs[c].name) +
           ": {\"repeats\": " + std::to_string(configs[c].repeatDirs.size()) +
           ", \"flips\": " + std::to_string(configs[c].flips) +
           ", \"spread\": " + (configs[c].spread < 0 ? std::string("null") : exact(configs[c].spread)) +
           noiseJson(configs[c]) + "}";
  out += "}";
  if (configs.size() > 1) {
    out += ",\n  \"comparisons\": [";
    for (size_t i = 0; i < significance.comparisons.size(); i++)
      out += std::string(i ? "," : "") + "\n    " + pairJson(significance.comparisons[i], configs, false);
    out += "\n  ]";
  }
  if (!significance.families.empty()) {
    out += ",\n  \"families\": {";
    for (size_t f = 0; f < significance.families.size(); f++) {
      const Family& family = significance.families[f];
      out += std::string(f ? "," : "") + "\n    " + jsonString(family.name) + ": {";
      for (size_t c = 0; c < configs.size(); c++)
        out += std::string(c ? ", " : "") + jsonString(configs[c].name) +
               ": {\"runs\": " + std::to_string(family.runs[c]) + ", \"solved\": " + std::to_string(family.solved[c]) +
               ", \"par2\": " + (family.hasPar2[c] ? number(family.par2[c]) : "null") + "}";
      out += ", \"comparisons\": [";
      for (size_t i = 0; i < family.comparisons.size(); i++)
        out += std::string(i ? ", " : "") + pairJson(family.comparisons[i], configs, true);
      out += "]}";
    }
    out += "\n  }";
  }
  const std::vector<FamilyResult> families = familyResults(comparison, configs, settings);
  if (!families.empty()) out += ",\n  \"family_results\": " + familyResultsJson(families, configs, settings);
  if (settings.perInput) out += ",\n  \"inputs\": " + inputsJson(comparison, configs, settings);
  return out + "\n}\n";
}

// ---------------------------------------------------------------- latex ---

// Text for LaTeX: its special characters as commands.
static std::string latexText(const std::string& text) {
  std::string out;
  // One pass over the text, so the backslashes and braces put in are not escaped again, as they
  // would be by one replacement after another. "a_b%" becomes "a\_b\%". Bytes of UTF-8 sequences
  // go through the default unchanged.
  for (char c : plainText(text)) {
    switch (c) {
      // The empty braces end the command's name; without them a letter after it would be read as
      // part of the name, and a blank would be swallowed.
      case '\\': out += "\\textbackslash{}"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '$': out += "\\$"; break;
      case '&': out += "\\&"; break;
      case '#': out += "\\#"; break;
      case '%': out += "\\%"; break;
      case '_': out += "\\_"; break;
      case '^': out += "\\textasciicircum{}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      default: out += c;
    }
  }
  return out;
}

// A booktabs table: the first column and those `left` marks to the left;
// with `lastApart` a rule above the last row (the virtual best).
static std::string latexTable(const std::vector<std::vector<std::string>>& cells, const std::vector<bool>& left,
                              bool lastApart) {
  std::string out = "\\begin{tabular}{l";
  for (size_t i = 1; i < cells[0].size(); i++) out += i < left.size() && left[i] ? 'l' : 'r';
  out += "}\n\\toprule\n";
  for (size_t r = 0; r < cells.size(); r++) {
    // With r at 1 the rule under the titles already stands directly above the row, so a second one
    // is left out.
    if (lastApart && r == cells.size() - 1 && r > 1) out += "\\midrule\n";
    for (size_t i = 0; i < cells[r].size(); i++) out += (i ? " & " : "") + latexText(cells[r][i]);
    out += " \\\\\n";
    if (r == 0) out += "\\midrule\n";
  }
  return out + "\\bottomrule\n\\end{tabular}\n";
}

// The summary as a booktabs table, for papers: \usepackage{booktabs}; then
// the results per family, and with --per-input the rows per input, each a
// table of its own.
static std::string latexReport(const std::vector<std::vector<std::string>>& cells,
                               const std::vector<std::vector<std::string>>& families,
                               const std::vector<std::vector<std::string>>& inputs, const std::vector<bool>& inputLeft) {
  std::string out = "% vemlox-report summary; needs \\usepackage{booktabs}\n" + latexTable(cells, {}, true);
  // familyResultCells returns its titles even without results, so a size of 1 means that there are
  // no families to show.
  if (families.size() > 1) out += "\n% " + std::string(kFamilyNote) + "\n" + latexTable(families, {false, true}, false);
  if (!inputs.empty()) out += "\n% rows per input\n" + latexTable(inputs, inputLeft, false);
  return out;
}

std::string formatReport(const Comparison& comparison, const std::vector<Config>& configs,
                         const ReportSettings& settings) {
  // For callers that have no significance results yet. One that has them should use the overload
  // below, which does not compute them again.
  return formatReport(comparison, configs, settings, significance(comparison, configs, settings));
}

std::string formatReport(const Comparison& comparison, const std::vector<Config>& configs,
                         const ReportSettings& settings, const Significance& significance) {
  // JSON comes first, as it builds its summaries itself and needs no cells; the rows per input are
  // added inside jsonReport.
  if (settings.format == "json") return jsonReport(comparison, configs, settings, significance);
  // csv stays one table: with --per-input it is the table of the inputs.
  if (settings.format == "csv") {
    // The InputRows is a temporary that rowsOf refers to. It lives until the whole return
    // expression is done, after csvReport has read the last row; a CellRows kept beyond this
    // statement would refer to a dead object.
    if (settings.perInput) return csvReport(rowsOf(InputRows(comparison, configs, settings, false)));
    const std::vector<std::vector<std::string>> cells = summaryCells(comparison, settings);
    return csvReport(rowsOf(cells));
  }
  std::vector<std::vector<std::string>> cells = summaryCells(comparison, settings);
  if (settings.format == "text") {
    // The rows per input made one at a time: held whole, they would cost
    // several times the runs.
    std::string out = textReport(comparison, configs, cells, settings, significance);
    if (!settings.perInput) return out;
    const InputRows rows(comparison, configs, settings, true);
    std::vector<std::string> header;
    // Row 0 is made once more here, since the number of titles is needed to work out the
    // alignment.
    rows.row(0, header);
    out += "\n";
    // Appended straight to the report, which avoids holding the table a second time as a string of
    // its own.
    appendAlignedTable(out, rowsOf(rows), wordColumns(header, settings, configs.size()), settings.width);
    return out;
  }
  std::vector<std::vector<std::string>> inputs;
  // For the formats below the rows are held whole. Without --per-input the list stays empty, and
  // inputs[0] must not be touched, which is why each use is guarded.
  if (settings.perInput) inputs = inputCells(comparison, configs, settings, true);
  if (settings.format == "latex")
    return latexReport(cells, familyResultCells(familyResults(comparison, configs, settings), configs, settings), inputs,
                       inputs.empty() ? std::vector<bool>() : wordColumns(inputs[0], settings, configs.size()));
  if (settings.format == "markdown") {
    std::string out = markdownReport(comparison, configs, cells, settings, significance);
    return settings.perInput ? out + "\n" + markdownTable(inputs, wordColumns(inputs[0], settings, configs.size()))
                             : out;
  }
  // A format name that matched none of the tests above ends here and gets the text layout.
  std::string out = textReport(comparison, configs, cells, settings, significance);
  return settings.perInput
             ? out + "\n" + alignedTable(inputs, wordColumns(inputs[0], settings, configs.size()), settings.width)
             : out;
}
