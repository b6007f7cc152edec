// The statistics of a comparison, as plain functions over numbers: the
// Wilcoxon signed-rank test of paired differences with its Hodges-Lehmann
// estimate and interval, the exact McNemar test, and Holm's correction.
// Nothing here knows a configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Calls work(i) for i from 0 to count - 1 on up to `threads` threads (0:
// the machine's), each taking the next i as it comes free.
void inParallel(size_t count, size_t threads, const std::function<void(size_t)>& work);

// ------------------------------------------------------------ signed rank ---
//
// Of n paired differences d (log ratios), the N = n (n + 1) / 2 Walsh
// averages W = (d_i + d_j) / 2, i <= j, carry the whole method:
//
// - the estimate (Hodges-Lehmann) is their median;
// - the test of a median of t counts C(t) = #{W > t} + #{W = t} / 2: with
//   mean ranks for tied magnitudes and zeros ranked first (Pratt), this is
//   the rank sum of the positive d - t plus half the zeros' ranks, so that
//   at t = 0 its p-value is the two-sided Wilcoxon signed-rank p-value with
//   Pratt's zeros, p = min(1, 2 P(T <= min(C, N - C)));
// - the interval at level 1 - a is every t that this test keeps at a: its
//   ends are Walsh averages, and an end whose own C is rejected is left out
//   (open). With many zeros an end is often exactly 0, open or closed; and
//   where one tied value holds so many averages that the test keeps no t at
//   all, the interval is that value, left out at both ends.
//
// So the interval holds 0 exactly when p >= a: the interval and the test
// are one. T, the statistic under the null hypothesis, is C with each
// non-zero difference's sign + or - with probability 1/2 and the zeros
// fixed, at the observed ranks: up to kExactUpTo differences its exact
// distribution, by counting the sign assignments; above, the normal
// distribution of its mean N / 2 and its variance over the non-zero ranks
// (the tie and zero corrections), without a continuity correction. The
// same distribution serves every t, as the ranks at t = 0 give it. Counts
// are 64-bit: 10^6 pairs have 5 * 10^11 Walsh averages, which are never
// stored; the one at a rank is selected by bisection over their values,
// counting those below a value in linear time, and materialising the few
// left near the end.
struct SignedRank {
  std::vector<double> sorted;  // the differences, ascending
  uint64_t walsh = 0;          // N
  uint64_t doubled = 0;        // 2 C(0)
  size_t zeros = 0;            // differences that are 0
  bool exact = false;          // p from the exact distribution
  std::vector<double> cdf;     // exact: P(2 T <= v), v = 0 .. 2 N
  double sd = 0;               // normal: the standard deviation of T
  double estimate = 0;         // Hodges-Lehmann, 0 without differences
  double p = -1;               // -1: no differences
};
inline constexpr size_t kExactUpTo = 50;

SignedRank signedRank(std::vector<double> d);

// min(1, 2 P(2 T <= v)): the p-value of a statistic whose doubled smaller
// tail count is v.
double signedRankP(const SignedRank& test, uint64_t v);

// The interval of every t where min(1, weight * p(t)) >= alpha (weight 1:
// the plain 1 - alpha interval; a Holm step's weight for a family), and
// whether each end is left out; false, with the bounds left alone, when it
// is unbounded (too few differences) or there are none.
struct Interval {
  double low = 0, high = 0;
  bool lowOpen = false, highOpen = false;
};
bool signedRankInterval(const SignedRank& test, double weight, double alpha, Interval& interval);

// The Walsh average of rank k (1-based) of the ascending differences, and
// the counts of those at most (below, when strict) `value`; the averages
// here are doubled (d_i + d_j), as the counting compares them.
double walshSum(const std::vector<double>& sorted, uint64_t k);
uint64_t walshSumsAtMost(const std::vector<double>& sorted, double value, bool strict = false);

// -------------------------------------------------------------- mcnemar ---

// The exact two-sided McNemar test: `b` and `c` are the pairs that only the
// one or only the other solved; the binomial test of b against b + c at 1/2.
double mcnemarP(size_t b, size_t c);

// ----------------------------------------------------------------- holm ---

// Holm's step-down correction of the p-values; a negative one (none) is
// left as it is and does not count.
std::vector<double> holm(const std::vector<double>& p);

// The weight of each p-value in Holm's procedure at `alpha`, so that its
// corrected p-value is below alpha exactly when min(1, weight * p) is: the
// step's m - j for those rejected, m - r (r rejected) for the others; 0
// for a negative one.
std::vector<double> holmWeights(const std::vector<double>& p, double alpha);

// Times below this count as it in ratios: the harness writes milliseconds,
// and a run of 0 s has no ratio.
inline constexpr double kRatioFloor = 0.01;

// The log ratio of two times, baseline over configuration, each at least
// kRatioFloor, on a grid of 2^-kRatioBits: two ratios that are equal as
// the tables write them (0.030 / 0.010 and 0.300 / 0.100) give the same
// value, and two that are each other's inverse give opposite ones, which
// their logarithms in floating point need not; the sums of two such values
// are exact. The grid is far below any difference a timer can show.
inline constexpr int kRatioBits = 32;
double logRatio(double baseline, double config);
