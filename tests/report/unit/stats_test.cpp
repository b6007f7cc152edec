// The statistics of the comparisons: the p-values against SciPy's, an
// implementation of their own (Debian's python3-scipy), to 1e-9, and the
// estimate and the interval against a Python program of the tests' own;
// that the interval and the test agree; Holm's correction.
#include "report/load.h"
#include "report/significance.h"
#include "report/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The first python3 that has SciPy: Debian's, or the one on PATH.
std::string pythonWithScipy() {
  // Exit status 0 of the import decides, so an interpreter that is there but lacks SciPy is passed
  // over and the next one is tried. The name returned is later put in front of the script's path
  // in runPython's shell command.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string command = std::string(python) + " -c 'import scipy.stats' 2>/dev/null";
    if (system(command.c_str()) == 0) return python;
  }
  // Empty stands for "neither can import SciPy"; REQUIRE_SCIPY tests for exactly that.
  return "";
}

// This has to be a macro: FAIL() and GTEST_SKIP() return from the function they are expanded in,
// which must be the test body. With CI set in the environment a missing SciPy fails the test, so
// the comparison cannot drop out of a CI run unnoticed.
#define REQUIRE_SCIPY(python)                                                                       \
  do {                                                                                              \
    if (python.empty()) {                                                                           \
      if (getenv("CI")) FAIL() << "SciPy is not installed (python3-scipy)";                         \
      GTEST_SKIP() << "SciPy is not installed (python3-scipy)";                                     \
    }                                                                                               \
  } while (0)

// Runs the program with the input file as sys.argv[1]; its standard output.
std::string runPython(const std::string& python, const std::string& program, const std::string& input) {
  // mkstemp writes the final name over the X's, so both templates are writable arrays and hold the
  // real paths afterwards.
  char inputName[] = "/tmp/stats-test-in-XXXXXX", programName[] = "/tmp/stats-test-py-XXXXXX";
  int in = mkstemp(inputName), code = mkstemp(programName);
  // The temporary stream is flushed and closed at the end of its statement, so both files are
  // complete before popen starts the interpreter.
  std::ofstream(inputName) << input;
  std::ofstream(programName) << program;
  close(in);
  close(code);
  std::string out;
  FILE* pipe = popen((python + " " + programName + " " + inputName).c_str(), "r");
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose waits for the interpreter and gives its wait status. A script that raised an exception
  // fails here; its traceback goes to the test's own stderr, since popen only captures stdout.
  EXPECT_EQ(pclose(pipe), 0) << out;
  unlink(inputName);
  unlink(programName);
  return out;
}

// Reading stops at the first word that is not a number, so unexpected output shows up as a short
// vector. The callers therefore compare sizes before they index.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double value; in >> value;) out.push_back(value);
  return out;
}

