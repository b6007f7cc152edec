/*
 * Scores the configurations against each other on a common list of inputs. compare first gives
 * each key one index through matchKeys, so that runOfKey[c][k] leads from a configuration and a
 * key to a run; it then sums up each configuration with count and score, and a last pass over the
 * keys picks the virtual best and gathers disagreements, wrong answers and mislabelled inputs.
 * keepCommon and leaveOutPending drop runs through keepRuns and have to come before compare, whose
 * result holds run indexes that dropping would shift. The describe functions turn the findings
 * into text.
 */
#include "report/score.h"

#include "report/load.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

// Counts the run into the summary. The verdict index is looked up by a
// linear scan: the solved list holds two or three names.
static void count(const Run& run, const ReportSettings& settings, Summary& summary) {
  summary.runs++;
  // Checks are counted whatever the outcome, so a run that is not solved can still add to them.
  if (run.check == Check::Ok) summary.checked++;
  if (run.check == Check::Unchecked || run.check == Check::Error) summary.unchecked++;
  switch (run.outcome) {
    case Outcome::Solved:
      summary.solved++;
      if (run.check == Check::Ok) {
        Expected certified = certifiedAnswer(run);
        if (certified == Expected::Sat) summary.certifiedSat++;
        if (certified == Expected::Unsat) summary.certifiedUnsat++;
      }
      // Only solved runs add their time; score charges the others by the limit.
      summary.cpu += run.time;
      // `verdicts` is parallel to the solved list and must have been sized to it before the first
      // run is counted.
      for (size_t i = 0; i < settings.solved.size(); i++)
        if (run.answer == settings.solved[i]) summary.verdicts[i]++;
      break;
    case Outcome::Wrong: summary.wrong++; break;
    case Outcome::Timeout:
      // A timeout goes into the total and into one of the two kinds. One with no recorded limit
      // counts as a CPU timeout.
      summary.timeouts++;
      (run.limit == StopLimit::Wall ? summary.wallTimeouts : summary.cpuTimeouts)++;
      break;
    case Outcome::Memout: summary.memouts++; break;
    case Outcome::Error: summary.errors++; break;
    case Outcome::Other: summary.other++; break;
  }
}

// PAR-2 over all keys of the comparison, so that a configuration that lacks
// inputs is not rewarded for it: a missing run scores like an unsolved one.
static void score(const ReportSettings& settings, Summary& summary) {
  // Needs the runs counted and `missing` set. Wrong answers are among the unsolved. With 8 runs, 7
  // of them solved in 50 seconds together, 2 missing inputs and a limit of 100, unsolved is 3 and
  // the score 50 + 2 * 100 * 3 = 650.
  size_t unsolved = summary.runs - summary.solved + summary.missing;
  // Without a limit an unsolved run would cost nothing, so the score then holds only if there is
  // none. Readers must test this flag, as `par2` is filled in either way.
  summary.hasPar2 = unsolved == 0 || settings.limit > 0;
  summary.par2 = summary.cpu + 2 * settings.limit * static_cast<double>(unsolved);
}

// The index of every run's key in `keys`, which grows by the keys seen first
// in this configuration. Tables of one batch list their inputs in the same
// order, so a run is first compared with the key at its own position; the
// hash map, the costly part on large tables, is built only when that fails.
static void matchKeys(const Config& config, std::vector<std::string_view>& keys,
                      std::unordered_map<std::string_view, size_t>& keyIndex, std::vector<size_t>& runOfKey) {
  // Tables without runs leave `keys` empty, so this is the first table that has any, not
  // necessarily the first configuration.
  if (keys.empty()) {  // the first table: its keys are distinct, all new
    for (const Run& run : config.runs) keys.push_back(run.key);
    for (size_t r = 0; r < config.runs.size(); r++) runOfKey.push_back(r);
    return;
  }
  // With keys a, b, c and a table a, c, d: a matches in place, c fails against b and is found at 2
  // through the map, d is new and becomes 3. runOfKey ends as 0, kMissing, 1, 2.
  for (size_t r = 0; r < config.runs.size(); r++) {
    const std::string_view key = config.runs[r].key;
    size_t k = r;
    if (r >= keys.size() || keys[r] != key) {
      // Filled from all the keys so far the first time it is needed. From then on a key enters
      // `keys` only together with its map entry, so the two stay in step.
      if (keyIndex.empty())
        for (size_t i = 0; i < keys.size(); i++) keyIndex.emplace(keys[i], i);
      auto [slot, fresh] = keyIndex.emplace(key, keys.size());
      if (fresh) keys.push_back(key);
      k = slot->second;
    }
    // Tables matched earlier are not lengthened when later ones add keys; compare pads them once
    // the list is final.
    if (k >= runOfKey.size()) runOfKey.resize(keys.size(), kMissing);
    runOfKey[k] = r;
  }
}

