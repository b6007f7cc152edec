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
                      std::unordered_map<std::string, size_t>& keyIndex,
                      std::vector<size_t>& runOfKey) {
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
  for (size_t c = 0; c < configs.size(); c++)
    matchKeys(configs[c], result.keys, keyIndex, result.runOfKey[c]);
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
          warnings.push_back("'" + config.dir + "' has no run for " + settings.key + " '" +
                             result.keys[k] + "', which other configurations have");
    score(settings, summary);
    result.summaries.push_back(std::move(summary));
  }

  // The virtual best takes per key the fastest solved run. For a key that no
  // configuration solved it counts a timeout when any configuration ran out
  // of time, else a memory-out when any ran out of memory, else an error when
  // any failed, else "other".
  Summary& best = result.best;
  best.name = "virtual best";
  best.verdicts.assign(settings.solved.size(), 0);
  result.bestConfig.assign(keys, kMissing);
  for (size_t k = 0; k < keys; k++) {
    const Run* winner = nullptr;
    const std::string* verdict = nullptr;  // the first solved verdict
    bool timeout = false, memout = false, error = false, differ = false;
    for (size_t c = 0; c < configs.size(); c++) {
      size_t r = result.runOfKey[c][k];
      if (r == kMissing) continue;
      const Run& run = configs[c].runs[r];
      timeout = timeout || run.outcome == Outcome::Timeout;
      memout = memout || run.outcome == Outcome::Memout;
      error = error || run.outcome == Outcome::Error;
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
      for (size_t c = 0; c < configs.size(); c++) {
        size_t r = result.runOfKey[c][k];
        if (r != kMissing && configs[c].runs[r].outcome == Outcome::Solved)
          disagreement.verdicts.emplace_back(c, configs[c].runs[r].answer);
      }
      result.disagreements.push_back(std::move(disagreement));
    }
    if (winner) {
      count(*winner, settings, best);
    } else {
      best.runs++;
      if (timeout) best.timeouts++;
      else if (memout) best.memouts++;
      else if (error) best.errors++;
      else best.other++;
    }
  }
  score(settings, best);

  size_t withoutScore = 0;
  for (const Summary& summary : result.summaries) withoutScore += !summary.hasPar2;
  if (withoutScore > 0)
    warnings.push_back("no --limit given: the PAR-2 score is left out for " +
                       std::to_string(withoutScore) + " configuration(s) with unsolved runs");
  return result;
}

std::string describeDisagreement(const Disagreement& disagreement,
                                 const std::vector<Config>& configs) {
  std::string text;
  for (const auto& [config, verdict] : disagreement.verdicts) {
    if (!text.empty()) text += ", ";
    text += configs[config].name + " says " + verdict;
  }
  return text;
}