// The tests' own generator (SplitMix64), so that the fixtures are the same
// on every machine.
struct Generator {
  uint64_t state;
  explicit Generator(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return static_cast<size_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
};

// Differences with ties and zeros as the report makes them: log ratios of
// times in milliseconds, the floor of 0.01 s applied.
std::vector<double> logRatios(Generator& generator, size_t n, double shift, bool coarse) {
  std::vector<double> d;
  for (size_t i = 0; i < n; i++) {
    double scale = coarse ? 100 : 1000;  // coarse: few distinct times, many ties
    double a = static_cast<double>(generator.below(coarse ? 6 : 5000)) / scale;
    double b = a * std::exp(shift + (static_cast<double>(generator.below(1000)) / 1000 - 0.5));
    b = std::round(b * scale) / scale;
    d.push_back(logRatio(a, b));
  }
  return d;
}

// Whether the interval holds t, its ends as it says.
bool holds(const Interval& interval, double t) {
  return (interval.low < t || (interval.low == t && !interval.lowOpen)) &&
         (t < interval.high || (interval.high == t && !interval.highOpen));
}

// The p-value against SciPy's, and the estimate and the interval against
// a Python program of their own: the Walsh averages all written out, the
// null distribution by its own count of sign assignments (or the normal),
// and the test at every Walsh average and between each two, the interval
// being what it keeps.
TEST(Statistics, SignedRankAgreesWithScipy) {
  const std::string python = pythonWithScipy();
  REQUIRE_SCIPY(python);
  Generator generator(7);
  // Per case: exact without ties or zeros (SciPy's exact distribution),
  // exact with them (SciPy's permutation test over every sign), the normal
  // approximation with Pratt's zeros and the tie correction, and exact
  // with ties beyond what a permutation test can list (no SciPy p-value).
  std::string input;
  std::vector<SignedRank> ours;
  std::vector<Interval> intervals;
  std::vector<bool> bounded;
  std::vector<std::string> kinds;
  auto add = [&](const std::vector<double>& d, const char* kind) {
    ours.push_back(signedRank(d));
    EXPECT_EQ(ours.back().exact, d.size() <= kExactUpTo) << kind << " of " << d.size();
    Interval interval;
    bounded.push_back(signedRankInterval(ours.back(), 1, 0.05, interval));
    intervals.push_back(interval);
    kinds.push_back(kind);
    char line[64];
    input += kind;
    for (double value : d) {
      snprintf(line, sizeof line, " %.17g", value);
      input += line;
    }
    input += "\n";
  };
  for (size_t n : {1, 2, 5, 6, 9, 16, 25, 50}) {
    std::vector<double> d;
    for (size_t i = 0; i < n; i++) d.push_back((static_cast<double>(i) + 1.5) * (generator.below(3) == 0 ? -1 : 1));
    add(d, "exact");
  }
  for (size_t n : {3, 8, 12, 14}) add(logRatios(generator, n, 0.2, true), "ties");
  add({0, 0, 0.5, -0.5, 0.5, 1, 1, -2}, "ties");
  add({0, 0, 0, 0.25, 0.25, 0.5, 0.75, -0.25, 1, 1.25, 1.5}, "ties");
  for (size_t n : {30, 50}) add(logRatios(generator, n, 0.3, true), "dp");
  for (size_t n : {51, 100, 1000, 2000}) {
    add(logRatios(generator, n, 0.0, true), "approx");
    add(logRatios(generator, n, 0.1, false), "approx");
    add(logRatios(generator, n, 0.05, true), "approx");
  }
  const std::string program =
      "import sys, numpy as np\n"
      "from scipy import stats\n"
      "EXACT = " + std::to_string(kExactUpTo) + "\n"
      "def rplus(d, axis=-1):\n"
      "    d = np.atleast_2d(d)\n"
      "    r = stats.rankdata(np.abs(d), axis=-1)\n"
      "    return np.sum((d > 0) * r, axis=-1)\n"
      "def tail(d):\n"
      "    # P(2T <= v) for the doubled rank sum T of the non-zero signs, zeros counted half\n"
      "    n = len(d); r2 = (2 * stats.rankdata(np.abs(d))).astype(int); z = int(np.sum(d == 0))\n"
      "    if n <= EXACT:\n"
      "        ways = np.zeros(n * (n + 1) + 1); ways[z * (z + 1) // 2] = 1\n"
      "        for r in r2[d != 0]:\n"
      "            ways = ways + np.concatenate([np.zeros(r), ways[:len(ways) - r]])\n"
      "        cdf = np.cumsum(ways) / ways.sum()\n"
      "        return lambda v: cdf[np.minimum(v, len(cdf) - 1).astype(int)]\n"
      "    sd = np.sqrt(np.sum(r2[d != 0].astype(float) ** 2)) / 4\n"
      "    N = n * (n + 1) / 2\n"
      "    return lambda v: stats.norm.cdf((v / 2 - N / 2) / sd) if sd > 0 else (v / 2 >= N / 2).astype(float)\n"
      "for line in open(sys.argv[1]):\n"
      "    kind, *values = line.split()\n"
      "    d = np.array([float(v) for v in values])\n"
      "    n = len(d); N = n * (n + 1) // 2\n"
      "    i, j = np.triu_indices(n)\n"
      "    s = np.sort(d[i] + d[j])\n"
      "    F = tail(d)\n"
      "    def p(t):  # the test of medians t / 2 of the differences\n"
      "        t = np.atleast_1d(t)\n"
      "        D = 2 * N - np.searchsorted(s, t, 'right') - np.searchsorted(s, t, 'left')\n"
      "        return np.minimum(1.0, 2 * F(np.minimum(D, 2 * N - D)))\n"
      "    ours = p(0.0)[0]\n"
      "    if kind == 'exact':\n"
      "        theirs = stats.wilcoxon(d, method='exact').pvalue\n"
      "    elif kind == 'ties':\n"
      "        theirs = stats.permutation_test((d,), rplus, permutation_type='samples', n_resamples=np.inf,\n"
      "                                        vectorized=True, alternative='two-sided').pvalue\n"
      "    elif kind == 'approx':\n"
      "        theirs = stats.wilcoxon(d, zero_method='pratt', correction=False, method='approx').pvalue\n"
      "    else:\n"
      "        theirs = ours\n"
      "    u = np.unique(s)\n"
      "    at = p(u) >= 0.05\n"
      "    between = p((u[:-1] + u[1:]) / 2) >= 0.05\n"
      "    if p(u[0] - 1)[0] >= 0.05:\n"
      "        interval = 'unbounded'\n"
      "    elif not at.any() and not between.any():\n"
      "        # One tied value holds so many averages that the test keeps none:\n"
      "        # the interval is that value, left out.\n"
      "        v = s[np.searchsorted(np.cumsum(np.ones(N)), N / 2)] / 2\n"
      "        interval = '%.17g 1 %.17g 1' % (v, v)\n"
      "    else:\n"
      "        lo = min([k for k in range(len(u)) if at[k] or (k < len(between) and between[k])])\n"
      "        hi = max([k for k in range(len(u)) if at[k] or (k > 0 and between[k - 1])])\n"
      "        interval = '%.17g %d %.17g %d' % (u[lo] / 2, not at[lo], u[hi] / 2, not at[hi])\n"
    "    print('%.17g %.17g %.17g %s' % (theirs, ours, np.median(s) / 2, interval))\n";
  std::vector<std::string> theirs;
  std::istringstream out(runPython(python, program, input));
  for (std::string line; std::getline(out, line);) theirs.push_back(line);
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); i++) {
    const std::string what = "case " + std::to_string(i) + " (" + kinds[i] + ")";
    std::istringstream line(theirs[i]);
    double scipyP, pythonP, estimate;
    std::string low;
    line >> scipyP >> pythonP >> estimate >> low;
    EXPECT_NEAR(ours[i].p, scipyP, 1e-9) << what;
    EXPECT_NEAR(ours[i].p, pythonP, 1e-9) << what;
    EXPECT_EQ(ours[i].estimate, estimate) << what;
    if (low == "unbounded") {
      EXPECT_FALSE(bounded[i]) << what;
      continue;
    }
    ASSERT_TRUE(bounded[i]) << what << ": " << theirs[i];
    int lowOpen, highOpen;
    double high;
    line >> lowOpen >> high >> highOpen;
    EXPECT_EQ(intervals[i].low, std::stod(low)) << what;
    EXPECT_EQ(intervals[i].high, high) << what;
    EXPECT_EQ(intervals[i].lowOpen, lowOpen == 1) << what;
    EXPECT_EQ(intervals[i].highOpen, highOpen == 1) << what;
  }
}