Comparison compare(const std::vector<Config>& configs, const ReportSettings& settings,
                   std::vector<std::string>& warnings) {
  Comparison result;
  std::unordered_map<std::string_view, size_t> keyIndex;
  result.runOfKey.resize(configs.size());
  // All tables are matched before any is summed up, because the number of missing inputs depends
  // on the full list of keys.
  for (size_t c = 0; c < configs.size(); c++) matchKeys(configs[c], result.keys, keyIndex, result.runOfKey[c]);
  const size_t keys = result.keys.size();

  for (size_t c = 0; c < configs.size(); c++) {
    const Config& config = configs[c];
    result.runOfKey[c].resize(keys, kMissing);
    Summary summary;
    summary.name = config.name;
    summary.verdicts.assign(settings.solved.size(), 0);
    for (const Run& run : config.runs) count(run, settings, summary);
    summary.pending = config.pending.size();
    // Cannot go below zero: a configuration has one run per key, and each of those keys is in the
    // list.
    summary.missing = keys - config.runs.size();
    if (summary.missing > 0) {
      std::vector<std::string_view> lacking;
      for (size_t k = 0; k < keys; k++)
        if (result.runOfKey[c][k] == kMissing) lacking.push_back(result.keys[k]);
      warnings.push_back("'" + config.dir + "' has no run for " + someNames(lacking, settings.key) +
                         " that other configurations have; each counts as unsolved (--common compares only "
                         "the inputs that every configuration ran)");
    }
    // Comes after `missing` is set, since missing inputs enter the score.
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
  // Sized here because the winners are counted into it by the same count as the runs of a
  // configuration.
  best.verdicts.assign(settings.solved.size(), 0);
  result.bestConfig.assign(keys, kMissing);
  result.expected.assign(keys, Expected::None);
  result.disagrees.assign(keys, false);
  result.wrongOn.assign(keys, false);
  result.onlySolver.assign(keys, kMissing);
  for (size_t k = 0; k < keys; k++) {
    size_t ran = 0, solvers = 0;
    const Run* winner = nullptr;
    const std::string_view* verdict = nullptr;  // the first solved verdict
    bool timeout = false, memout = false, error = false, other = false, differ = false, wrong = false;
    bool cpuTimeout = false;
    bool mislabelled = false;    // a checked model contradicts the expected answer
    bool checkedAny = false;     // a run's check held or failed
    size_t againstExpected = 0;  // runs wrong for contradicting the expected answer
    Expected& expected = result.expected[k];
    for (size_t c = 0; c < configs.size(); c++) {
      size_t r = result.runOfKey[c][k];
      if (r == kMissing) continue;
      const Run& run = configs[c].runs[r];
      ran++;
      // Notes the first solver for now; it is cleared after the loop unless it was the only one
      // and at least two configurations ran the input.
      if (run.outcome == Outcome::Solved && solvers++ == 0) result.onlySolver[k] = c;
      if (run.expected != Expected::None) {
        if (expected == Expected::None)
          expected = run.expected;
        else if (run.expected != expected)
          differ = true;  // sorted out below
      }
      wrong = wrong || run.outcome == Outcome::Wrong;
      checkedAny = checkedAny || run.check == Check::Ok || run.check == Check::Failed;
      // A check that held while the answer contradicts the run's own label speaks against the
      // label, not the run. Runs that ended in an error are left out.
      mislabelled =
          mislabelled || (run.check == Check::Ok && run.outcome != Outcome::Error && contradicts(run.answer, run.expected));
      againstExpected += run.outcome == Outcome::Wrong && run.why == WrongWhy::Expected;
      timeout = timeout || run.outcome == Outcome::Timeout;
      // One timeout that is not known to be a wall timeout is enough to make the virtual best's a
      // CPU timeout.
      cpuTimeout = cpuTimeout || (run.outcome == Outcome::Timeout && run.limit != StopLimit::Wall);
      memout = memout || run.outcome == Outcome::Memout;
      error = error || run.outcome == Outcome::Error;
      other = other || run.outcome == Outcome::Other;
      if (run.outcome != Outcome::Solved) continue;
      if (!verdict) verdict = &run.answer;
      differ = differ || run.answer != *verdict;
      // Strictly less, so equal times stay with the configuration named first.
      if (!winner || run.time < winner->time) {
        winner = &run;
        result.bestConfig[k] = c;
      }
    }
    // Rare, so the verdicts are gathered only once one is known to differ.
    if (differ) {
      // `differ` may come from the verdicts or from the expected answers, so the two are told
      // apart here: differing verdicts become a disagreement, differing labels a warning. One
      // input can give both.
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
        warnings.push_back("the expected answer of " + settings.key + " '" + std::string(result.keys[k]) +
                           "' differs between the tables (" + expectations + "); the first one counts");
    }
    // With a single configuration having run the input, being the only solver says nothing.
    if (solvers != 1 || ran < 2) result.onlySolver[k] = kMissing;
    // The configurations whose checked model shows the input satisfiable.
    const std::vector<std::string>* models = nullptr;
    if (settings.models) {
      auto found = settings.models->find(std::string(result.keys[k]));
      if (found != settings.models->end()) models = &found->second;
    }
    // The models found in the directories count too, so a label of unsat can be refuted even where
    // no run in the comparison carries the held check, as after repeats were merged into a wrong
    // answer.
    mislabelled = mislabelled || (models && expected == Expected::Unsat);
    if (wrong) {
      result.wrongOn[k] = true;
      WrongAnswer answers;
      answers.key = result.keys[k];
      for (size_t c = 0; c < configs.size(); c++) {
        size_t r = result.runOfKey[c][k];
        if (r == kMissing || configs[c].runs[r].outcome != Outcome::Wrong) continue;
        answers.answers.emplace_back(c, configs[c].runs[r].answer);
        // Kept parallel to `answers`, so that describeWrong can give the reason of each.
        answers.why.push_back(configs[c].runs[r].why);
        if (configs[c].runs[r].why == WrongWhy::Refuted && models) answers.refutedBy = *models;
        if (configs[c].runs[r].expected != Expected::None) answers.expected = configs[c].runs[r].expected;
      }
      // Marks inputs where all the configurations that ran them, at least two, contradict the
      // label and no check held or failed to settle the matter. Configurations without a run do
      // not prevent it.
      answers.everyConfiguration = ran >= 2 && againstExpected == ran && !checkedAny;
      result.wrong.push_back(std::move(answers));
    }
    if (mislabelled) {
      Mislabel mislabel;
      mislabel.key = result.keys[k];
      for (size_t c = 0; c < configs.size(); c++) {
        size_t r = result.runOfKey[c][k];
        if (r == kMissing) continue;
        const Run& run = configs[c].runs[r];
        // The same test as the one that set `mislabelled`, so that the runs listed are the ones
        // that caused it.
        if (run.check != Check::Ok || run.outcome == Outcome::Error || !contradicts(run.answer, run.expected)) continue;
        mislabel.models.emplace_back(c, run.answer);
        mislabel.expected = run.expected;
      }
      // A model in a repeat whose configuration is wrong on the input.
      if (models)
        for (size_t c = 0; c < configs.size(); c++) {
          // The models are listed by configuration name; one already listed for its own run is not
          // added again. These models belong to sat answers, hence the fixed verdict.
          bool listed = false;
          for (const auto& entry : mislabel.models) listed = listed || entry.first == c;
          if (!listed && std::find(models->begin(), models->end(), configs[c].name) != models->end())
            mislabel.models.emplace_back(c, "sat");
        }
      // When only the stored models refute the label, no run above has supplied it, so the key's
      // expected answer is used.
      if (mislabel.expected == Expected::None) mislabel.expected = expected;
      result.mislabelled.push_back(std::move(mislabel));
    }
    if (winner) {
      // The winner brings its time, verdict and check along. Either branch adds one run per key,
      // so the virtual best covers the whole list.
      count(*winner, settings, best);
    } else {
      best.runs++;
      if (timeout) {
        best.timeouts++;
        // A wall timeout only when every configuration that ran out of time
        // did so by the wall-clock limit.
        (cpuTimeout ? best.cpuTimeouts : best.wallTimeouts)++;
      }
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
  // Used as a set: an input that several campaigns still have to run counts once for the virtual
  // best.
  std::unordered_map<std::string_view, bool> pending;
  for (const Config& config : configs)
    for (const std::string& key : config.pending) pending.emplace(key, true);
  best.pending = pending.size();

  for (const Config& config : configs)
    if (size_t hidden = hiddenKills(config, settings); hidden > 0)
      warnings.push_back(config.name + ": " + std::to_string(hidden) + (hidden == 1 ? " run" : " runs") +
                         " ended without an answer within 10 % of the CPU limit: a wrapper may hide the limit's "
                         "kill");
  size_t withoutScore = 0;
  for (const Summary& summary : result.summaries) withoutScore += !summary.hasPar2;
  if (withoutScore > 0)
    warnings.push_back("no --limit given: the PAR-2 score is left out for " + std::to_string(withoutScore) +
                       " configuration(s) with unsolved runs");
  return result;
}

size_t hiddenKills(const Config& config, const ReportSettings& settings) {
  // With a limit of 0 the threshold below would be 0 too and match every timed run without an
  // answer.
  if (settings.limit <= 0) return 0;
  size_t count = 0;
  for (const Run& run : config.runs)
    count += run.outcome == Outcome::Other && run.timed && run.time >= 0.9 * settings.limit;
  return count;
}

// Lets other code build a summary by the same rules as compare. `verdicts` must be sized to the
// solved list before the first call, and scoreSummary comes after the last run and after `missing`
// is set.
void countRun(const Run& run, const ReportSettings& settings, Summary& summary) { count(run, settings, summary); }
void scoreSummary(const ReportSettings& settings, Summary& summary) { score(settings, summary); }

const char* expectedText(Expected expected) {
  return expected == Expected::Sat ? "sat" : expected == Expected::Unsat ? "unsat" : "";
}

// Two configurations that both contradict an unsat label give: A says sat, B says sat, expected
// unsat; every configuration says sat.
std::string describeWrong(const WrongAnswer& wrong, const std::vector<Config>& configs) {
  std::string text;
  bool expected = false, refuted = false;
  for (size_t i = 0; i < wrong.answers.size(); i++) {
    const auto& [config, answer] = wrong.answers[i];
    // An answer without a recorded reason is taken as contradicting the expected one.
    WrongWhy why = i < wrong.why.size() ? wrong.why[i] : WrongWhy::Expected;
    if (!text.empty()) text += ", ";
    if (why == WrongWhy::Repeats) {
      text += configs[config].name + " says " + answer + " in its repeats";
    } else if (why == WrongWhy::Refuted) {
      text += configs[config].name + " says " + answer;
      refuted = true;
    }
    else if (why == WrongWhy::Check)
      text += configs[config].name + " says " + (answer.empty() ? "something" : answer) + " and its check failed";
    else
      text += configs[config].name + " says " + answer;
    expected = expected || why == WrongWhy::Expected;
  }
  // The refuting models are named once, after all the answers, however many of them were refuted.
  if (refuted) {
    text += ", refuted by a checked model (";
    for (size_t m = 0; m < wrong.refutedBy.size(); m++) text += (m ? ", " : "") + wrong.refutedBy[m];
    text += ")";
  }
  // The label is mentioned only when some answer is wrong because of it; for a failed check or
  // contradicting repeats it would mislead.
  if (expected && wrong.expected != Expected::None) text += std::string(", expected ") + expectedText(wrong.expected);
  if (wrong.everyConfiguration && !wrong.answers.empty())
    text += "; every configuration says " + wrong.answers[0].second;
  return text;
}

std::string describeMislabel(const Mislabel& mislabel, const std::vector<Config>& configs) {
  // Gives a text such as: expected unsat, contradicted by a checked model (A says sat, B says
  // sat).
  std::string text = std::string("expected ") + expectedText(mislabel.expected) + ", contradicted by a checked model (";
  for (size_t i = 0; i < mislabel.models.size(); i++)
    text += (i ? ", " : "") + configs[mislabel.models[i].first].name + " says " + mislabel.models[i].second;
  return text + ")";
}

std::string someNames(const std::vector<std::string_view>& names, const std::string& key) {
  // Five names under the key File give: 5 inputs (File 'a', 'b', 'c' and 2 more). The callers here
  // pass at least one name.
  const size_t shown = 3;
  std::string text = std::to_string(names.size()) + (names.size() == 1 ? " input (" : " inputs (") + key + " ";
  for (size_t i = 0; i < names.size() && i < shown; i++) text += (i ? ", '" : "'") + std::string(names[i]) + "'";
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text + ")";
}

// Keeps the runs of `config` that `keep` holds, with their labels, capture
// names and values.
template <typename Keep>
static void keepRuns(Config& config, Keep keep) {
  std::vector<Run> kept;
  std::vector<std::string_view> labels;
  std::vector<std::string> values, captures;
  // The values lie run by run in one flat list, so the stride has to be worked out while the old
  // runs are still in place.
  const size_t perRun = config.runs.empty() ? 0 : config.values.size() / config.runs.size();
  for (size_t r = 0; r < config.runs.size(); r++) {
    if (!keep(config.runs[r])) continue;
    kept.push_back(config.runs[r]);
    // An empty list stays empty, since emptiness itself has a meaning for labels and captures; a
    // filled one keeps one entry per run.
    if (!config.labels.empty()) labels.push_back(config.labels[r]);
    if (!config.captures.empty()) captures.push_back(config.captures[r]);
    for (size_t i = 0; i < perRun; i++) values.push_back(config.values[r * perRun + i]);
  }
  config.runs = std::move(kept);
  config.labels = std::move(labels);
  config.captures = std::move(captures);
  config.values = std::move(values);
  // Dropping runs shifts the positions of those behind them, and the index stores positions.
  config.byKey.rebuild(config.runs);
}

void keepCommon(std::vector<Config>& configs, const ReportSettings& settings, std::vector<std::string>& warnings) {
  if (configs.size() < 2) return;
  // The keys of the first configuration that every other one has.
  std::unordered_map<std::string_view, size_t> everywhere;
  // Maps each key to the number of other configurations that have it. The views point into the
  // text stores, not into the runs, so they survive the replacement of the runs below.
  for (const Run& run : configs[0].runs) everywhere.emplace(run.key, 0);
  for (size_t c = 1; c < configs.size(); c++)
    for (const Run& run : configs[c].runs) {
      auto found = everywhere.find(run.key);
      // A configuration has a key at most once, so the count equals the configurations that have
      // it. A key unknown to the first configuration cannot be common and is ignored.
      if (found != everywhere.end()) found->second++;
    }
  const size_t others = configs.size() - 1;
  std::string counts;
  size_t total = 0;
  for (Config& config : configs) {
    std::vector<std::string_view> dropped;
    for (size_t r = 0; r < config.runs.size(); r++) {
      auto found = everywhere.find(config.runs[r].key);
      // With three configurations a key stays when its count is 2.
      if (found != everywhere.end() && found->second == others) continue;
      dropped.push_back(config.runs[r].key);
    }
    if (!dropped.empty()) {
      counts += (counts.empty() ? "" : "; ") + config.name + " had " + someNames(dropped, settings.key);
      total += dropped.size();
    }
    if (dropped.empty()) continue;
    keepRuns(config, [&](const Run& run) {
      auto found = everywhere.find(run.key);
      return found != everywhere.end() && found->second == others;
    });
  }
  if (total > 0)
    warnings.push_back("--common: compared on the inputs that every configuration ran; left out: " + counts);
}

void leaveOutPending(std::vector<Config>& configs, const ReportSettings& settings, std::vector<std::string>& warnings) {
  // A set of views into the `pending` lists, which keepRuns leaves untouched while it replaces the
  // runs.
  std::unordered_map<std::string_view, bool> pending;
  for (const Config& config : configs)
    for (const std::string& key : config.pending) pending.emplace(key, true);
  if (pending.empty()) return;
  std::string counts;
  for (Config& config : configs) {
    std::vector<std::string_view> dropped;
    for (const Run& run : config.runs)
      if (pending.count(run.key)) dropped.push_back(run.key);
    if (dropped.empty()) continue;
    // Named by its directory: the repeats of a configuration are not joined yet.
    counts += (counts.empty() ? "'" : "; '") + config.dir + "' had " + someNames(dropped, settings.key);
    // The input is dropped from every configuration, also from one that has finished it, so that
    // all are compared on the same inputs.
    keepRuns(config, [&](const Run& run) { return pending.count(run.key) == 0; });
  }
  if (!counts.empty())
    warnings.push_back("the inputs that a campaign has not run yet are left out of every configuration: " + counts);
}

std::string describeDisagreement(const Disagreement& disagreement, const std::vector<Config>& configs) {
  std::string text;
  // Gives a text such as: A says sat, B says unsat.
  for (const auto& [config, verdict] : disagreement.verdicts) {
    if (!text.empty()) text += ", ";
    text += configs[config].name + " says " + verdict;
  }
  return text;
}
