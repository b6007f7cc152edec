// Is B really better than A? Every configuration is compared with the
// baseline (the first, or --baseline) on the inputs both solved, by one
// method: the Wilcoxon signed-rank test of the log ratios of the baseline's
// time over its own (times below kRatioFloor count as it), its
// Hodges-Lehmann estimate as the speed-up and the interval that the test
// inverts, so that '~' (not significant) holds exactly when the interval
// holds 1 (stats.h). On the solved counts, the exact McNemar test of the
// inputs that only one of the two solved. Where the keys come from more
// than one folder, the same per family (the folders nearest the input),
// its p-values Holm-corrected within each comparison and its intervals
// widened to the level of its Holm step, which keeps the two in step.
//
// A difference inside the noise between batches is no difference: where
// the baseline or the configuration has repeats, the interval of their A/A
// comparison (repeats.h) sets a band around 1, the wider of the two;
// --noise P sets it by hand. With a band the verdict is one of three: the
// interval inside it (within noise), beyond it (a difference), or across
// its edge (not resolved: more repeats or inputs).
#pragma once

#include "report/report.h"
#include "report/score.h"

#include <string>
#include <string_view>
#include <vector>

// Significant at this level: the text marks the others with '~'.
inline constexpr double kLevel = 0.05;

// The verdict on the speed-up: none (no input both solved); without a
// band, a difference (the interval leaves out 1) or none shown (it holds
// 1); with a band, a difference, within noise, or not resolved.
enum class Verdict : unsigned char { None, Difference, NotSignificant, WithinNoise, NotResolved };

struct PairStats {
  size_t baseline = 0, config = 0;  // configuration indexes
  size_t bothSolved = 0;
  double speedup = 0;        // exp of the Hodges-Lehmann estimate; meaningful when bothSolved > 0
  double geometricMean = 0;  // exp of the mean log ratio, for reference
  bool hasInterval = false;  // false: unbounded, too few pairs
  double low = 0, high = 0;
  bool lowOpen = false, highOpen = false;  // the end itself is left out
  double level = 1 - kLevel;  // of the interval: a family's is its Holm step's
  double p = -1;              // -1: no pairs to test
  bool exact = false;         // p from the exact distribution
  bool significant = false;   // the interval leaves out 1; p (Holm-corrected in a family) < kLevel
  // The noise band [1 / band, band]; 0: none; infinite: repeats too few to
  // bound it. bandFrom says what set it ("z3's repeats", "--noise 5%").
  double band = 0;
  std::string bandFrom;
  Verdict verdict = Verdict::None;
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


Significance significance(const Comparison& comparison, const std::vector<Config>& configs,
                          const ReportSettings& settings);

// The family of a key: the `depth` folders nearest the input, joined by
// '/' ("fam1" for "runs/fam1/p.smt2" at depth 1); "." for a key without
// one.
std::string familyOf(std::string_view key, long depth);

// The keys of the comparison (indices into its keys) by family, in the
// order of the families' names.
std::vector<std::pair<std::string, std::vector<size_t>>> familyGroups(const Comparison& comparison, long depth);

// The word of a verdict in the JSON: "difference", "not_significant",
// "within_noise", "not_resolved"; empty for none.
const char* verdictName(Verdict verdict);
