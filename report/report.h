// vemlox-report compares result directories, and campaigns of vemlox-shard
// as far as they got. The data flows one way: the command line fills
// ReportSettings, each directory becomes a Config (load.h), the configurations become one Comparison (score.h), and the
// Comparison is printed (format.h) and plotted (plots.h). Nothing here runs a
// tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The expected answer of a run: sat, unsat, or none known (no column, an
// empty field, unknown or any other word).
enum class Expected : unsigned char { None, Sat, Unsat };

// The expected answers of --expected-from, by key as runs are matched by it
// (matchingKey).
using ExpectedAnswers = std::unordered_map<std::string, Expected>;

struct ReportSettings {
  // One entry per directory: a name given more than once (A=run1 A=run2)
  // makes its directories the repeats of one configuration.
  std::vector<std::string> names;                      // configuration names, parallel to dirs
  std::vector<std::string> dirs;                       // result directories, in command-line order
  std::string prefix;                                  // stripped from header fields that start with it
  std::string key = "File";                            // column that matches runs across configurations
  bool keyGiven = false;                               // --key given: no default to Path
  std::string time = "Cpu";                            // seconds, used for the scores and the plots
  std::string status = "Status";                       // waitpid status word; 0 is a clean exit
  bool statusGiven = false;                            // --status given: its column must be there
  std::string answer;                                  // verdict column; empty: verdicts are not read
  // Without --answer, the verdict column of each directory (parallel to
  // dirs): "result" where its table has one, else "Answer"; see
  // resolveColumns. Empty: every directory reads `answer`.
  std::vector<std::string> answers;
  bool answersDiffer = false;  // the directories read different verdict columns
  std::string expected;                                // expected-answer column; empty: none
  bool expectedGiven = false;                          // --expected given: its column must be there
  std::string expectedFrom;                            // --expected-from: a file of expected answers; empty: none
  std::vector<std::string> solved = {"sat", "unsat"};  // verdicts that count as solved
  double limit = 0;                                    // CPU limit in seconds; 0: not given
  std::string format = "text";                         // text, markdown, csv or json
  std::string plotsDir;                                // empty: no plots
  bool perInput = false;                               // a row per input in every format
  std::string baseline;                                // --baseline: compared with the others; empty: the first
  long resamples = 2000;                               // accepted for old scripts; nothing is resampled
  double noise = 0;                                    // --noise: the band's half-width in percent; 0: none
  long familyDepth = 1;                                // folders nearest the input that name its family
  bool common = false;                                 // only the inputs that every configuration ran
  bool certified = false;                              // --certified: solved only where the check held
  std::vector<std::string> columns;                    // per-input columns; empty: the time column

  // Found in the directories rather than given.
  bool memouts = false;      // a directory has a memouts list: the summary counts memory-outs
  bool limitColumn = false;  // every table has Limit: timeouts are counted by the limit that stopped them
  bool checked = false;      // a table has Checked, or a directory a checks list: a failed check is a wrong answer
  bool repeats = false;      // a configuration has repeats: answers that contradict are wrong
  bool pending = false;      // a configuration is a campaign with inputs that have no row yet
  bool certificates = false; // an unsat answer's check held (a proof was checked), or --certified
  bool campaign = false;     // configurations named by a campaign's plan or meta.json: the text opens with the A/B answer
  // The answers of --expected-from, read with the directories; shared, so
  // that copies of the settings stay cheap.
  std::shared_ptr<const ExpectedAnswers> expectedAnswers;
  // Per key, the configurations whose sat answer's model was checked and
  // held, in the order of the directories: the input is satisfiable, so
  // any unsat answer on it is wrong and its label, if it says unsat, is.
  std::shared_ptr<const std::unordered_map<std::string, std::vector<std::string>>> models;
  // Inputs with a checked model and a checked proof of unsat: the key and
  // what contradicts ("a checked model (A) and a checked proof of unsat
  // (B); ..."): a checker is wrong (load.h applyModels).
  std::vector<std::pair<std::string, std::string>> contradictions;
  // The width of the terminal that the text report goes to; 0: not a
  // terminal, the tables are as wide as they are.
  size_t width = 0;
};

