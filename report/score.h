// Comparing configurations: the counts and the PAR-2 score of each, the
// virtual best over all of them, the inputs on which they disagree, and the
// answers that contradict the expected ones.
#pragma once

#include "report/report.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Summary {
  std::string name;
  size_t runs = 0;  // rows in the table
  size_t solved = 0;
  std::vector<size_t> verdicts;  // solved runs per verdict, parallel to settings.solved
  size_t timeouts = 0;
  size_t cpuTimeouts = 0, wallTimeouts = 0;  // by the Limit column: the wall limit, else the CPU limit
  size_t memouts = 0;
  size_t errors = 0;
  size_t other = 0;      // clean exit without a solved verdict
  size_t wrong = 0;      // answers that contradict the expected answer
  size_t checked = 0;    // runs whose check held (Checked ok)
  size_t unchecked = 0;  // runs whose answer the checker could not check (unchecked, error)
  size_t certifiedSat = 0, certifiedUnsat = 0;  // solved runs whose sat or unsat answer's check held
  size_t missing = 0;    // keys that other configurations have and this one lacks
  size_t pending = 0;    // inputs of a campaign without a row yet (the virtual best: of any)
  double cpu = 0;        // time summed over the solved runs
  double par2 = 0;       // time of solved runs plus twice the limit for the others
  bool hasPar2 = false;  // false when unsolved runs exist and no limit is known
};

// Two or more configurations solved the key with different verdicts.
struct Disagreement {
  std::string key;
  std::vector<std::pair<size_t, std::string>> verdicts;  // configuration index, verdict
};

// Configurations whose answer contradicts the expected answer of the key.
struct WrongAnswer {
  std::string key;
  std::vector<std::pair<size_t, std::string>> answers;  // configuration index, answer
  std::vector<WrongWhy> why;                            // parallel to answers
  Expected expected = Expected::None;
  // Every configuration that ran the key, two or more, contradicts the
  // expected answer and none was checked: perhaps the label is wrong.
  bool everyConfiguration = false;
  // The configurations whose checked model refutes the unsat answers.
  std::vector<std::string> refutedBy;
};

// A key whose expected answer a checked model contradicts: the input's
// label is wrong, and the answers are right.
struct Mislabel {
  std::string key;
  Expected expected = Expected::None;
  std::vector<std::pair<size_t, std::string>> models;  // configuration index, answer
};

struct Comparison {
  std::vector<std::string_view> keys;         // all keys (views of the configurations' text), in order of first appearance
  std::vector<std::vector<size_t>> runOfKey;  // [config][key] -> run index, or kMissing
  std::vector<Summary> summaries;             // one per configuration
  Summary best;                               // the virtual best
  std::vector<size_t> bestConfig;             // per key: the configuration that won, or kMissing
  std::vector<Disagreement> disagreements;
  std::vector<WrongAnswer> wrong;  // in key order
  std::vector<Mislabel> mislabelled;  // in key order
  std::vector<Expected> expected;  // per key: the expected answer, from the first table that has one
  // Per key, for the rows per input: whether configurations disagree on it,
  // whether one gave a wrong answer, and the configuration that alone
  // solved it (of two or more that ran it), or kMissing.
  std::vector<bool> disagrees, wrongOn;
  std::vector<size_t> onlySolver;
};

constexpr size_t kMissing = static_cast<size_t>(-1);

// Builds the comparison. Appends a warning for each configuration that
// lacks keys others have (their count and the first few), one for each key
// whose expected answer differs between tables, one when the PAR-2
// score cannot be given for want of a limit, and one for each configuration
// with runs that ended cleanly without an answer near the CPU limit (a
// wrapper that hides the limit's kill: hiddenKills).
Comparison compare(const std::vector<Config>& configs, const ReportSettings& settings,
                   std::vector<std::string>& warnings);

// --common: keeps in every configuration only the keys that every one has.
// One warning says how many each had that others lacked.
void keepCommon(std::vector<Config>& configs, const ReportSettings& settings, std::vector<std::string>& warnings);

// Leaves the keys that some configuration has pending (a campaign's inputs
// without a row yet) out of every configuration, so that nothing is scored
// or compared on them. One warning names the runs so left out of the
// directories that have them. Called before the repeats are joined.
void leaveOutPending(std::vector<Config>& configs, const ReportSettings& settings, std::vector<std::string>& warnings);

// The runs of the configuration that ended cleanly without an answer
// after at least 90 % of the CPU limit: a wrapper that exits 0 when its
// tool was killed makes a timeout look like that. 0 without a limit.
size_t hiddenKills(const Config& config, const ReportSettings& settings);

// Counts the run into the summary, as compare does; score gives the
// summary its PAR-2 once every run is counted.
void countRun(const Run& run, const ReportSettings& settings, Summary& summary);
void scoreSummary(const ReportSettings& settings, Summary& summary);

// "3 inputs ('a', 'b', 'c')", "12 inputs ('a', 'b', 'c' and 9 more)".
std::string someNames(const std::vector<std::string_view>& names, const std::string& key);

// "a says sat, b says unsat" for the disagreement.
std::string describeDisagreement(const Disagreement& disagreement, const std::vector<Config>& configs);

// "a says sat, expected unsat" for the wrong answers, and "; every
// configuration says sat" where they all contradict it unchecked.
std::string describeWrong(const WrongAnswer& wrong, const std::vector<Config>& configs);

// "expected unsat, contradicted by a checked model (a says sat)".
std::string describeMislabel(const Mislabel& mislabel, const std::vector<Config>& configs);

// "sat", "unsat", or "" for none.
const char* expectedText(Expected expected);
