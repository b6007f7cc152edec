#include "report/stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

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

// ---------------------------------------------------------- signed rank ---

uint64_t walshSumsAtMost(const std::vector<double>& sorted, double value, bool strict) {
  // Row i holds d_i + d_j for j >= i, ascending; the last j that is in
  // falls as i grows, so one pass finds them all. A rounded sum is monotone
  // in each term, so the order holds in floating point too.
  const size_t n = sorted.size();
  uint64_t count = 0;
  size_t j = n;  // one past the last j of row i whose sum is in
  for (size_t i = 0; i < n; i++) {
    while (j > i && (strict ? !(sorted[i] + sorted[j - 1] < value) : !(sorted[i] + sorted[j - 1] <= value))) j--;
    if (j <= i) break;
    count += j - i;
  }
  return count;
}

// The smallest sum d_i + d_j (i <= j) above `value`; `value` is below the
// largest. The first j of row i whose sum is above falls as i grows.
static double smallestSumAbove(const std::vector<double>& sorted, double value) {
  const size_t n = sorted.size();
  double best = sorted[n - 1] + sorted[n - 1];
  size_t j = n;  // the first j of row i whose sum is above, or n
  for (size_t i = 0; i < n; i++) {
    while (j > i && sorted[i] + sorted[j - 1] > value) j--;
    const size_t first = std::max(j, i);
    if (first < n) best = std::min(best, sorted[i] + sorted[first]);
    if (j <= i) break;  // the later rows start higher still
  }
  return best;
}

// walshSum of k and, with `next`, of k + 1 (k < N) from the same steps.
static double walshSumAndNext(const std::vector<double>& sorted, uint64_t k, double* next) {
  const size_t n = sorted.size();
  const uint64_t total = static_cast<uint64_t>(n) * (n + 1) / 2;
  // The k-th sum lies in (low, high]: low has fewer than k sums at most it,
  // high at least k.
  double low = sorted[0] + sorted[0], high = sorted[n - 1] + sorted[n - 1];
  uint64_t belowLow = walshSumsAtMost(sorted, low), upToHigh = total;
  if (belowLow >= k) {
    if (next) *next = belowLow > k ? low : smallestSumAbove(sorted, low);
    return low;
  }
  // Stopping at as many sums as there are values keeps the gathering below
  // to the memory of the values themselves, and spares the last passes,
  // where the steps close in slowest; on a small sample (a family's) a few
  // passes over its values cost less than gathering and selecting among
  // every sum.
  const uint64_t few = std::max<uint64_t>(n, 256);
  // Each step costs a pass over the n values. Where the sums spread
  // smoothly, the value that the counts at the two ends point to (a linear
  // interpolation) is close to the one of the count aimed at: each step
  // aims a little short of the k-th sum on the side of the end that is
  // farther from it in count, so that a few steps bring both ends close
  // and leave at most `few` sums between. Every other step after the
  // first few halves the range instead, so that sums bunched at one end
  // cannot slow it below bisection; the steps change only the way to the
  // same k-th sum.
  const uint64_t margin = few / 4;
  for (int step = 0; upToHigh - belowLow > few; step++) {
    double middle = low + (high - low) / 2;
    if (step < 6 || step % 2 == 0) {
      const uint64_t target = k - belowLow > upToHigh - k ? std::max(belowLow + 1, k - std::min(k, margin))
                                                           : std::min(upToHigh, k + margin);
      const double share = static_cast<double>(target - belowLow) / static_cast<double>(upToHigh - belowLow);
      const double guess = low + (high - low) * share;
      if (guess > low && guess < high) middle = guess;
    }
    if (!(middle > low && middle < high)) {  // adjacent: every sum between is high
      if (next) *next = upToHigh > k ? high : smallestSumAbove(sorted, high);
      return high;
    }
    uint64_t count = walshSumsAtMost(sorted, middle);
    if (count >= k) {
      high = middle;
      upToHigh = count;
    } else {
      low = middle;
      belowLow = count;
    }
  }
  // The few sums in (low, high], row by row.
  std::vector<double> left;
  left.reserve(upToHigh - belowLow);
  size_t upper = n, lower = n;
  for (size_t i = 0; i < n; i++) {
    while (upper > i && !(sorted[i] + sorted[upper - 1] <= high)) upper--;
    while (lower > i && !(sorted[i] + sorted[lower - 1] <= low)) lower--;
    if (upper <= i) break;
    for (size_t j = std::max(lower, i); j < upper; j++) left.push_back(sorted[i] + sorted[j]);
  }
  const size_t at = static_cast<size_t>(k - belowLow - 1);
  std::nth_element(left.begin(), left.begin() + static_cast<long>(at), left.end());
  if (next) *next = at + 1 < left.size() ? *std::min_element(left.begin() + static_cast<long>(at) + 1, left.end())
                                         : smallestSumAbove(sorted, high);
  return left[at];
}

