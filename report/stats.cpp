/*
 * Turns plain numbers into intervals and p-values. The bootstrap seeds a generator per resample,
 * fills an array of means through the thread helper, sorts it and reads two quantiles. The tests
 * return two-sided p-values; the -1 that the Wilcoxon test gives for no data is what the Holm step
 * skips. No state outlives a call.
 */
#include "report/stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

uint64_t streamSeed(uint64_t stream, uint64_t index) {
  Generator mix(kSeed ^ (stream * 0xD1B54A32D192ED03ull));
  // Different indexes give different seeds within a stream, since the multiplier is odd and next()
  // maps states one to one. Which thread draws a resample therefore cannot matter.
  mix.state ^= index * 0x9E3779B97F4A7C15ull;
  return mix.next();
}

// ------------------------------------------------------------ bootstrap ---

void inParallel(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; i++) work(i);
    return;
  }
  // Each thread claims an index with one atomic increment, so none runs twice. The joins must
  // precede the return, because the threads refer to locals of this call.
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; t++)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < count;) work(i);
    });
  for (std::thread& thread : pool) thread.join();
}

bool bootstrapInterval(const std::vector<double>& values, long resamples, uint64_t stream, double& low, double& high,
                       size_t threadCount) {
  const size_t n = values.size();
  if (n == 0 || resamples <= 0) return false;
  const size_t count = static_cast<size_t>(resamples);
  std::vector<double> means(count);
  auto work = [&](size_t from, size_t to) {
    for (size_t b = from; b < to; b++) {
      Generator generator(streamSeed(stream, b));
      double sum = 0;
      for (size_t i = 0; i < n; i++) sum += values[generator.below(n)];
      means[b] = sum / static_cast<double>(n);
    }
  };
  // Threads only where the work pays for them.
  size_t threads = threadCount ? threadCount : std::max(1u, std::thread::hardware_concurrency());
  // One thread per 200000 draws, up to 16: 100 values and 10000 resamples allow at most 5.
  if (!threadCount) threads = std::min<size_t>({threads, 16, std::max<size_t>(1, n * count / 200000)});
  const size_t chunks = std::min(count, threads * 4);
  // The integer bounds leave no gap or overlap: 10 resamples in 4 chunks split at 2, 5 and 7.
  inParallel(chunks, threads, [&](size_t chunk) { work(count * chunk / chunks, count * (chunk + 1) / chunks); });
  std::sort(means.begin(), means.end());
  auto quantile = [&](double q) {
    // With 1000 resamples, q = 0.025 lands at 24.975, just short of means[25]. Clamping `above`
    // lets a single resample serve as both neighbours.
    double at = q * static_cast<double>(count - 1);
    size_t below = static_cast<size_t>(std::floor(at));
    size_t above = std::min(below + 1, count - 1);
    return means[below] + (means[above] - means[below]) * (at - static_cast<double>(below));
  };
  low = std::exp(quantile(0.025));
  high = std::exp(quantile(0.975));
  return true;
}

// ------------------------------------------------------------- wilcoxon ---

