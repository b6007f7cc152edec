/*
 * Turns a finished Comparison into statistics of each configuration against one baseline, first
 * over all keys and then per folder family. Keys are grouped into families by path, then one task
 * per pair and key set gathers log time ratios and solved counts and runs the tests. The order
 * matters after that: the noise band is applied to the overall comparisons only, while family
 * results wait until the raw p-values of their comparison are known, because Holm's weights depend
 * on them. The signed-rank test of each task is kept so that a family's interval can be recomputed
 * without reading the runs again.
 */
#include "report/significance.h"

#include "report/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

// familyOf as a view of the key.
static std::string_view familyName(std::string_view key, long depth) {
  size_t end = key.rfind('/');
  if (end == std::string_view::npos) return ".";
  size_t start = end;
  // Each step moves start one slash to the left. For "runs/fam1/p.smt2" end is 9; depth 1 stops at
  // slash 4 and gives "fam1", depth 2 runs out of slashes and gives "runs/fam1". A slash at
  // position 0 has to end the search, since start - 1 would wrap around and rfind would search the
  // whole key again.
  for (long i = 0; i < depth && start != std::string_view::npos; i++)
    start = start == 0 ? std::string_view::npos : key.rfind('/', start - 1);
  size_t from = start == std::string_view::npos ? 0 : start + 1;
  return key.substr(from, end - from);
}

std::string familyOf(std::string_view key, long depth) { return std::string(familyName(key, depth)); }