double walshSum(const std::vector<double>& sorted, uint64_t k) { return walshSumAndNext(sorted, k, nullptr); }

// walshSum of the ranks a and b; on large samples side by side, each a
// pass over the values per step.
static void walshSums(const std::vector<double>& sorted, uint64_t a, uint64_t b, double& first, double& second) {
  if (sorted.size() < 100000) {
    first = walshSum(sorted, a);
    second = walshSum(sorted, b);
    return;
  }
  std::thread other([&] { second = walshSum(sorted, b); });
  first = walshSum(sorted, a);
  other.join();
}

SignedRank signedRank(std::vector<double> d) {
  SignedRank test;
  const size_t n = d.size();
  if (n == 0) return test;
  std::sort(d.begin(), d.end());
  test.sorted = std::move(d);
  const std::vector<double>& x = test.sorted;
  test.walsh = static_cast<uint64_t>(n) * (n + 1) / 2;
  test.doubled = 2 * test.walsh - walshSumsAtMost(x, 0) - walshSumsAtMost(x, 0, true);

  // The ranks of the magnitudes, doubled so that mean ranks stay whole.
  // Sorted by merging: the negative values' magnitudes fall, the others'
  // rise.
  std::vector<double> magnitude(n);
  const size_t negative = static_cast<size_t>(std::lower_bound(x.begin(), x.end(), 0.0) - x.begin());
  std::merge(std::make_reverse_iterator(x.begin() + static_cast<long>(negative)), x.rend(),
             x.begin() + static_cast<long>(negative), x.end(), magnitude.begin(),
             [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  for (double& m : magnitude) m = std::fabs(m);
  // Of the non-zero differences, kept for the exact distribution; else
  // only the sum of their squares is needed, added up in the same order.
  std::vector<uint64_t> ranks2;
  double squares = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && magnitude[j] == magnitude[i]) j++;
    const uint64_t rank2 = static_cast<uint64_t>(i + j + 1);  // 2 * (i + 1 + (j - i - 1) / 2)
    if (magnitude[i] == 0)
      test.zeros = j - i;
    else if (n <= kExactUpTo)
      ranks2.insert(ranks2.end(), j - i, rank2);
    else
      for (size_t k = i; k < j; k++) squares += static_cast<double>(rank2) * static_cast<double>(rank2);
    i = j;
  }
  std::vector<double>().swap(magnitude);
  // The zeros' part of T, doubled: their ranks 1 .. z, counted half.
  const uint64_t z = test.zeros, zeros2 = z * (z + 1) / 2;
  if (n <= kExactUpTo) {
    test.exact = true;
    // How many sign assignments give each doubled rank sum.
    std::vector<double> ways(static_cast<size_t>(2 * test.walsh) + 1, 0);
    ways[zeros2] = 1;
    uint64_t reach = zeros2;
    for (uint64_t r : ranks2) {
      for (uint64_t s = reach + 1; s-- > zeros2;)
        if (ways[s] != 0) ways[s + r] += ways[s];
      reach += r;
    }
    const double all = std::ldexp(1.0, static_cast<int>(ranks2.size()));
    test.cdf.resize(ways.size());
    double running = 0;
    for (size_t v = 0; v < ways.size(); v++) test.cdf[v] = (running += ways[v]) / all;
  } else {
    // T's variance: a quarter of each non-zero rank's square, which is a
    // quarter of its doubled rank's.
    test.sd = std::sqrt(squares) / 4;
  }
  test.p = signedRankP(test, std::min(test.doubled, 2 * test.walsh - test.doubled));
  const uint64_t middle = test.walsh / 2 + 1;
  if (test.walsh % 2 == 1) {
    test.estimate = walshSum(x, middle) / 2;
  } else {
    double above = 0;
    const double below = walshSumAndNext(x, middle - 1, &above);
    test.estimate = (below + above) / 4;
  }
  return test;
}