double wilcoxonP(const std::vector<double>& d, bool* exact) {
  const size_t n = d.size();
  if (exact) *exact = false;
  if (n == 0) return -1;
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::fabs(d[a]) < std::fabs(d[b]); });
  // Ranks doubled, so that mean ranks of ties stay whole numbers.
  std::vector<long> rank2(n);
  size_t zeros = 0;
  double tieTerm = 0;  // sum over groups of tied non-zero magnitudes of t (t^2 - 1)
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && std::fabs(d[order[j]]) == std::fabs(d[order[i]])) j++;
    const long t = static_cast<long>(j - i);
    // Magnitudes 1, 2, 2, 3 get doubled ranks 2, 5, 5, 8, where 5 is twice the mean of ranks 2 and
    // 3.
    for (size_t k = i; k < j; k++) rank2[order[k]] = static_cast<long>(2 * i + 1) + t;  // 2 * (i + 1 + (t - 1) / 2)
    if (d[order[i]] == 0)
      zeros += static_cast<size_t>(t);
    else if (t > 1)
      tieTerm += static_cast<double>(t) * (static_cast<double>(t) * static_cast<double>(t) - 1);
    i = j;
  }
  if (zeros == n) return 1;
  long plus2 = 0, minus2 = 0;
  std::vector<long> nonzero;
  for (size_t i = 0; i < n; i++) {
    if (d[i] > 0) plus2 += rank2[i];
    if (d[i] < 0) minus2 += rank2[i];
    if (d[i] != 0) nonzero.push_back(rank2[i]);
  }
  if (n <= kExactUpTo) {
    if (exact) *exact = true;
    // How many sign assignments give each positive rank sum (doubled).
    const long total = plus2 + minus2;
    std::vector<double> ways(static_cast<size_t>(total) + 1, 0);
    ways[0] = 1;
    long reach = 0;
    for (long r : nonzero) {
      // Runs downwards so that each rank is added at most once; upwards, a sum just reached would
      // take the same rank again.
      for (long s = reach; s >= 0; s--)
        if (ways[static_cast<size_t>(s)] != 0) ways[static_cast<size_t>(s + r)] += ways[static_cast<size_t>(s)];
      reach += r;
    }
    double all = std::ldexp(1.0, static_cast<int>(nonzero.size()));
    double atMost = 0, atLeast = 0;
    for (long s = 0; s <= total; s++) {
      if (s <= plus2) atMost += ways[static_cast<size_t>(s)];
      if (s >= plus2) atLeast += ways[static_cast<size_t>(s)];
    }
    // Both tails include the observed sum, so the doubled one can pass 1. For differences 1 and 2,
    // plus2 is 6, reached by 1 of 4 assignments, and p is 0.5.
    return std::min(1.0, 2 * std::min(atMost, atLeast) / all);
  }
  const double count = static_cast<double>(n), z0 = static_cast<double>(zeros);
  double mean = count * (count + 1) / 4 - z0 * (z0 + 1) / 4;
  double variance = count * (count + 1) * (2 * count + 1) - z0 * (z0 + 1) * (2 * z0 + 1) - tieTerm / 2;
  double se = std::sqrt(variance / 24);
  // Halved to undo the doubled ranks. Both sums lie equally far from the mean, so taking the
  // smaller affects only the sign of z, which fabs drops.
  double statistic = static_cast<double>(std::min(plus2, minus2)) / 2;
  double z = (statistic - mean) / se;
  return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

// -------------------------------------------------------------- mcnemar ---

double mcnemarP(size_t b, size_t c) {
  const size_t n = b + c, k = std::min(b, c);
  if (n == 0 || b == c) return 1;
  // Logarithms keep the factorials from overflowing. For b = 1 and c = 5 the tail is (6 + 1) / 64,
  // and p is 0.21875.
  const double logAll = std::lgamma(static_cast<double>(n) + 1) - static_cast<double>(n) * std::log(2.0);
  double tail = 0;
  // From the observed count down: the terms fall off fast.
  for (size_t i = k + 1; i-- > 0;) {
    const double x = static_cast<double>(i);
    double term = std::exp(logAll - std::lgamma(x + 1) - std::lgamma(static_cast<double>(n) - x + 1));
    tail += term;
    if (term < tail * 1e-17) break;
  }
  return std::min(1.0, 2 * tail);
}

// ----------------------------------------------------------------- holm ---

std::vector<double> holm(const std::vector<double>& p) {
  std::vector<size_t> order;
  for (size_t i = 0; i < p.size(); i++)
    if (p[i] >= 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> adjusted = p;
  const size_t m = order.size();
  double running = 0;
  for (size_t i = 0; i < m; i++) {
    // The running maximum keeps the order of the p-values: 0.01, 0.03 and 0.04 become 0.03, 0.06
    // and 0.06, where the last alone would be 0.04.
    running = std::max(running, std::min(1.0, static_cast<double>(m - i) * p[order[i]]));
    adjusted[order[i]] = running;
  }
  return adjusted;
}