// The column of the harness that holds the input as given on the command
// line, and the one that says which limit stopped a run.
inline constexpr char kPathColumn[] = "Path";
inline constexpr char kLimitColumn[] = "Limit";
inline constexpr char kCheckedColumn[] = "Checked";
// The harness's answer of the run: sat, unsat or unknown.
inline constexpr char kAnswerColumn[] = "Answer";

// How a run ended. A run whose answer, sat or unsat, contradicts the
// expected sat or unsat is wrong, whatever else happened, unless a check of
// its model held. Otherwise a run in the timeouts list is a timeout
// whatever its status or its check, one in the memouts list a memory-out;
// a run whose check failed is wrong; a non-zero or unreadable status is an
// error; a clean exit whose verdict is not one of the solved ones is
// "other".
enum class Outcome : unsigned char { Solved, Wrong, Timeout, Memout, Error, Other };

// The checker's verdict on a run's answer, from the Checked column: none
// (no column, or no checker ran), ok, failed, unchecked, error.
enum class Check : unsigned char { None, Ok, Failed, Unchecked, Error };

// Why a run is wrong: its answer contradicts the expected one, its check
// failed, its repeats gave contradicting answers, or it says unsat where a
// checked model shows the input satisfiable.
enum class WrongWhy : unsigned char { Expected, Check, Repeats, Refuted };

// The limit that stopped a run, from the Limit column.
enum class StopLimit : unsigned char { None, Cpu, Wall, Mem };

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages, before they are first touched: a table of millions of
// runs or keys, touched at random, then misses the TLB far less often and
// faults in once per 2 MiB. Only advice; nothing else changes.
void adviseHugePages(const void* data, size_t bytes);

// Text that runs and configurations view (keys, labels, answers), kept in
// blocks that never move: the views stay valid however the runs are copied,
// as long as some configuration holds the store (Config::texts).
class TextStore {
 public:
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Kept small: a report may hold millions. The key and the answer are views
// of a TextStore of the configuration.
struct Run {
  std::string_view key;
  std::string_view answer;  // empty without --answer
  double time = 0;     // the time column's value; for scores, meaningful for solved runs only
  Outcome outcome = Outcome::Other;
  Expected expected = Expected::None;
  bool timed = false;  // the time column holds a finite number of seconds, at least 0
  WrongWhy why = WrongWhy::Expected;
  StopLimit limit = StopLimit::None;
  Check check = Check::None;
  // The outcome that the run would have without its expected answer: it
  // differs from `outcome` for a run that is wrong only because it
  // contradicts the label, which a checked model may show to be wrong.
  Outcome unlabelled = Outcome::Other;
  // The answer that the run's check vouched for (the checker's "ok: sat,"
  // line, or the harness's Answer beside another verdict column); None
  // where the check did not hold or said nothing of it.
  Expected vouched = Expected::None;
};

inline constexpr size_t kNoRun = static_cast<size_t>(-1);

// The runs of a configuration by key: an open-addressing table of run
// indices, each slot the run's index plus one (0: free) and the high half of
// its key's hash, so that a probe compares keys only where hashes agree.
class KeyIndex {
 public:
  void clear() {
    slots_.clear();
    size_ = 0;
    stale_ = false;
  }
  size_t size() const { return size_; }
  // Room for `runs` keys without growing.
  void reserve(size_t runs);
  // The run of `key` among `runs`, or kNoRun.
  size_t find(std::string_view key, const std::vector<Run>& runs) const;
  // Adds run `r` by its key unless a run has that key already: returns the
  // run that has it, `r` where it is new.
  size_t insert(size_t r, const std::vector<Run>& runs);
  // Every run, anew (their keys changed).
  void rebuild(const std::vector<Run>& runs);
  // The keys changed: the table is made again on the next find, as most
  // reports never look a key up after the tables are read. One thread
  // at a time may find in a stale index.
  void stale() {
    slots_.clear();
    size_ = 0;
    stale_ = true;
  }

