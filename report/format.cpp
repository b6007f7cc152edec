#include "report/format.h"

#include "report/escape.h"
#include "report/inputs.h"
#include "report/meta.h"
#include "resultdir/csv.h"
#include "resultdir/json.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cstdio>

static std::string number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

bool checksAnswers(const ReportSettings& settings) { return !settings.expected.empty() && !settings.answer.empty(); }

static std::vector<std::string> summaryRow(const Summary& summary, const ReportSettings& settings) {
  std::vector<std::string> row = {summary.name, std::to_string(summary.runs), std::to_string(summary.solved)};
  if (!settings.answer.empty()) {
    for (size_t count : summary.verdicts) row.push_back(std::to_string(count));
    row.push_back(std::to_string(summary.other));
  }
  if (checksAnswers(settings)) row.push_back(std::to_string(summary.wrong));
  row.push_back(std::to_string(summary.timeouts));
  if (settings.memouts) row.push_back(std::to_string(summary.memouts));
  row.push_back(std::to_string(summary.errors));
  row.push_back(std::to_string(summary.missing));
  row.push_back(number(summary.cpu));
  row.push_back(summary.hasPar2 ? number(summary.par2) : "-");
  return row;
}

std::string timeColumnName(const ReportSettings& settings) {
  std::string name = settings.time;
  // ASCII only: bytes of UTF-8 sequences stay as they are.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

static std::vector<std::string> summaryHeader(const ReportSettings& settings) {
  std::vector<std::string> header = {"configuration", "runs", "solved"};
  if (!settings.answer.empty()) {
    header.insert(header.end(), settings.solved.begin(), settings.solved.end());
    header.push_back("other");
  }
  if (checksAnswers(settings)) header.push_back("wrong");
  header.push_back("timeouts");
  if (settings.memouts) header.push_back("memouts");
  for (const char* name : {"errors", "missing"}) header.push_back(name);
  header.push_back(timeColumnName(settings));
  header.push_back("par2");
  return header;
}

std::string repeatedSummaryName(const ReportSettings& given) {
  // Every column that the directories may bring, whether they do or not.
  ReportSettings settings = given;
  settings.memouts = true;
  if (settings.expected.empty()) settings.expected = "expected";
  std::vector<std::string> names = summaryHeader(settings);
  // The json objects have these members beside the columns; the verdicts
  // are members of an object of their own there.
  for (const char* member : {"name", "dir", "verdicts"})
    if (timeColumnName(settings) == member) return member;
  std::sort(names.begin(), names.end());
  auto twice = std::adjacent_find(names.begin(), names.end());
  return twice == names.end() ? "" : *twice;
}

std::vector<std::vector<std::string>> summaryCells(const Comparison& comparison, const ReportSettings& settings) {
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
static std::string alignedTable(const std::vector<std::vector<std::string>>& cells, const std::vector<bool>& left) {
  std::vector<std::vector<std::string>> plain(cells.size());
  std::vector<size_t> width(cells[0].size(), 0);
  for (size_t r = 0; r < cells.size(); r++)
    for (size_t i = 0; i < cells[r].size(); i++) {
      plain[r].push_back(plainText(cells[r][i]));
      width[i] = std::max(width[i], plain[r][i].size());
    }
  std::string out;
  for (const auto& row : plain) {
    std::string line;
    for (size_t i = 0; i < row.size(); i++) {
      const std::string& cell = row[i];
      std::string pad(width[i] - cell.size(), ' ');
      if (i > 0) line += "  ";
      line += i == 0 || (i < left.size() && left[i]) ? cell + pad : pad + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// The per-input columns that hold words rather than numbers.
static std::vector<bool> wordColumns(const std::vector<std::string>& header, const ReportSettings& settings) {
  std::vector<bool> left(header.size(), true);
  size_t first = checksAnswers(settings) ? 2 : 1;
  for (size_t i = first + 1; i + 2 < header.size(); i += 2) left[i] = false;  // the times
  return left;
}

static std::string textReport(const Comparison& comparison, const std::vector<Config>& configs,
                              const std::vector<std::vector<std::string>>& cells) {
  std::string out;
  for (const WrongAnswer& w : comparison.wrong)
    out += "WRONG on " + plainText(w.key) + ": " + plainText(describeWrong(w, configs)) + "\n";
  for (const Disagreement& d : comparison.disagreements)
    out += "DISAGREEMENT on " + plainText(d.key) + ": " + plainText(describeDisagreement(d, configs)) + "\n";
  if (!comparison.disagreements.empty() || !comparison.wrong.empty()) out += "\n";

  out += alignedTable(cells, {});
  if (anyMeta(configs))
    for (const Config& config : configs) {
      out += "\n" + plainText(config.name) + " (" + plainText(config.dir) + "):\n";
      for (const std::string& line : metaLines(config)) out += "  " + plainText(line) + "\n";
    }
  return out;
}

static std::string markdownTable(const std::vector<std::vector<std::string>>& cells, const std::vector<bool>& left) {
  std::string out;
  for (size_t r = 0; r < cells.size(); r++) {
    out += "|";
    for (const std::string& cell : cells[r]) out += " " + markdownCell(cell) + " |";
    out += "\n";
    if (r == 0) {
      out += "|";
      for (size_t i = 0; i < cells[0].size(); i++) out += i == 0 || (i < left.size() && left[i]) ? " --- |" : " ---: |";
      out += "\n";
    }
  }
  return out;
}

static std::string markdownReport(const Comparison& comparison, const std::vector<Config>& configs,
                                  const std::vector<std::vector<std::string>>& cells) {
  std::string out;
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
  out += markdownTable(cells, {});
  if (anyMeta(configs)) {
    out += "\n";
    for (const Config& config : configs) {
      std::string text;
      for (const std::string& line : metaLines(config)) text += (text.empty() ? "" : "; ") + line;
      out += "- **" + markdownCell(config.name) + "** (" + markdownCell(config.dir) + "): " + markdownCell(text) + "\n";
    }
  }
  return out;
}

static std::string csvReport(const std::vector<std::vector<std::string>>& cells) {
  std::string out;
  for (const auto& row : cells) {
    for (size_t i = 0; i < row.size(); i++) {
      if (i) out += ',';
      appendField(out, row[i]);
    }
    out += "\n";
  }
  return out;
}

static std::string jsonSummary(const Summary& summary, const std::string& dir, const std::string& meta,
                               const ReportSettings& settings) {
  std::string out = "{\"name\": " + jsonString(summary.name);
  if (!dir.empty()) out += ", \"dir\": " + jsonString(dir);
  out += ", \"runs\": " + std::to_string(summary.runs) + ", \"solved\": " + std::to_string(summary.solved);
  if (!settings.answer.empty()) {
    out += ", \"verdicts\": {";
    for (size_t i = 0; i < settings.solved.size(); i++)
      out += (i ? ", " : "") + jsonString(settings.solved[i]) + ": " + std::to_string(summary.verdicts[i]);
    out += "}, \"other\": " + std::to_string(summary.other);
  }
  if (checksAnswers(settings)) out += ", \"wrong\": " + std::to_string(summary.wrong);
  out += ", \"timeouts\": " + std::to_string(summary.timeouts);
  if (settings.memouts) out += ", \"memouts\": " + std::to_string(summary.memouts);
  out += ", \"errors\": " + std::to_string(summary.errors) + ", \"missing\": " + std::to_string(summary.missing) +
         ", " + jsonString(timeColumnName(settings)) + ": " + number(summary.cpu) +
         ", \"par2\": " + (summary.hasPar2 ? number(summary.par2) : "null");
  if (!meta.empty()) out += ", \"meta\": " + meta;
  return out + "}";
}

static std::string jsonReport(const Comparison& comparison, const std::vector<Config>& configs,
                              const ReportSettings& settings) {
  std::string out = "{\n  \"disagreements\": [";
  for (size_t i = 0; i < comparison.disagreements.size(); i++) {
    const Disagreement& d = comparison.disagreements[i];
    out += std::string(i ? "," : "") + "\n    {\"key\": " + jsonString(d.key) + ", \"verdicts\": {";
    for (size_t v = 0; v < d.verdicts.size(); v++)
      out += (v ? ", " : "") + jsonString(configs[d.verdicts[v].first].name) + ": " + jsonString(d.verdicts[v].second);
    out += "}}";
  }
  out += comparison.disagreements.empty() ? "],\n" : "\n  ],\n";
  if (checksAnswers(settings)) {
    out += "  \"wrong\": [";
    for (size_t i = 0; i < comparison.wrong.size(); i++) {
      const WrongAnswer& w = comparison.wrong[i];
      out += std::string(i ? "," : "") + "\n    {\"key\": " + jsonString(w.key) +
             ", \"expected\": " + jsonString(expectedText(w.expected)) + ", \"answers\": {";
      for (size_t a = 0; a < w.answers.size(); a++)
        out += (a ? ", " : "") + jsonString(configs[w.answers[a].first].name) + ": " + jsonString(w.answers[a].second);
      out += "}}";
    }
    out += comparison.wrong.empty() ? "],\n" : "\n  ],\n";
  }
  out += "  \"limit\": " + (settings.limit > 0 ? number(settings.limit) : std::string("null")) + ",\n";
  out += "  \"configurations\": [";
  const bool meta = anyMeta(configs);
  for (size_t c = 0; c < comparison.summaries.size(); c++)
    out += std::string(c ? "," : "") + "\n    " +
           jsonSummary(comparison.summaries[c], configs[c].dir, meta ? metaJson(configs[c]) : "", settings);
  out += comparison.summaries.empty() ? "],\n" : "\n  ],\n";
  out += "  \"virtual_best\": " + jsonSummary(comparison.best, "", "", settings);
  if (settings.perInput) out += ",\n  \"inputs\": " + inputsJson(comparison, configs, settings);
  return out + "\n}\n";
}

std::string formatReport(const Comparison& comparison, const std::vector<Config>& configs,
                         const ReportSettings& settings) {
  if (settings.format == "json") return jsonReport(comparison, configs, settings);
  // csv stays one table: with --per-input it is the table of the inputs.
  if (settings.format == "csv")
    return csvReport(settings.perInput ? inputCells(comparison, configs, settings, false)
                                       : summaryCells(comparison, settings));
  std::vector<std::vector<std::string>> cells = summaryCells(comparison, settings);
  std::vector<std::vector<std::string>> inputs;
  if (settings.perInput) inputs = inputCells(comparison, configs, settings, true);
  if (settings.format == "markdown") {
    std::string out = markdownReport(comparison, configs, cells);
    return settings.perInput ? out + "\n" + markdownTable(inputs, wordColumns(inputs[0], settings)) : out;
  }
  std::string out = textReport(comparison, configs, cells);
  return settings.perInput ? out + "\n" + alignedTable(inputs, wordColumns(inputs[0], settings)) : out;
}
