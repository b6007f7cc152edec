#include "report/score.h"

#include <unordered_map>

// Counts the run into the summary. The verdict index is looked up by a
// linear scan: the solved list holds two or three names.
static void count(const Run& run, const ReportSettings& settings, Summary& summary) {
  summary.runs++;
  switch (run.outcome) {
    case Outcome::Solved:
      summary.solved++;
      summary.cpu += run.time;
      for (size_t i = 0; i < settings.solved.size(); i++)
        if (run.answer == settings.solved[i]) summary.verdicts[i]++;
      break;
    case Outcome::Wrong: summary.wrong++; break;
    case Outcome::Timeout: summary.timeouts++; break;
    case Outcome::Memout: summary.memouts++; break;
    case Outcome::Error: summary.errors++; break;
    case Outcome::Other: summary.other++; break;
  }
}

// PAR-2 over all keys of the comparison, so that a configuration that lacks
// inputs is not rewarded for it: a missing run scores like an unsolved one.
static void score(const ReportSettings& settings, Summary& summary) {
  size_t unsolved = summary.runs - summary.solved + summary.missing;
  summary.hasPar2 = unsolved == 0 || settings.limit > 0;
  summary.par2 = summary.cpu + 2 * settings.limit * static_cast<double>(unsolved);
}

// The index of every run's key in `keys`, which grows by the keys seen first
// in this configuration. Tables of one batch list their inputs in the same
// order, so a run is first compared with the key at its own position; the
// hash map, the costly part on large tables, is built only when that fails.
static void matchKeys(const Config& config, std::vector<std::string>& keys,
                      std::unordered_map<std::string, size_t>& keyIndex, std::vector<size_t>& runOfKey) {
  if (keys.empty()) {  // the first table: its keys are distinct, all new
    for (const Run& run : config.runs) keys.push_back(run.key);
    for (size_t r = 0; r < config.runs.size(); r++) runOfKey.push_back(r);
    return;
  }
  for (size_t r = 0; r < config.runs.size(); r++) {
    const std::string& key = config.runs[r].key;
    size_t k = r;
    if (r >= keys.size() || keys[r] != key) {
      if (keyIndex.empty())
        for (size_t i = 0; i < keys.size(); i++) keyIndex.emplace(keys[i], i);
      auto [slot, fresh] = keyIndex.emplace(key, keys.size());
      if (fresh) keys.push_back(key);
      k = slot->second;
    }
    if (k >= runOfKey.size()) runOfKey.resize(keys.size(), kMissing);
    runOfKey[k] = r;
  }
}