double signedRankP(const SignedRank& test, uint64_t v) {
  double below;  // P(2 T <= v)
  if (test.exact) {
    below = test.cdf[std::min<uint64_t>(v, test.cdf.size() - 1)];
  } else {
    const double mean = static_cast<double>(test.walsh), doubled = static_cast<double>(v);
    below = test.sd > 0 ? std::erfc((mean - doubled) / (2 * test.sd * std::sqrt(2.0))) / 2 : (doubled >= mean ? 1 : 0);
  }
  return std::min(1.0, 2 * below);
}

bool signedRankInterval(const SignedRank& test, double weight, double alpha, Interval& interval) {
  if (test.sorted.empty()) return false;
  const std::vector<double>& x = test.sorted;
  const uint64_t all = 2 * test.walsh;
  auto rejects = [&](uint64_t v) { return std::min(1.0, weight * signedRankP(test, v)) < alpha; };
  // h: the largest doubled tail count that the test rejects; p grows with
  // it. t is kept when h < 2 C(t) < 2 N - h.
  if (!rejects(0)) return false;
  uint64_t h = 0, out = all;  // rejects(h), !rejects(out)
  while (out - h > 1) {
    uint64_t middle = h + (out - h) / 2;
    (rejects(middle) ? h : out) = middle;
  }
  // 2 C(t) = 2 N - #{W <= t} - #{W < t}, falling with t: between Walsh
  // averages t is kept from the r-th to the (N + 1 - r)-th; at each of
  // those two, it is as its own C says.
  const uint64_t r = h / 2 + 1;
  double low = 0, high = 0;
  walshSums(x, r, test.walsh + 1 - r, low, high);
  // When one tied value holds every count the test keeps, the interval is
  // that value, left out if its own count is rejected.
  auto keeps = [&](double t) {
    const uint64_t doubled = all - walshSumsAtMost(x, t) - walshSumsAtMost(x, t, true);
    return h < doubled && doubled < all - h;
  };
  interval.low = low / 2;
  interval.high = high / 2;
  interval.lowOpen = !keeps(low);
  interval.highOpen = low == high ? interval.lowOpen : !keeps(high);
  return true;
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

std::vector<double> holmWeights(const std::vector<double>& p, double alpha) {
  const std::vector<double> adjusted = holm(p);
  std::vector<size_t> order;
  for (size_t i = 0; i < p.size(); i++)
    if (p[i] >= 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> weights(p.size(), 0);
  const size_t m = order.size();
  size_t rejected = 0;
  while (rejected < m && adjusted[order[rejected]] < alpha) {
    weights[order[rejected]] = static_cast<double>(m - rejected);
    rejected++;
  }
  for (size_t i = rejected; i < m; i++) weights[order[i]] = static_cast<double>(m - rejected);
  return weights;
}

double logRatio(double baseline, double config) {
  double d = std::log(std::max(baseline, kRatioFloor)) - std::log(std::max(config, kRatioFloor));
  return std::round(std::ldexp(d, kRatioBits)) / std::ldexp(1.0, kRatioBits);
}
