// Reading result directories: the table, with its columns found by name in
// the header, and the lists of the runs that a limit stopped. All are
// read as the library reads them, quoted fields included; tables written
// before the harness quoted read as plain lines, so a value holding a comma
// there shifts the fields of its row. Such rows are kept and warned about
// rather than trusted silently or dropped.
#pragma once

#include "report/report.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Fills `config.runs` from the text of a table, of a timeouts list and of a
// memouts list. `dir` names the configuration in the warnings, which are
// appended one line each. Returns the error, empty on success: a needed
// column is missing.
std::string parseStats(const std::string& statsText, const std::string& timeoutsText, const std::string& dir,
                       const ReportSettings& settings, Config& config, std::vector<std::string>& warnings,
                       const std::string& memoutsText = "");

// The files of one result directory, read whole but the table; of a work
// directory, what merging its chunks would give (resultdir/work.h).
struct DirFiles {
  // The table, whole, or where `statsRest` is open its first bytes (the
  // header line at least): the rest is read in blocks as it is parsed,
  // from `stats.size()` on, and never held whole.
  std::string stats;
  std::shared_ptr<int> statsRest;  // the table's descriptor, closed with the last copy
  size_t statsSize = 0;            // the table's size in bytes
  std::string timeouts, memouts, meta;
  bool hasMemouts = false;
  bool hasMeta = false;
  // The checks list of a batch made with --check (resultdir/dir.h):
  // record I holds the verdict of row I; without one, the Checked column.
  std::string checks;
  bool hasChecks = false;
  // A work directory: per row of `stats` the name of its captures there
  // ("I/NAME"), and the inputs without a row, as vemlox was given them.
  std::vector<std::string> captures, pending;
};

// Reads the files of `dir`. A table that cannot be read is an error; a
// timeouts list that cannot be read (or is missing) is a warning and counts
// as an empty list; so is a memouts list or a meta.json that cannot be read,
// but a missing one (an older harness wrote none) is empty without a word.
// A work directory of vemlox-shard (list.0 and no table) is read as the
// table of the rows its chunks have, changing nothing and taking no lock.
std::string readDir(const std::string& dir, DirFiles& files, std::vector<std::string>& warnings);

// parseStats over what readDir read: a work directory's rows name their
// captures in its chunks, and its inputs without a row are the
// configuration's pending keys, as the key column would hold them.
std::string parseFiles(const DirFiles& files, const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings);

// Reads `dir` and parses its table with the settings as they are.
std::string loadConfig(const std::string& dir, const ReportSettings& settings, Config& config,
                       std::vector<std::string>& warnings);

// The names in the header line of a table, the prefix stripped.
std::vector<std::string> tableHeader(const std::string& statsText, const std::string& prefix);

// The settings that follow from the tables' headers: without --key the key
// is Path when every table has it; without --expected the expected-answer
// column is "expected" when a table has one; without --answer, the verdict
// column is "result" when expected answers are in use (a column or
// --expected-from) and every table has one, else "Answer" when no table
// has "result" and every table has "Answer". Where some tables have
// "result" and others do not, each table's own is read: "result" where it
// has one, else "Answer" (settings.answers, answersDiffer), as long as
// every table has one of the two.
void resolveColumns(ReportSettings& settings, const std::vector<std::vector<std::string>>& headers);

// The answer that the checker's output vouches for: its first line starts
// "ok: sat," or "ok: unsat,"; None for any other text.
Expected vouchedAnswer(std::string_view checkOutput);

// The leading folders to remove from the keys of each configuration (keys
// as the tables hold them, their pending ones included): those that the
// keys of all configurations share, so that a campaign over one folder
// meets the campaign over all of them; but where configurations started
// from different directories meet only without each one's own shared
// folders (more runs meet a run of another configuration that way), each
// one's own.
std::vector<std::string> keyPrefixes(const std::vector<Config>& configs);

