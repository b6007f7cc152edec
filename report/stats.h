// The statistics of a comparison, as plain functions over numbers: the
// generator of the bootstrap, the percentile interval of a geometric mean,
// the Wilcoxon signed-rank and the exact McNemar test, and Holm's
// correction. Nothing here knows a configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The project's own generator (SplitMix64), so that the same tables give
// the same intervals on every machine and with any number of threads: each
// resample draws from a stream of its own.
struct Generator {
  uint64_t state;
  explicit Generator(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n): the high half of a 64 x 64-bit product.
  size_t below(size_t n) { return static_cast<size_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
};

// The seed of every resample of the report, and the stream of resample
// `index` of the statistic `stream`.
inline constexpr uint64_t kSeed = 0x76656d6c6f78ull;  // "vemlox"
uint64_t streamSeed(uint64_t stream, uint64_t index);

// The percentile bootstrap interval (2.5% and 97.5%, linear between the
// order statistics) of exp(mean(values)) over `resamples` resamples with
// replacement. Threads share the resamples; the result does not depend on
// how many (`threads`, 0: as many as pay). False when there are no values
// or no resamples.
bool bootstrapInterval(const std::vector<double>& values, long resamples, uint64_t stream, double& low, double& high,
                       size_t threads = 0);

// Calls work(i) for i from 0 to count - 1 on up to `threads` threads (0:
// the machine's), each taking the next i as it comes free.
void inParallel(size_t count, size_t threads, const std::function<void(size_t)>& work);

// The two-sided Wilcoxon signed-rank test of the differences `d` against a
// median of 0. Zeros are ranked with the others and then left out (Pratt);
// tied magnitudes get their mean rank. Up to 25 differences the p-value is
// exact: the distribution of the positive rank sum over every assignment of
// signs; above, the normal approximation, without a continuity correction,
// its variance corrected for ties and zeros. Returns -1 for no differences,
// 1 when every one is zero.
double wilcoxonP(const std::vector<double>& d, bool* exact = nullptr);
inline constexpr size_t kExactUpTo = 25;

// The exact two-sided McNemar test: `b` and `c` are the pairs that only the
// one or only the other solved; the binomial test of b against b + c at 1/2.
double mcnemarP(size_t b, size_t c);

// Holm's step-down correction of the p-values; a negative one (none) is
// left as it is and does not count.
std::vector<double> holm(const std::vector<double>& p);

// Times below this count as it in ratios: the harness writes milliseconds,
// and a run of 0 s has no ratio.
inline constexpr double kRatioFloor = 0.01;