std::vector<std::pair<std::string, std::vector<size_t>>> familyGroups(const Comparison& comparison, long depth) {
  // The names stay views into the keys' text while grouping, so a string is built once per family
  // and not once per key.
  std::unordered_map<std::string_view, size_t> index;
  std::vector<std::pair<std::string_view, std::vector<size_t>>> groups;
  for (size_t k = 0; k < comparison.keys.size(); k++) {
    auto [found, fresh] = index.emplace(familyName(comparison.keys[k], depth), groups.size());
    if (fresh) groups.emplace_back(found->first, std::vector<size_t>());
    // Keys are visited in ascending order, so each family's list is ascending too; sorting the
    // groups below moves whole lists and keeps that.
    groups[found->second].second.push_back(k);
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::vector<size_t>>> named;
  named.reserve(groups.size());
  for (auto& [name, keys] : groups) named.emplace_back(std::string(name), std::move(keys));
  return named;
}

namespace {

const Run* runOf(const Comparison& comparison, const std::vector<Config>& configs, size_t c, size_t k) {
  size_t r = comparison.runOfKey[c][k];
  return r == kMissing ? nullptr : &configs[c].runs[r];
}

// A configuration that lacks the key counts as not having solved it, just like a failed run.
bool solved(const Run* run) { return run && run->outcome == Outcome::Solved; }

// The interval at the level of Holm's `weight` (1: 95%), and whether it
// leaves out 1; p is the test's, corrected or not.
void setInterval(PairStats& stats, const SignedRank& test, double weight) {
  // A larger weight asks for a wider interval: weight 1 gives 0.95, weight 5 gives 1 - 0.05 / 5 =
  // 0.99.
  stats.level = 1 - kLevel / weight;
  Interval interval;
  stats.hasInterval = signedRankInterval(test, weight, kLevel, interval);
  if (stats.hasInterval) {
    // The interval is still on the log scale here, where a ratio of 1 is 0. An end exactly at 0
    // leaves out 1 only if that end is open.
    stats.significant = interval.low > 0 || interval.high < 0 || (interval.low == 0 && interval.lowOpen) ||
                        (interval.high == 0 && interval.highOpen);
    stats.low = std::exp(interval.low);
    stats.high = std::exp(interval.high);
    stats.lowOpen = interval.lowOpen;
    stats.highOpen = interval.highOpen;
  }
  stats.verdict = stats.significant ? Verdict::Difference : Verdict::NotSignificant;
}

// The verdict with a band: inside it, beyond it, or across its edge.
void setVerdict(PairStats& stats) {
  if (stats.bothSolved == 0) {
    stats.verdict = Verdict::None;
    return;
  }
  // Without a band the verdict that setInterval chose stands.
  if (stats.band == 0) return;
  const double band = stats.band;
  // An infinite band must be caught first: 1 / band would be 0 and any interval would pass as
  // within noise. With band 1.05, the interval 0.97 to 1.03 is within noise, 1.08 to 1.2 is a
  // difference, and 1.02 to 1.1 is not resolved. An interval of 1.01 to 1.03 leaves out 1 and is
  // still within noise.
  if (!stats.hasInterval || std::isinf(band))
    stats.verdict = Verdict::NotResolved;
  else if (stats.low >= 1 / band && stats.high <= band)
    stats.verdict = Verdict::WithinNoise;
  else if (stats.low > band || stats.high < 1 / band)
    stats.verdict = Verdict::Difference;
  else
    stats.verdict = Verdict::NotResolved;
}

// The comparison of `config` with `baseline` over the keys given; the
// test is kept for a family's interval, which waits for Holm's weights.
PairStats comparePair(const Comparison& comparison, const std::vector<Config>& configs, size_t baseline,
                      size_t config, const std::vector<size_t>& keys, SignedRank& test) {
  PairStats stats;
  stats.baseline = baseline;
  stats.config = config;
  std::vector<double> logRatios;
  size_t onlyBaseline = 0, onlyConfig = 0;
  for (size_t k : keys) {
    const Run* a = runOf(comparison, configs, baseline, k);
    const Run* b = runOf(comparison, configs, config, k);
    bool sa = solved(a), sb = solved(b);
    stats.solvedBaseline += sa;
    stats.solvedConfig += sb;
    onlyBaseline += sa && !sb;
    onlyConfig += sb && !sa;
    // The baseline's time comes first, so a speed-up above 1 means that config is faster.
    if (sa && sb) logRatios.push_back(logRatio(a->time, b->time));
  }
  stats.bothSolved = logRatios.size();
  // Only keys that exactly one of the two solved enter this test; it is computed before the early
  // return because it needs no common solved key.
  stats.pSolved = mcnemarP(onlyBaseline, onlyConfig);
  stats.pSolvedRaw = stats.pSolved;
  // With no pairs p stays -1, the verdict stays None and test is left untouched, so callers check
  // bothSolved before using them.
  if (logRatios.empty()) return stats;
  double sum = 0;
  for (double value : logRatios) sum += value;
  stats.geometricMean = std::exp(sum / static_cast<double>(logRatios.size()));
  test = signedRank(std::move(logRatios));
  stats.speedup = std::exp(test.estimate);
  stats.p = stats.pRaw = test.p;
  stats.exact = test.exact;
  setInterval(stats, test, 1);
  return stats;
}

}  // namespace

Significance significance(const Comparison& comparison, const std::vector<Config>& configs,
                          const ReportSettings& settings) {
  Significance result;
  // If no name matches, the baseline remains configuration 0.
  for (size_t c = 0; c < configs.size(); c++)
    if (configs[c].name == settings.baseline) result.baseline = c;
  if (configs.size() < 2) return result;
  std::vector<size_t> others;
  for (size_t c = 0; c < configs.size(); c++)
    if (c != result.baseline) others.push_back(c);

  // The families, in the order of their names.
  auto families = familyGroups(comparison, settings.familyDepth);
  if (families.size() > 1) {
    // One pass over the keys in their order, which is each family's too:
    // its sums add up as they would family by family.
    const size_t count = configs.size();
    // The tables are flat, one row per family and one column per configuration: with 3
    // configurations, family 2 and configuration 1 are at 2 * 3 + 1 = 7.
    std::vector<size_t> familyOfKey(comparison.keys.size()), runs(families.size() * count, 0),
        solvedRuns(families.size() * count, 0);
    std::vector<double> par2(families.size() * count, 0);
    for (size_t f = 0; f < families.size(); f++)
      for (size_t k : families[f].second) familyOfKey[k] = f;
    for (size_t k = 0; k < familyOfKey.size(); k++)
      for (size_t c = 0; c < count; c++) {
        const size_t at = familyOfKey[k] * count + c;
        const Run* run = runOf(comparison, configs, c, k);
        runs[at] += run != nullptr;
        if (solved(run)) {
          solvedRuns[at]++;
          par2[at] += run->time;
        } else {
          // A key the configuration never ran is charged twice the limit as well, so the scores of
          // a family cover the same inputs.
          par2[at] += 2 * settings.limit;
        }
      }
    for (size_t f = 0; f < families.size(); f++) {
      const auto& [name, keys] = families[f];
      Family family;
      family.name = name;
      family.inputs = keys.size();
      for (size_t c = 0; c < count; c++) {
        family.runs.push_back(runs[f * count + c]);
        family.solved.push_back(solvedRuns[f * count + c]);
        family.par2.push_back(par2[f * count + c]);
        // Without a limit the penalty above adds 0, so the sum is a valid score only if the
        // configuration solved every key of the family.
        family.hasPar2.push_back(solvedRuns[f * count + c] == keys.size() || settings.limit > 0);
      }
      auto [fewest, most] = std::minmax_element(family.solved.begin(), family.solved.end());
      family.solvedDifference = *most - *fewest;
      result.families.push_back(std::move(family));
    }
  }

  // Every statistic is a task of its own; they run side by side.
  std::vector<size_t> all(comparison.keys.size());
  for (size_t k = 0; k < all.size(); k++) all[k] = k;
  // Both levels are sized before the tasks take pointers into them; resizing them later would
  // leave those pointers dangling.
  result.comparisons.resize(others.size());
  for (Family& family : result.families) family.comparisons.resize(others.size());
  std::vector<std::vector<size_t>> familyKeys;
  // The key lists are moved out, so families must not be read for its keys from here on.
  for (auto& entry : families) familyKeys.push_back(std::move(entry.second));
  struct Task {
    PairStats* out;
    size_t config;
    const std::vector<size_t>* keys;
    SignedRank test;
  };
  std::vector<Task> tasks;
  for (size_t i = 0; i < others.size(); i++) {
    tasks.push_back({&result.comparisons[i], others[i], &all, {}});
    for (size_t f = 0; f < result.families.size(); f++)
      tasks.push_back({&result.families[f].comparisons[i], others[i], &familyKeys[f], {}});
  }
  // Tasks share only read-only input; each writes its own PairStats and its own test, so no
  // locking is needed.
  inParallel(tasks.size(), 0, [&](size_t t) {
    Task& task = tasks[t];
    *task.out = comparePair(comparison, configs, result.baseline, task.config, *task.keys, task.test);
  });

  // The noise band of each comparison over all keys.
  for (PairStats& stats : result.comparisons) {
    if (settings.noise > 0) {
      stats.band = 1 + settings.noise / 100;
      char text[64];
      snprintf(text, sizeof text, "--noise %g%%", settings.noise);
      stats.bandFrom = text;
    } else {
      // The wider band wins; on a tie the baseline is named, as it is looked at first. If neither
      // has a band, it stays 0.
      for (size_t c : {stats.baseline, stats.config})
        if (configs[c].band > stats.band) {
          stats.band = configs[c].band;
          stats.bandFrom = configs[c].name + "'s repeats";
        }
    }
    setVerdict(stats);
  }

  // Holm within each comparison, over the families that have a p-value;
  // each family's interval at the level of its step.
  for (size_t i = 0; i < others.size(); i++) {
    std::vector<double> p, pSolved;
    for (const Family& family : result.families) {
      p.push_back(family.comparisons[i].pRaw);
      pSolved.push_back(family.comparisons[i].pSolvedRaw);
    }
    // The weights come from the uncorrected p-values, so they must be taken before p is
    // overwritten.
    const std::vector<double> weights = holmWeights(p, kLevel);
    p = holm(p);
    pSolved = holm(pSolved);
    // The families' intervals side by side where they are large enough to
    // pay for the threads: each is its family's own.
    inParallel(result.families.size(), comparison.keys.size() >= 100000 ? 0 : 1, [&](size_t f) {
      PairStats& stats = result.families[f].comparisons[i];
      stats.p = p[f];
      stats.pSolved = pSolved[f];
      // Tasks lie in blocks of one overall task followed by one per family: with 2 families,
      // comparison 1 and family 0 use task 1 * 3 + 0 + 1 = 4. The wider interval can turn a
      // difference at 95% into not significant.
      if (stats.bothSolved > 0) setInterval(stats, tasks[i * (result.families.size() + 1) + f + 1].test, weights[f]);
    });
  }
  // The absolute log treats twice as fast and half as fast alike, about 0.69 each. Pairs without
  // common solved keys are skipped, as their speed-up of 0 would give an infinite value.
  for (Family& family : result.families)
    for (const PairStats& stats : family.comparisons)
      if (stats.bothSolved > 0)
        family.speedDifference = std::max(family.speedDifference, std::fabs(std::log(stats.speedup)));
  return result;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Difference: return "difference";
    case Verdict::NotSignificant: return "not_significant";
    case Verdict::WithinNoise: return "within_noise";
    case Verdict::NotResolved: return "not_resolved";
    case Verdict::None: break;
  }
  return "";
}
