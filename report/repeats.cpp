/*
 * Folds the configurations that share a name into one, so that later steps see one run per input
 * however many repeats there were. mergeRepeats groups the entries by name; a group of one is
 * moved through, a larger one goes to mergeGroup. That walks the union of the repeats' keys, lets
 * mergeRuns settle each input, and then uses compareRepeats on each pair to set the noise band.
 * The merged runs view text owned by the repeats, so the merged configuration must share their
 * text stores.
 */
#include "report/repeats.h"

#include "report/load.h"
#include "report/score.h"
#include "report/significance.h"
#include "report/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

// nth_element puts the upper middle value in its place with nothing larger before it, so the lower
// middle is the largest of the front part. For {4, 1, 3, 2} the upper is 3, the largest before it
// 2, and the result 2.5. No values give 0.
double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(middle), values.end());
  double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  double lower = *std::max_element(values.begin(), values.begin() + static_cast<long>(middle));
  return (lower + upper) / 2;
}

namespace {

// The values of --columns beyond the time column, per run of a config.
size_t valueCount(const Config& config) { return config.runs.empty() ? 0 : config.values.size() / config.runs.size(); }

// One input over the repeats that ran it.
Run mergeRuns(const std::vector<const Run*>& runs, size_t& flips, std::vector<double>& spreads, size_t repeats,
              TextStore& store) {
  // `runs` must not be empty. The cases below are tried by precedence: a wrong repeat, then
  // contradicting solved answers, then a majority of solved repeats, then the way the unsolved
  // ones ended.
  Run merged;
  merged.key = runs[0]->key;
  std::vector<double> solvedTimes, times;
  std::vector<std::string_view> answers;  // distinct solved answers, in order
  const Run* wrong = nullptr;
  for (const Run* run : runs) {
    if (merged.expected == Expected::None) merged.expected = run->expected;
    if (run->timed) times.push_back(run->time);
    if (run->outcome == Outcome::Wrong && !wrong) wrong = run;
    if (run->outcome != Outcome::Solved) continue;
    solvedTimes.push_back(run->time);
    if (std::find(answers.begin(), answers.end(), std::string_view(run->answer)) == answers.end())
      answers.push_back(run->answer);
  }
  const size_t solved = solvedTimes.size();
  if (solved > 0 && solved < runs.size()) flips++;
  // `repeats` is the size of the group, not of `runs`, so an input that some repeat lacks adds no
  // spread. Times of 1, 2 and 4 seconds give (4 - 1) / 2 = 1.5; a median of 0 is skipped, as it
  // cannot be divided by.
  if (solved == repeats && repeats > 1) {
    double low = *std::min_element(solvedTimes.begin(), solvedTimes.end());
    double high = *std::max_element(solvedTimes.begin(), solvedTimes.end());
    std::vector<double> copy = solvedTimes;
    double middle = median(copy);
    if (middle > 0) spreads.push_back((high - low) / middle);
  }
  if (wrong) {
    merged.outcome = Outcome::Wrong;
    merged.why = wrong->why;
    merged.answer = wrong->answer;
    merged.check = wrong->check;
  } else if (answers.size() > 1) {
    merged.outcome = Outcome::Wrong;
    merged.why = WrongWhy::Repeats;
    std::string joined;
    // Gives a text such as sat/unsat. A run holds only a view of its answer, so the joined text
    // has to go into the store to outlive this function.
    for (std::string_view answer : answers) joined += (joined.empty() ? "" : "/") + std::string(answer);
    merged.answer = store.keep(joined);
  } else if (2 * solved > runs.size()) {
    // The majority is of the repeats that ran the input: 2 of 3 is enough (4 > 3), 1 of 2 is not
    // (2 > 2 fails).
    merged.outcome = Outcome::Solved;
    merged.answer = answers[0];
    merged.time = median(solvedTimes);
    merged.timed = true;
    // Checked when a model of some repeat held; unchecked when a check ran
    // and none did.
    for (const Run* run : runs) {
      if (run->outcome != Outcome::Solved) continue;
      if (run->check == Check::Ok) merged.check = Check::Ok;
      if (merged.check == Check::None && (run->check == Check::Unchecked || run->check == Check::Error))
        merged.check = Check::Unchecked;
    }
    // Returns here because the lines at the end would replace the time with a median that includes
    // the unsolved repeats.
    return merged;
  } else {
    // The most frequent way the unsolved repeats ended; a tie goes to the
    // first of them.
    size_t counts[6] = {0, 0, 0, 0, 0, 0};
    // Ends up set: at least half of the runs are unsolved here. A later kind takes over only when
    // its running count exceeds that of the current pick, so timeout, memory-out, memory-out moves
    // to memory-out at the third run.
    const Run* pick = nullptr;
    for (const Run* run : runs) {
      if (run->outcome == Outcome::Solved) continue;
      size_t n = ++counts[static_cast<int>(run->outcome)];
      if (!pick || n > counts[static_cast<int>(pick->outcome)]) pick = run;
    }
    merged.outcome = pick->outcome;
    merged.answer = pick->answer;
    merged.limit = pick->limit;
    merged.check = pick->check;
  }
  // For wrong and unsolved inputs the time is the median over every timed repeat, solved or not.
  merged.timed = !times.empty();
  merged.time = merged.timed ? median(times) : 0;
  return merged;
}

// Repeat `later` against repeat `earlier`, like two configurations, on the
// inputs both solved.
RepeatComparison compareRepeats(const std::vector<Config*>& group, size_t earlier, size_t later) {
  RepeatComparison aa;
  aa.earlier = earlier + 1;
  aa.later = later + 1;
  const Config &a = *group[earlier], &b = *group[later];
  std::vector<double> logRatios;
  for (const Run& run : a.runs) {
    if (run.outcome != Outcome::Solved) continue;
    const size_t found = b.find(run.key);
    if (found == kNoRun || b.runs[found].outcome != Outcome::Solved) continue;
    logRatios.push_back(logRatio(run.time, b.runs[found].time));
  }
  aa.bothSolved = logRatios.size();
  // Without a common solved input the defaults stay: speedup 1 and no interval, which makes the
  // band of the group infinite.
  if (logRatios.empty()) return aa;
  SignedRank test = signedRank(std::move(logRatios));
  // The test works on logarithms of time ratios, so its estimate and bounds are turned back into
  // factors.
  aa.speedup = std::exp(test.estimate);
  Interval interval;
  aa.hasInterval = signedRankInterval(test, 1, kLevel, interval);
  if (aa.hasInterval) {
    aa.low = std::exp(interval.low);
    aa.high = std::exp(interval.high);
  }
  return aa;
}

Config mergeGroup(std::vector<Config*>& group, const ReportSettings& settings, std::vector<std::string>& warnings) {
  Config merged;
  const Config& first = *group[0];
  merged.name = first.name;
  merged.dir = first.dir;
  merged.meta = first.meta;
  merged.hasFile = first.hasFile;
  merged.hasChecked = first.hasChecked;
  merged.pathPrefix = first.pathPrefix;
  // Taken from the first repeat and used as the stride of the merged values; a run from a repeat
  // with another count gets empty values instead.
  const size_t values = valueCount(first);
  merged.text();  // its own store first: the merged answers
  for (const Config* repeat : group) {
    // Sharing the stores keeps the views of keys, answers and labels valid after the repeats are
    // gone.
    merged.texts.insert(merged.texts.end(), repeat->texts.begin(), repeat->texts.end());
    merged.repeatDirs.push_back(repeat->dir);
    merged.hasMemouts = merged.hasMemouts || repeat->hasMemouts;
    for (const std::string& version : repeat->versions)
      if (std::find(merged.versions.begin(), merged.versions.end(), version) == merged.versions.end())
        merged.versions.push_back(version);
  }
  // The inputs in the order they first appear.
  std::vector<std::string_view> keys;
  std::unordered_map<std::string_view, size_t> seen;
  for (const Config* repeat : group)
    for (const Run& run : repeat->runs)
      if (seen.emplace(run.key, keys.size()).second) keys.push_back(run.key);
  for (const Config* repeat : group) {
    // A repeat has one run per key and all its keys are in the union, so equal sizes mean that it
    // lacks nothing.
    if (repeat->runs.size() == keys.size()) continue;
    std::vector<std::string_view> lacking;
    for (std::string_view key : keys)
      if (repeat->find(key) == kNoRun) lacking.push_back(key);
    warnings.push_back("'" + repeat->dir + "', a repeat of " + merged.name + ", lacks " +
                       someNames(lacking, settings.key) + " that other repeats have; counted over the repeats that ran them");
  }
  bool named = false;  // a repeat names some capture apart from its label
  for (const Config* repeat : group) named = named || !repeat->captures.empty();
  std::vector<double> spreads;
  std::vector<const Run*> runs;
  merged.runs.reserve(keys.size());
  for (std::string_view key : keys) {
    runs.clear();
    // The first repeat that ran the key supplies the label, capture name and column values. There
    // is one, since each key came from some repeat.
    const Config* source = nullptr;
    size_t sourceRun = 0;
    for (const Config* repeat : group) {
      const size_t found = repeat->find(key);
      if (found == kNoRun) continue;
      if (!source) {
        source = repeat;
        sourceRun = found;
      }
      runs.push_back(&repeat->runs[found]);
    }
    merged.runs.push_back(mergeRuns(runs, merged.flips, spreads, group.size(), merged.text()));
    // The index reads the key out of `runs`, so the run must be appended first.
    merged.byKey.insert(merged.runs.size() - 1, merged.runs);
    // Labels and captures get an entry for every run or for none, as they are read by run index.
    if (hasLabels(first)) merged.labels.push_back(hasLabels(*source) ? labelOf(*source, sourceRun) : std::string_view());
    if (named) merged.captures.emplace_back(captureName(*source, sourceRun));
    for (size_t i = 0; i < values; i++)
      merged.values.push_back(valueCount(*source) == values ? source->values[sourceRun * values + i] : "");
  }
  if (!spreads.empty()) merged.spread = median(spreads);
  // The band holds the interval of every two repeats.
  merged.band = 1;
  for (size_t earlier = 0; earlier < group.size(); earlier++)
    for (size_t later = earlier + 1; later < group.size(); later++) {
      merged.aa.push_back(compareRepeats(group, earlier, later));
      const RepeatComparison& aa = merged.aa.back();
      // An interval of [0.8, 1.1] needs the factor max(1.1, 1 / 0.8) = 1.25, the band [0.8, 1.25].
      // Once infinite, the band stays so through the later pairs.
      merged.band = aa.hasInterval ? std::max({merged.band, aa.high, 1 / aa.low})
                                   : std::numeric_limits<double>::infinity();
    }
  // The inputs that some repeat has not run yet.
  std::unordered_map<std::string_view, bool> pending;
  for (const Config* repeat : group)
    for (const std::string& key : repeat->pending)
      if (pending.emplace(key, true).second) merged.pending.push_back(key);
  return merged;
}

}  // namespace

std::vector<Config> mergeRepeats(std::vector<Config>& perDir, const ReportSettings& settings,
                                 std::vector<std::string>& warnings) {
  // The groups point into `perDir`, which must not grow or shrink until they are merged.
  std::vector<std::vector<Config*>> groups;
  std::unordered_map<std::string, size_t> groupOf;
  for (Config& config : perDir) {
    auto [slot, fresh] = groupOf.emplace(config.name, groups.size());
    if (fresh) groups.emplace_back();
    groups[slot->second].push_back(&config);
  }
  std::vector<Config> configs;
  for (std::vector<Config*>& group : groups) {
    if (group.size() == 1) {
      // Empties the entry of `perDir`, so the caller must not read it afterwards. Its band stays
      // 0, the mark of a configuration without repeats.
      configs.push_back(std::move(*group[0]));
      configs.back().repeatDirs = {configs.back().dir};
    } else {
      configs.push_back(mergeGroup(group, settings, warnings));
    }
  }
  return configs;
}
