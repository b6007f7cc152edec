/*
 * Compares configurations with the baseline pairwise, over all keys and then over groups of keys
 * that share a folder name. The entry function groups key indexes, totals each group per
 * configuration, sizes the result vectors and queues tasks that point into them. A task fills one
 * result from log time ratios and solved counts. Holm's correction comes last, since it needs the
 * raw p-values of the whole set of families.
 */
#include "report/significance.h"

#include "report/stats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

std::string familyOf(std::string_view key, long depth) {
  size_t end = key.rfind('/');
  if (end == std::string_view::npos) return ".";
  // Walks left one slash per level. At slash 0 it must stop, because start - 1 would wrap round
  // and rfind would find the last slash again. For "a/b/p" at depth 1, end is 3 and start becomes
  // 1, which gives "b".
  size_t start = end;
  for (long i = 0; i < depth && start != std::string_view::npos; i++)
    start = start == 0 ? std::string_view::npos : key.rfind('/', start - 1);
  size_t from = start == std::string_view::npos ? 0 : start + 1;
  return std::string(key.substr(from, end - from));
}

namespace {

const Run* runOf(const Comparison& comparison, const std::vector<Config>& configs, size_t c, size_t k) {
  size_t r = comparison.runOfKey[c][k];
  return r == kMissing ? nullptr : &configs[c].runs[r];
}

bool solved(const Run* run) { return run && run->outcome == Outcome::Solved; }

// The comparison of `config` with `baseline` over the keys given.
PairStats comparePair(const Comparison& comparison, const std::vector<Config>& configs, const ReportSettings& settings,
                      size_t baseline, size_t config, const std::vector<size_t>& keys, uint64_t stream,
                      size_t threads) {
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
    // Baseline minus own, so a positive value favours `config`: 4 s against 1 s gives log 4, and
    // alone a speed-up of 4. The floor keeps a time of 0 out of the logarithm.
    if (sa && sb)
      logRatios.push_back(std::log(std::max(a->time, kRatioFloor)) - std::log(std::max(b->time, kRatioFloor)));
  }
  stats.bothSolved = logRatios.size();
  if (!logRatios.empty()) {
    double sum = 0;
    for (double value : logRatios) sum += value;
    stats.speedup = std::exp(sum / static_cast<double>(logRatios.size()));
    stats.hasInterval = bootstrapInterval(logRatios, settings.resamples, stream, stats.low, stats.high, threads);
    stats.p = wilcoxonP(logRatios);
  }
  stats.pSolved = mcnemarP(onlyBaseline, onlyConfig);
  // Kept because significance() later overwrites p and pSolved in families.
  stats.pRaw = stats.p;
  stats.pSolvedRaw = stats.pSolved;
  return stats;
}

}  // namespace

Significance significance(const Comparison& comparison, const std::vector<Config>& configs,
                          const ReportSettings& settings) {
  Significance result;
  // An unmatched name leaves the baseline at 0.
  for (size_t c = 0; c < configs.size(); c++)
    if (configs[c].name == settings.baseline) result.baseline = c;
  if (configs.size() < 2) return result;
  std::vector<size_t> others;
  for (size_t c = 0; c < configs.size(); c++)
    if (c != result.baseline) others.push_back(c);

  // The families, in the order of their names.
  std::map<std::string, std::vector<size_t>> families;
  for (size_t k = 0; k < comparison.keys.size(); k++)
    families[familyOf(comparison.keys[k], settings.familyDepth)].push_back(k);
  if (families.size() > 1) {
    for (auto& [name, keys] : families) {
      Family family;
      family.name = name;
      family.inputs = keys.size();
      for (size_t c = 0; c < configs.size(); c++) {
        size_t runs = 0, solvedRuns = 0;
        double par2 = 0;
        for (size_t k : keys) {
          const Run* run = runOf(comparison, configs, c, k);
          runs += run != nullptr;
          if (solved(run)) {
            solvedRuns++;
            par2 += run->time;
          } else {
            // A key without a run costs as much as an unsolved one: with a limit of 10, one key
            // solved in 3 and one missing give 23.
            par2 += 2 * settings.limit;
          }
        }
        family.runs.push_back(runs);
        family.solved.push_back(solvedRuns);
        family.par2.push_back(par2);
        family.hasPar2.push_back(solvedRuns == keys.size() || settings.limit > 0);
      }
      auto [fewest, most] = std::minmax_element(family.solved.begin(), family.solved.end());
      family.solvedDifference = *most - *fewest;
      result.families.push_back(std::move(family));
    }
  }

  // Every statistic is a task of its own; they run side by side.
  std::vector<size_t> all(comparison.keys.size());
  for (size_t k = 0; k < all.size(); k++) all[k] = k;
  // Tasks hold pointers into these vectors and familyKeys, so all must have their final size
  // before the first task is queued.
  result.comparisons.resize(others.size());
  for (Family& family : result.families) family.comparisons.resize(others.size());
  std::vector<std::vector<size_t>> familyKeys;
  for (auto& entry : families) familyKeys.push_back(std::move(entry.second));
  struct Task {
    PairStats* out;
    size_t config;
    const std::vector<size_t>* keys;
    uint64_t stream;
  };
  std::vector<Task> tasks;
  for (size_t i = 0; i < others.size(); i++) {
    tasks.push_back({&result.comparisons[i], others[i], &all, i});
    // The family sits from bit 20 up and the configuration below it: f = 0 with i = 1 draws stream
    // 1048577, apart from stream 1 of the overall comparison.
    for (size_t f = 0; f < result.families.size(); f++)
      tasks.push_back({&result.families[f].comparisons[i], others[i], &familyKeys[f], (f + 1) << 20 | i});
  }
  // The comparisons over all keys are few and large: each spreads its
  // resamples over the threads. The families are many and small: they
  // share the threads, one each.
  std::vector<Task> small;
  for (const Task& task : tasks) {
    if (task.keys != &all) {
      small.push_back(task);
      continue;
    }
    *task.out = comparePair(comparison, configs, settings, result.baseline, task.config, *task.keys, task.stream, 0);
  }
  // Each task writes only its own PairStats, so no lock is needed; one thread per bootstrap keeps
  // pools from nesting.
  inParallel(small.size(), 0, [&](size_t i) {
    const Task& task = small[i];
    *task.out = comparePair(comparison, configs, settings, result.baseline, task.config, *task.keys, task.stream, 1);
  });

  // Holm within each comparison, over the families that have a p-value.
  for (size_t i = 0; i < others.size(); i++) {
    // A family where neither side solved an input alone has a pSolved of 1, not -1, so it still
    // counts towards that correction.
    std::vector<double> p, pSolved;
    for (const Family& family : result.families) {
      p.push_back(family.comparisons[i].pRaw);
      pSolved.push_back(family.comparisons[i].pSolvedRaw);
    }
    p = holm(p);
    pSolved = holm(pSolved);
    for (size_t f = 0; f < result.families.size(); f++) {
      result.families[f].comparisons[i].p = p[f];
      result.families[f].comparisons[i].pSolved = pSolved[f];
    }
  }
  // The absolute logarithm ranks twice as fast and twice as slow alike.
  for (Family& family : result.families)
    for (const PairStats& stats : family.comparisons)
      if (stats.bothSolved > 0)
        family.speedDifference = std::max(family.speedDifference, std::fabs(std::log(stats.speedup)));
  return result;
}
