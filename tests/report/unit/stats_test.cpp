// The statistics of the comparisons: the p-values against SciPy's, an
// implementation of their own (Debian's python3-scipy), to 1e-9; Holm's
// correction, the generator and the interval against what they must give.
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

// Differences with ties and zeros as the report makes them: log ratios of
// times in milliseconds, the floor of 0.01 s applied.
std::vector<double> logRatios(Generator& generator, size_t n, double shift, bool coarse) {
  std::vector<double> d;
  for (size_t i = 0; i < n; i++) {
    double scale = coarse ? 100 : 1000;  // coarse: few distinct times, many ties
    // Coarse times are 0, 0.01 ... 0.05, fine ones 0 to 4.999.
    double a = static_cast<double>(generator.below(coarse ? 6 : 5000)) / scale;
    double b = a * std::exp(shift + (static_cast<double>(generator.below(1000)) / 1000 - 0.5));
    // Rounding back to the grid is what produces zeros and ties: coarse a = 0.02 times 1.2 is
    // 0.024, which rounds to 0.02 again, a difference of 0. The floor in the next step also keeps
    // a time of 0 from giving log(0).
    b = std::round(b * scale) / scale;
    d.push_back(std::log(std::max(a, kRatioFloor)) - std::log(std::max(b, kRatioFloor)));
  }
  return d;
}

TEST(Statistics, WilcoxonAgreesWithScipy) {
  const std::string python = pythonWithScipy();
  REQUIRE_SCIPY(python);
  // The cases share one generator with a fixed seed, so adding or moving a case changes the
  // numbers of those after it.
  Generator generator(7);
  // Per case: exact without ties or zeros (SciPy's exact distribution),
  // exact with them (SciPy's permutation test over every sign), and the
  // normal approximation with Pratt's zeros and the tie correction.
  std::string input;
  std::vector<double> ours;
  std::vector<std::string> kinds;
  // Each call adds one p-value, one kind and one input line, so index i means the same case in
  // `ours`, `kinds` and SciPy's output.
  auto add = [&](const std::vector<double>& d, const char* kind) {
    bool exact = false;
    ours.push_back(wilcoxonP(d, &exact));
    EXPECT_EQ(exact, d.size() <= kExactUpTo) << kind << " of " << d.size();
    kinds.push_back(kind);
    char line[64];
    input += kind;
    for (double value : d) {
      // 17 significant digits bring a double back unchanged, so values tied here are still tied in
      // Python.
      snprintf(line, sizeof line, " %.17g", value);
      input += line;
    }
    input += "\n";
  };
  for (size_t n : {1, 2, 5, 9, 16, 25}) {
    std::vector<double> d;
    // The magnitudes 1.5, 2.5, 3.5 ... are distinct and not zero, which SciPy's exact distribution
    // needs; the signs are drawn, about one in three negative.
    for (size_t i = 0; i < n; i++) d.push_back((static_cast<double>(i) + 1.5) * (generator.below(3) == 0 ? -1 : 1));
    add(d, "exact");
  }
  // Sizes stay small because the reference goes through every sign assignment: 14 differences
  // already make 2^14 = 16384.
  for (size_t n : {3, 8, 12, 14}) add(logRatios(generator, n, 0.2, true), "ties");
  add({0, 0, 0.5, -0.5, 0.5, 1, 1, -2}, "ties");
  for (size_t n : {26, 40, 100, 1000, 5000}) {
    add(logRatios(generator, n, 0.0, true), "approx");
    add(logRatios(generator, n, 0.1, false), "approx");
  }
  // Prints one p-value per input line, in order. rplus ranks zeros along with the rest but adds
  // them to no sum, which is Pratt's treatment; n_resamples=np.inf makes the permutation test
  // exhaustive instead of random.
  const std::string program =
      "import sys, numpy as np\n"
      "from scipy import stats\n"
      "def rplus(d, axis=-1):\n"
      "    d = np.atleast_2d(d)\n"
      "    r = stats.rankdata(np.abs(d), axis=-1)\n"
      "    return np.sum((d > 0) * r, axis=-1)\n"
      "for line in open(sys.argv[1]):\n"
      "    kind, *values = line.split()\n"
      "    d = np.array([float(v) for v in values])\n"
      "    if kind == 'exact':\n"
      "        p = stats.wilcoxon(d, method='exact').pvalue\n"
      "    elif kind == 'ties':\n"
      "        p = stats.permutation_test((d,), rplus, permutation_type='samples', n_resamples=np.inf,\n"
      "                                   vectorized=True, alternative='two-sided').pvalue\n"
      "    else:\n"
      "        p = stats.wilcoxon(d, zero_method='pratt', correction=False, method='approx').pvalue\n"
      "    print('%.17g' % p)\n";
  std::vector<double> theirs = numbers(runPython(python, program, input));
  // Fatal, because the loop below indexes `theirs` by the positions of `ours`.
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); i++) EXPECT_NEAR(ours[i], theirs[i], 1e-9) << "case " << i << " (" << kinds[i] << ")";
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

TEST(Statistics, WilcoxonEdges) {
  // -1 is the mark for "no p-value", the same one that holm passes through below.
  EXPECT_EQ(wilcoxonP({}), -1) << "no pairs: no test";
  EXPECT_EQ(wilcoxonP({0, 0, 0}), 1) << "every difference zero";
  // Five positive differences: the smallest exact p-value, 2 / 2^5.
  EXPECT_DOUBLE_EQ(wilcoxonP({1, 2, 3, 4, 5}), 2.0 / 32);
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

// The generator is SplitMix64, so that every machine draws the same
// resamples: its first outputs from seed 0 are known.
TEST(Statistics, GeneratorAndInterval) {
  Generator generator(0);
  EXPECT_EQ(generator.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(generator.next(), 0x6e789e6aa1b965f4ull);
  // n = 1 is the edge: 0 is the one value below it.
  for (size_t n : {1, 7, 1000}) {
    Generator draw(n);
    for (int i = 0; i < 1000; i++) EXPECT_LT(draw.below(n), n);
  }
  // A constant ratio has no spread; the same values give the same interval
  // however often they are resampled.
  double low = 0, high = 0;
  // The input is log ratios and the interval is in ratios, so a constant log(2) must come back as
  // 2.
  ASSERT_TRUE(bootstrapInterval(std::vector<double>(50, std::log(2.0)), 2000, 1, low, high));
  EXPECT_NEAR(low, 2, 1e-12);
  EXPECT_NEAR(high, 2, 1e-12);
  std::vector<double> values;
  Generator noise(3);
  // Values spread evenly from -0.5 to 0.499 have a mean near 0, a ratio near 1; hence the interval
  // is expected to lie around 1 below.
  for (int i = 0; i < 20000; i++) values.push_back(static_cast<double>(noise.below(1000)) / 1000 - 0.5);
  double low1, high1, low2, high2;
  ASSERT_TRUE(bootstrapInterval(values, 300, 5, low1, high1));
  ASSERT_TRUE(bootstrapInterval(values, 300, 5, low2, high2));
  // Exact equality on purpose: equal arguments must give the same bits, not just close values.
  EXPECT_EQ(low1, low2);
  EXPECT_EQ(high1, high2);
  EXPECT_LT(low1, 1);
  EXPECT_GT(high1, 1);
  EXPECT_FALSE(bootstrapInterval(values, 0, 5, low1, high1)) << "--resamples 0: no interval";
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