// The interval holds 0 exactly when the test keeps 0, at any Holm weight,
// on data full of zeros and ties: times under the floor, three decimals.
TEST(Statistics, IntervalHoldsZeroExactlyWhenPIsAtLeastTheLevel) {
  Generator generator(3);
  size_t kept = 0, rejected = 0, open = 0;
  for (size_t n = 1; n <= 400; n += (n < 60 ? 1 : 17)) {
    for (int variant = 0; variant < 4; variant++) {
      const double shift = 0.04 * variant;
      std::vector<double> d = logRatios(generator, n, shift, variant % 2 == 0);
      SignedRank test = signedRank(d);
      for (double weight : {1.0, 2.0, 3.0, 7.0}) {
        Interval interval;
        bool bounded = signedRankInterval(test, weight, 0.05, interval);
        bool keeps = std::min(1.0, weight * test.p) >= 0.05;
        EXPECT_EQ(!bounded || holds(interval, 0), keeps) << n << " " << variant << " " << weight << " p " << test.p;
        if (bounded) {
          EXPECT_TRUE(interval.low <= test.estimate && test.estimate <= interval.high) << n;
        }
        (keeps ? kept : rejected)++;
        open += bounded && ((interval.low == 0 && interval.lowOpen) || (interval.high == 0 && interval.highOpen));
      }
    }
  }
  EXPECT_GT(kept, 50u);
  EXPECT_GT(rejected, 50u);
  EXPECT_GT(open, 5u) << "ends left out at exactly 0 are common with zeros";
}