 private:
  void fresh(size_t slots);  // `slots` free slots
  mutable std::vector<uint64_t> slots_;
  mutable size_t size_ = 0;
  mutable bool stale_ = false;
};

// What made a directory's runs, from its meta.json (meta.h).
struct RunMeta {
  bool present = false;  // the directory holds a meta.json that reads as one of ours
  std::string vemlox;    // the version that ran the batch
  std::string started;   // UTC, ISO 8601
  size_t shards = 0;     // merged from this many shards; 0: not merged
  std::string hostName, kernel, cpuModel;
  long logicalCores = -1, physicalCores = -1;  // -1: unknown
  double memoryBytes = -1;
  size_t otherHosts = 0;  // merged: shards that ran on other hosts
  // The limits. A known limit of 0 means none (--cpu -1, or no --wall).
  bool cpuKnown = false;
  double cpuSeconds = 0;
  bool wallKnown = false;
  double wallSeconds = 0;
  bool memoryKnown = false;
  double memoryMegabytes = 0;
  bool memoryApplied = false;
};

// Two repeats of a configuration compared like two configurations (A/A):
// the later against the earlier (numbers from 1, in command-line order), on
// the inputs both solved.
struct RepeatComparison {
  size_t earlier = 0, later = 0;
  size_t bothSolved = 0;
  double speedup = 1;
  bool hasInterval = false;  // false: unbounded, too few inputs
  double low = 0, high = 0;  // the 95% interval
};

// One result directory: its runs in table order, one per key.
struct Config {
  std::string name;
  std::string dir;
  bool hasMemouts = false;            // the directory has a memouts list (harnesses before it had none)
  bool hasFile = false;               // the table has a File column: the runs' captures can be named
  bool hasChecked = false;            // the table has a Checked column: runs may have NAME.check files
  bool hasChecks = false;             // the directory has a checks list: the verdicts come from it
  std::string answerColumn;           // the verdict column read; empty: settings.answer
  std::vector<std::string> versions;  // distinct values of the table's version column, in order
  RunMeta meta;
  std::vector<Run> runs;
  // Where the views of the runs and of `labels` lie: the configuration's
  // own store first, then those of the configurations it was made from.
  std::vector<std::shared_ptr<TextStore>> texts;
  std::vector<std::string_view> labels;           // parallel to runs, only when the key is not the File column
  // The key is not the File column, and every run's label is its key's
  // last part (File and Path as the harness writes them): `labels` stays
  // empty, each label is found in its key (labelOf, load.h).
  bool labelsInKeys = false;
  // Parallel to runs, only when a capture name is not its File label (the
  // table repeats a label: resultdir/names.h); empty: each capture is
  // named by its label.
  std::vector<std::string> captures;
  size_t expectedFromMatches = 0;                 // rows whose expected answer came from --expected-from
  KeyIndex byKey;                                 // key -> index into runs
  // The run of `key`, or kNoRun.
  size_t find(std::string_view key) const { return byKey.find(key, runs); }
  // The store that new text of this configuration goes to.
  TextStore& text() {
    if (texts.empty()) texts.push_back(std::make_shared<TextStore>());
    return *texts.front();
  }
  // The values of the --columns other than the time column, run by run:
  // [run * columns + i]; empty without such columns.
  std::vector<std::string> values;
  std::string pathPrefix;  // the leading folders removed from every Path of the table (loadConfigs)
  // A work directory of vemlox-shard: the keys of its inputs that have no
  // row yet, in list order. They are left out of every configuration.
  std::vector<std::string> pending;
  // Repeats: the directories of the configuration, the inputs solved in some
  // repeats and not in others, and the median over the inputs solved in
  // every repeat of (max - min) / median of their times (-1: none).
  std::vector<std::string> repeatDirs;
  size_t flips = 0;
  double spread = -1;
  // The A/A comparison of each two repeats, and the noise band they set:
  // the factor b >= 1 of the band [1 / b, b] that holds every one of their
  // intervals (infinite when one is unbounded); 0: no repeats.
  std::vector<RepeatComparison> aa;
  double band = 0;
};