// The checked models of every key over all the configurations (repeats
// apart, before they are joined): an unsat answer on a key with a checked
// model is wrong, refuted by it (one whose proof was checked too is a
// checker's contradiction: `contradictions` gets the key, and neither run
// counts, as errors); a sat answer that contradicts only the label is
// right. Returns the models by key, for settings.models.
std::unordered_map<std::string, std::vector<std::string>> applyModels(
    std::vector<Config>& configs, std::vector<std::pair<std::string, std::string>>& contradictions);

// The expected answers of a --expected-from file (`path` names it in the
// warnings): one line per input, "INPUT ANSWER", the answer the last word
// (sat, unsat or unknown), the input the rest, keyed as runs are matched;
// blank lines and lines that start with '#' are skipped. A line that is
// not of that form, an unknown word or an input listed twice is a warning.
void parseExpectedAnswers(const std::string& text, const std::string& path, ExpectedAnswers& answers,
                          std::vector<std::string>& warnings);

// Every directory of the settings as a configuration: all are read, the
// settings that follow from them are resolved (the columns, and the limit
// from the meta.json files: meta.h), then each table is parsed. Returns the
// first error.
std::string loadConfigs(ReportSettings& settings, std::vector<Config>& configs, std::vector<std::string>& warnings);

// What the status field holds: the wait status word (Status), the exit
// status (Exit: empty when a signal ended the run), or nothing (a table
// with neither column).
enum class StatusKind : unsigned char { Word, Exit, None };

// The fields of one row that decide how the run ended.
struct RunFields {
  bool inTimeouts = false;
  bool inMemouts = false;
  StatusKind statusKind = StatusKind::Word;
  std::string_view status, answer, expected, time;
  std::string_view checked;  // the Checked column: "failed" makes the run wrong
  // The verdict column of the row's table; empty: settings.answer.
  std::string_view answerColumn;
};

// The name of the captures of run `r` (NAME.stdout, NAME.stderr,
// NAME.check): its File label, or the name the harness gave it where the
// table repeats that label. Meaningful only where the table has File.
std::string_view captureName(const Config& config, size_t r);

// Whether the configuration has labels apart from its keys (the key is not
// the File column), and the label of run `r` where it has.
bool hasLabels(const Config& config);
std::string_view labelOf(const Config& config, size_t r);

// The verdict of a Checked field: ok, failed, unchecked, error, or none.
Check checkVerdict(std::string_view text);

// The outcome of one run from its fields. `seconds` gets the time of a
// solved run. Where the answer column is Answer, exit 10 with sat and 20
// with unsat are clean exits, as SAT solvers end. Sets `why` when the row itself is at fault: a status that is
// no number, or a solved run whose time cannot be scored (no number, not
// finite, negative: an error) or lies above --limit (a timeout).
Outcome classifyRun(const RunFields& fields, const ReportSettings& settings, double& seconds, std::string& why);

// The same, for a run in no memouts list and without an expected answer.
Outcome classifyRun(bool inTimeouts, std::string_view status, std::string_view answer, std::string_view time,
                    const ReportSettings& settings, double& seconds, std::string& why);

// The key as runs are matched by it: a leading "./" is no part of it (a
// list entry "-x.smt2" comes to the table as "./-x.smt2").
std::string_view matchingKey(std::string_view key);

// The leading folders that every key shares ("runs/" for "runs/a/p.smt2"
// and "runs/b/q.smt2"), ending in '/', or empty; the keys of `more` too.
std::string sharedFolders(const std::vector<Run>& runs, const std::vector<std::string>& more = {});

// Whether the record that starts at `start` opens a quoted field that the
// rest of the text never closes: a row cut short while it was written.
bool opensUnclosedQuote(std::string_view text, size_t start);

// "sat" and "unsat" are expected answers; anything else is none.
Expected expectedAnswer(std::string_view text);

// The answer that a run's check certified: what the checker vouched for,
// else its answer; None where the check did not hold (Checked ok).
Expected certifiedAnswer(const Run& run);

// Whether an unsat answer of any configuration was certified: a proof was
// checked, so the summary counts certified answers.
bool hasCertificates(const std::vector<Config>& configs);

// Whether the answer is sat or unsat and the expected answer the other one.
bool contradicts(std::string_view answer, Expected expected);
