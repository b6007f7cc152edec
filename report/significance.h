// Is B really better than A? Every configuration is compared with the
// baseline (the first, or --baseline) on the inputs both solved: the
// speed-up as the geometric mean of the baseline's time over its own (times
// below kRatioFloor count as it), its 95% bootstrap interval and the
// Wilcoxon signed-rank test of the log ratios; and on the solved counts,
// the exact McNemar test of the inputs that only one of the two solved.
// Where the keys come from more than one folder, the same per family (the
// folders nearest the input), its p-values Holm-corrected within each
// comparison.
#pragma once

#include "report/report.h"
#include "report/score.h"

#include <string>
#include <string_view>
#include <vector>

struct PairStats {
  size_t baseline = 0, config = 0;  // configuration indexes
  size_t bothSolved = 0;
  double speedup = 0;  // meaningful when bothSolved > 0
  bool hasInterval = false;
  double low = 0, high = 0;
  double p = -1;  // -1: no pairs to test
  size_t solvedBaseline = 0, solvedConfig = 0;
  double pSolved = 1;
  // In a family, p and pSolved are Holm-corrected; these are before it.
  double pRaw = -1, pSolvedRaw = 1;
};

struct Family {
  std::string name;
  size_t inputs = 0;
  std::vector<size_t> runs, solved;  // per configuration
  std::vector<double> par2;
  std::vector<bool> hasPar2;
  std::vector<PairStats> comparisons;  // parallel to Significance::comparisons
  // For the page's order: the largest difference of solved counts between
  // two configurations, then the largest |log speed-up|.
  size_t solvedDifference = 0;
  double speedDifference = 0;
};

struct Significance {
  size_t baseline = 0;
  std::vector<PairStats> comparisons;  // one per configuration but the baseline
  std::vector<Family> families;        // empty when every key is in one family
};

// Significant at this level: the text marks the others with '~'.
inline constexpr double kLevel = 0.05;

Significance significance(const Comparison& comparison, const std::vector<Config>& configs,
                          const ReportSettings& settings);

// The family of a key: the `depth` folders nearest the input, joined by
// '/' ("fam1" for "runs/fam1/p.smt2" at depth 1); "." for a key without
// one.
std::string familyOf(std::string_view key, long depth);