// The Walsh average at a rank against all of them written out, on data
// with and without ties; and 10^6 pairs, whose 5 * 10^11 averages no
// memory holds.
TEST(Statistics, WalshAverageAtARank) {
  Generator generator(11);
  for (bool coarse : {true, false}) {
    std::vector<double> d = logRatios(generator, 3000, 0.1, coarse);
    std::sort(d.begin(), d.end());
    std::vector<double> sums;
    for (size_t i = 0; i < d.size(); i++)
      for (size_t j = i; j < d.size(); j++) sums.push_back(d[i] + d[j]);
    std::sort(sums.begin(), sums.end());
    const uint64_t total = sums.size();
    for (uint64_t k : {uint64_t{1}, uint64_t{2}, total / 40, total / 2, total / 2 + 1, total - total / 40, total})
      EXPECT_EQ(walshSum(d, k), sums[k - 1]) << coarse << " rank " << k;
    EXPECT_EQ(walshSumsAtMost(d, sums[total / 3]), static_cast<uint64_t>(std::upper_bound(sums.begin(), sums.end(),
                                                                                          sums[total / 3]) - sums.begin()));
  }
  std::vector<double> d;
  for (size_t i = 0; i < 1000000; i++)
    d.push_back(std::round(std::ldexp(0.2 + (static_cast<double>(generator.below(2001)) / 1000 - 1), 20)) /
                std::ldexp(1, 20));
  SignedRank test = signedRank(d);
  EXPECT_EQ(test.walsh, 500000500000ull);
  EXPECT_FALSE(test.exact);
  EXPECT_NEAR(test.estimate, 0.2, 0.005);
  Interval interval;
  ASSERT_TRUE(signedRankInterval(test, 1, 0.05, interval));
  EXPECT_LT(interval.low, test.estimate);
  EXPECT_GT(interval.high, test.estimate);
  EXPECT_GT(interval.low, 0.19);
  EXPECT_LT(interval.high, 0.21);
  EXPECT_LT(test.p, 1e-10);
}