Comparison compare(const std::vector<Config>& configs, const ReportSettings& settings,
                   std::vector<std::string>& warnings) {
  Comparison result;
  std::unordered_map<std::string, size_t> keyIndex;
  result.runOfKey.resize(configs.size());
  for (size_t c = 0; c < configs.size(); c++) matchKeys(configs[c], result.keys, keyIndex, result.runOfKey[c]);
  const size_t keys = result.keys.size();

  for (size_t c = 0; c < configs.size(); c++) {
    const Config& config = configs[c];
    result.runOfKey[c].resize(keys, kMissing);
    Summary summary;
    summary.name = config.name;
    summary.verdicts.assign(settings.solved.size(), 0);
    for (const Run& run : config.runs) count(run, settings, summary);
    summary.missing = keys - config.runs.size();
    if (summary.missing > 0)
      for (size_t k = 0; k < keys; k++)
        if (result.runOfKey[c][k] == kMissing)
          warnings.push_back("'" + config.dir + "' has no run for " + settings.key + " '" + result.keys[k] +
                             "', which other configurations have");
    score(settings, summary);
    result.summaries.push_back(std::move(summary));
  }

  // The virtual best takes per key the fastest solved run. For a key that no
  // configuration solved it counts a timeout when any configuration ran out
  // of time, else a memory-out when any ran out of memory, else an error when
  // any failed, else "other" when any gave no answer; a wrong answer only
  // when every configuration gave one, since choosing any other is better.
  Summary& best = result.best;
  best.name = "virtual best";
  best.verdicts.assign(settings.solved.size(), 0);
  result.bestConfig.assign(keys, kMissing);
  result.expected.assign(keys, Expected::None);
  result.disagrees.assign(keys, false);
  result.wrongOn.assign(keys, false);
  result.onlySolver.assign(keys, kMissing);
  for (size_t k = 0; k < keys; k++) {
    size_t ran = 0, solvers = 0;
    const Run* winner = nullptr;
    const std::string* verdict = nullptr;  // the first solved verdict
    bool timeout = false, memout = false, error = false, other = false, differ = false, wrong = false;
    Expected& expected = result.expected[k];
    for (size_t c = 0; c < configs.size(); c++) {
      size_t r = result.runOfKey[c][k];
      if (r == kMissing) continue;
      const Run& run = configs[c].runs[r];
      ran++;
      if (run.outcome == Outcome::Solved && solvers++ == 0) result.onlySolver[k] = c;
      if (run.expected != Expected::None) {
        if (expected == Expected::None)
          expected = run.expected;
        else if (run.expected != expected)
          differ = true;  // sorted out below
      }
      wrong = wrong || run.outcome == Outcome::Wrong;
      timeout = timeout || run.outcome == Outcome::Timeout;
      memout = memout || run.outcome == Outcome::Memout;
      error = error || run.outcome == Outcome::Error;
      other = other || run.outcome == Outcome::Other;
      if (run.outcome != Outcome::Solved) continue;
      if (!verdict) verdict = &run.answer;
      differ = differ || run.answer != *verdict;
      if (!winner || run.time < winner->time) {
        winner = &run;
        result.bestConfig[k] = c;
      }
    }
    // Rare, so the verdicts are gathered only once one is known to differ.
    if (differ) {
      Disagreement disagreement;
      disagreement.key = result.keys[k];
      std::string expectations;
      for (size_t c = 0; c < configs.size(); c++) {
        size_t r = result.runOfKey[c][k];
        if (r == kMissing) continue;
        const Run& run = configs[c].runs[r];
        if (run.outcome == Outcome::Solved) disagreement.verdicts.emplace_back(c, run.answer);
        if (run.expected != Expected::None)
          expectations += (expectations.empty() ? "" : ", ") + configs[c].name + " " + expectedText(run.expected);
      }
      bool verdictsDiffer = false;
      for (const auto& [c, answer] : disagreement.verdicts)
        verdictsDiffer = verdictsDiffer || answer != disagreement.verdicts[0].second;
      if (verdictsDiffer) {
        result.disagrees[k] = true;
        result.disagreements.push_back(std::move(disagreement));
      }
      bool expectationsDiffer = false;
      for (size_t c = 0; c < configs.size(); c++) {
        size_t r = result.runOfKey[c][k];
        if (r != kMissing && configs[c].runs[r].expected != Expected::None)
          expectationsDiffer = expectationsDiffer || configs[c].runs[r].expected != expected;
      }
      if (expectationsDiffer)
        warnings.push_back("the expected answer of " + settings.key + " '" + result.keys[k] +
                           "' differs between the tables (" + expectations + "); the first one counts");
    }
    if (solvers != 1 || ran < 2) result.onlySolver[k] = kMissing;
    if (wrong) {
      result.wrongOn[k] = true;
      WrongAnswer answers;
      answers.key = result.keys[k];
      for (size_t c = 0; c < configs.size(); c++) {
        size_t r = result.runOfKey[c][k];
        if (r == kMissing || configs[c].runs[r].outcome != Outcome::Wrong) continue;
        answers.answers.emplace_back(c, configs[c].runs[r].answer);
        answers.expected = configs[c].runs[r].expected;
      }
      result.wrong.push_back(std::move(answers));
    }
    if (winner) {
      count(*winner, settings, best);
    } else {
      best.runs++;
      if (timeout)
        best.timeouts++;
      else if (memout)
        best.memouts++;
      else if (error)
        best.errors++;
      else if (other || !wrong)
        best.other++;
      else
        best.wrong++;
    }
  }
  score(settings, best);

  size_t withoutScore = 0;
  for (const Summary& summary : result.summaries) withoutScore += !summary.hasPar2;
  if (withoutScore > 0)
    warnings.push_back("no --limit given: the PAR-2 score is left out for " + std::to_string(withoutScore) +
                       " configuration(s) with unsolved runs");
  return result;
}

const char* expectedText(Expected expected) {
  return expected == Expected::Sat ? "sat" : expected == Expected::Unsat ? "unsat" : "";
}

std::string describeWrong(const WrongAnswer& wrong, const std::vector<Config>& configs) {
  std::string text;
  for (const auto& [config, answer] : wrong.answers) text += configs[config].name + " says " + answer + ", ";
  return text + "expected " + expectedText(wrong.expected);
}

std::string describeDisagreement(const Disagreement& disagreement, const std::vector<Config>& configs) {
  std::string text;
  for (const auto& [config, verdict] : disagreement.verdicts) {
    if (!text.empty()) text += ", ";
    text += configs[config].name + " says " + verdict;
  }
  return text;
}