TEST(Statistics, McNemarAgreesWithScipy) {
  const std::string python = pythonWithScipy();
  REQUIRE_SCIPY(python);
  // From no discordant pair at all to tens of thousands, with {0, 1} and {1, 0} to show that the
  // order does not matter. For {0, 9} the two-sided value is 2 / 2^9 = 0.00390625.
  const std::pair<size_t, size_t> cases[] = {{0, 0}, {0, 1}, {1, 0}, {3, 3}, {0, 9}, {2, 11}, {9, 30},
                                             {40, 60}, {208, 187}, {1000, 1100}, {50000, 50600}};
  std::string input;
  for (const auto& [b, c] : cases) input += std::to_string(b) + " " + std::to_string(c) + "\n";
  std::vector<double> theirs = numbers(runPython(python,
                                                 "import sys\n"
                                                 "from scipy import stats\n"
                                                 "for line in open(sys.argv[1]):\n"
                                                 "    b, c = map(int, line.split())\n"
                                                 "    print('%.17g' % (1.0 if b + c == 0 else\n"
                                                 "                     stats.binomtest(min(b, c), b + c, 0.5).pvalue))\n",
                                                 input));
  ASSERT_EQ(theirs.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_NEAR(mcnemarP(cases[i].first, cases[i].second), theirs[i], 1e-9) << cases[i].first << " " << cases[i].second;
}

TEST(Statistics, SignedRankEdges) {
  Interval interval;
  EXPECT_EQ(signedRank({}).p, -1) << "no pairs: no test";
  EXPECT_FALSE(signedRankInterval(signedRank({}), 1, 0.05, interval));
  // Every difference zero: p 1, the interval the one point 0.
  SignedRank zeros = signedRank({0, 0, 0});
  EXPECT_EQ(zeros.p, 1);
  ASSERT_TRUE(signedRankInterval(zeros, 1, 0.05, interval));
  EXPECT_EQ(interval.low, 0);
  EXPECT_EQ(interval.high, 0);
  EXPECT_FALSE(interval.lowOpen || interval.highOpen);
  // Five positive differences: the smallest exact p-value, 2 / 2^5, is
  // above 0.05, so no interval. Six: 2 / 2^6, and the interval runs
  // between the smallest and the largest difference, which it leaves out:
  // at either, the others all lie on one side.
  EXPECT_DOUBLE_EQ(signedRank({1, 2, 3, 4, 5}).p, 2.0 / 32);
  EXPECT_FALSE(signedRankInterval(signedRank({1, 2, 3, 4, 5}), 1, 0.05, interval));
  SignedRank six = signedRank({6, 2, 3, 4, 5, 1});
  EXPECT_DOUBLE_EQ(six.p, 2.0 / 64);
  EXPECT_EQ(six.estimate, 3.5);
  ASSERT_TRUE(signedRankInterval(six, 1, 0.05, interval));
  EXPECT_EQ(interval.low, 1);
  EXPECT_EQ(interval.high, 6);
  EXPECT_TRUE(interval.lowOpen && interval.highOpen);
  // A constant ratio: the interval is that ratio alone.
  SignedRank constant = signedRank(std::vector<double>(50, logRatio(2, 1)));
  ASSERT_TRUE(signedRankInterval(constant, 1, 0.05, interval));
  EXPECT_EQ(interval.low, logRatio(2, 1));
  EXPECT_EQ(interval.high, logRatio(2, 1));
  // Noise alone around 1: the interval holds it, and the same values give
  // the same interval however often they are read.
  std::vector<double> noise;
  Generator draw(3);
  for (int i = 0; i < 20000; i++) noise.push_back(static_cast<double>(draw.below(1000)) / 1000 - 0.5);
  Interval first, second;
  ASSERT_TRUE(signedRankInterval(signedRank(noise), 1, 0.05, first));
  ASSERT_TRUE(signedRankInterval(signedRank(noise), 1, 0.05, second));
  EXPECT_TRUE(holds(first, 0));
  EXPECT_EQ(first.low, second.low);
  EXPECT_EQ(first.high, second.high);
  // Ratios equal as the tables write them are one value; inverse ones are
  // opposite, so their Walsh average is exactly 0.
  EXPECT_EQ(logRatio(0.030, 0.010), logRatio(0.300, 0.100));
  EXPECT_EQ(logRatio(0.005, 0.020), -logRatio(2.0, 1.0));
  EXPECT_EQ(logRatio(0.004, 0.009), 0) << "both under the floor";
}

TEST(Statistics, Holm) {
  // Sorted 0.01, 0.02, 0.04 of m = 3: 0.03, 0.04, 0.04 (kept monotone);
  // the one without a p-value stays as it is and does not count.
  std::vector<double> adjusted = holm({0.04, 0.01, -1, 0.02});
  ASSERT_EQ(adjusted.size(), 4u);
  // By rank the factors are 3, 2 and 1: 0.01 * 3, 0.02 * 2, 0.04 * 1. The results stand at the
  // positions of the input, not in sorted order.
  EXPECT_DOUBLE_EQ(adjusted[0], 0.04);
  EXPECT_DOUBLE_EQ(adjusted[1], 0.03);
  EXPECT_EQ(adjusted[2], -1);
  EXPECT_DOUBLE_EQ(adjusted[3], 0.04);
  // 0.5 comes first and gives 0.5 * 2 = 1; 0.6 * 1 is then raised to that 1 to stay monotone.
  EXPECT_DOUBLE_EQ(holm({0.6, 0.5})[0], 1.0) << "capped at 1";
}

// Holm's weights make "min(1, weight * p) < alpha" the corrected p-value's
// verdict, which the families' intervals use.
TEST(Statistics, HolmWeights) {
  EXPECT_EQ(holmWeights({0.04, 0.01, -1, 0.02}, 0.05), (std::vector<double>{1, 3, 0, 2}));
  EXPECT_EQ(holmWeights({0.01, 0.03, 0.04}, 0.05), (std::vector<double>{3, 2, 2})) << "stops at 0.03: 2 * 0.03 >= 0.05";
  Generator generator(5);
  for (int round = 0; round < 2000; round++) {
    std::vector<double> p(1 + generator.below(8));
    for (double& value : p)
      value = generator.below(10) == 0 ? -1 : std::pow(static_cast<double>(generator.below(1000)) / 1000, 3);
    const std::vector<double> adjusted = holm(p), weights = holmWeights(p, 0.05);
    for (size_t i = 0; i < p.size(); i++) {
      if (p[i] >= 0) {
        EXPECT_EQ(adjusted[i] < 0.05, std::min(1.0, weights[i] * p[i]) < 0.05) << round << " " << i;
      }
    }
  }
}

// The generator of the fixtures is SplitMix64, so that every machine draws
// the same: its first outputs from seed 0 are known.
TEST(Statistics, Generator) {
  Generator generator(0);
  EXPECT_EQ(generator.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(generator.next(), 0x6e789e6aa1b965f4ull);
  for (size_t n : {1, 7, 1000}) {
    Generator draw(n);
    for (int i = 0; i < 1000; i++) EXPECT_LT(draw.below(n), n);
  }
}

TEST(Statistics, FamiliesAndSharedFolders) {
  // `depth` counts the folders directly above the file that make up the family. More than there
  // are gives them all, a bare file name gives ".", and a file in the root gives the empty string.
  const struct {
    const char* key;
    long depth;
    const char* family;
  } families[] = {{"runs/fam1/p.smt2", 1, "fam1"}, {"runs/fam1/p.smt2", 2, "runs/fam1"},
                  {"runs/fam1/p.smt2", 5, "runs/fam1"}, {"p.smt2", 1, "."},
                  {"/abs/a/b/p.smt2", 2, "a/b"},       {"/p.smt2", 1, ""}};
  for (const auto& c : families) EXPECT_EQ(familyOf(c.key, c.depth), c.family) << c.key << " " << c.depth;

  // Only whole folders count: "runs/ab/p" and "runs/ac/q" have "runs/a" in common as text but
  // share "runs/". A single key shares its own folder.
  const struct {
    std::vector<std::string> keys;
    const char* shared;
  } folders[] = {{{"runs/a/p", "runs/b/q"}, "runs/"},
                 {{"runs/a/p", "runs/a/q"}, "runs/a/"},
                 {{"runs/ab/p", "runs/ac/q"}, "runs/"},
                 {{"/x/runs/a/p", "/x/runs/b/q"}, "/x/runs/"},
                 {{"a/p", "b/q"}, ""},
                 {{"p", "runs/q"}, ""},
                 {{"runs/a/p"}, "runs/a/"}};
  for (const auto& c : folders) {
    // The leading :: is needed, since in a test body plain Run finds the member function
    // testing::Test::Run.
    std::vector<::Run> runs;
    for (const std::string& key : c.keys) { ::Run run; run.key = key; runs.push_back(run); }
    EXPECT_EQ(sharedFolders(runs), c.shared) << c.keys[0];
  }
}

}  // namespace
