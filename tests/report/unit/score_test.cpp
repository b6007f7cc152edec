// The comparison: solved counts, PAR-2, the virtual best and disagreements,
// each from a few small tables.
#include "report/score.h"
#include "report/load.h"
#include "report/repeats.h"

#include <gtest/gtest.h>

namespace {

// A configuration from the text of its table; the header is always
// File,Status,Cpu,result.
Config table(const std::string& name, const std::string& rows, const std::string& timeouts = "",
             const ReportSettings& settings = ReportSettings()) {
  Config config;
  config.name = name;
  config.dir = name + "-dir";
  std::vector<std::string> warnings;
  EXPECT_EQ(parseStats("File,Status,Cpu,result\n" + rows, timeouts, config.dir, settings, config, warnings), "");
  EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
  return config;
}

ReportSettings answers(double limit = 0) {
  ReportSettings settings;
  settings.answer = "result";
  settings.limit = limit;
  return settings;
}

struct ScoreCase {
  const char* name;
  std::string rows;
  std::string timeouts;
  double limit;
  size_t solved, timeouts_, errors, other;
  double cpu;
  bool hasPar2;
  double par2;
};

TEST(Compare, CountsAndPar2) {
  const ScoreCase cases[] = {
      {"all solved", "a,0,1.5,sat\nb,0,2.5,unsat\n", "", 10, 2, 0, 0, 0, 4.0, true, 4.0},
      {"a timeout costs twice the limit", "a,0,1.5,sat\nb,9,10.0,\n", "b\n", 10, 1, 1, 0, 0, 1.5, true, 21.5},
      {"an error costs twice the limit", "a,0,1.5,sat\nb,256,0.1,\n", "", 10, 1, 0, 1, 0, 1.5, true, 21.5},
      {"an unknown verdict costs twice the limit", "a,0,1.5,sat\nb,0,0.1,unknown\n", "", 10, 1, 0, 0, 1, 1.5, true,
       21.5},
      {"unsolved time is not counted", "a,9,10.0,\nb,256,3.0,\n", "a\n", 4, 0, 1, 1, 0, 0.0, true, 16.0},
      {"no limit, all solved: PAR-2 is the time", "a,0,1.5,sat\n", "", 0, 1, 0, 0, 0, 1.5, true, 1.5},
      {"no limit, unsolved: no PAR-2", "a,0,1.5,sat\nb,9,10,\n", "b\n", 0, 1, 1, 0, 0, 1.5, false, 0},
      {"empty table", "", "", 10, 0, 0, 0, 0, 0.0, true, 0.0},
  };
  for (const ScoreCase& c : cases) {
    ReportSettings settings = answers(c.limit);
    std::vector<Config> configs = {table("x", c.rows, c.timeouts, settings)};
    std::vector<std::string> warnings;
    Comparison result = compare(configs, settings, warnings);
    const Summary& s = result.summaries.at(0);
    EXPECT_EQ(s.solved, c.solved) << c.name;
    EXPECT_EQ(s.timeouts, c.timeouts_) << c.name;
    EXPECT_EQ(s.errors, c.errors) << c.name;
    EXPECT_EQ(s.other, c.other) << c.name;
    EXPECT_DOUBLE_EQ(s.cpu, c.cpu) << c.name;
    EXPECT_EQ(s.hasPar2, c.hasPar2) << c.name;
    if (c.hasPar2) {
      EXPECT_DOUBLE_EQ(s.par2, c.par2) << c.name;
    }
    // The one warning a single table can earn: no limit for its score.
    EXPECT_EQ(warnings.size(), c.hasPar2 ? 0u : 1u) << c.name;
  }
}

TEST(Compare, VerdictCountsFollowTheSolvedList) {
  ReportSettings settings = answers(10);
  settings.solved = {"unsat", "sat", "valid"};
  std::vector<Config> configs = {
      table("x", "a,0,1,sat\nb,0,1,unsat\nc,0,1,unsat\nd,0,1,valid\ne,0,1,unknown\n", "", settings)};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  EXPECT_EQ(result.summaries[0].verdicts, (std::vector<size_t>{2, 1, 1}));
  EXPECT_EQ(result.summaries[0].solved, 4u);
}

// A configuration that lacks an input must not score better for it.
TEST(Compare, MissingRunsScoreAsUnsolvedAndAreWarnedAbout) {
  ReportSettings settings = answers(10);
  std::vector<Config> configs = {table("full", "a,0,1,sat\nb,0,1,sat\n", "", settings),
                                 table("part", "a,0,1,sat\n", "", settings)};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  EXPECT_EQ(result.summaries[1].runs, 1u);
  EXPECT_EQ(result.summaries[1].missing, 1u);
  EXPECT_DOUBLE_EQ(result.summaries[1].par2, 21.0);
  EXPECT_EQ(result.summaries[0].missing, 0u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'part-dir'"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("'b'"), std::string::npos) << warnings[0];
  EXPECT_EQ(result.keys, (std::vector<std::string_view>{"a", "b"}));
}

TEST(Compare, VirtualBestTakesTheFastestSolvedRunPerKey) {
  ReportSettings settings = answers(10);
  std::vector<Config> configs = {
      // key: a fastest in x; b only solved by y; c solved by nobody, one
      // timeout; d solved by nobody, errors only; e a tie, the first wins;
      // f only in y.
      table("x", "a,0,1,sat\nb,9,10,\nc,9,10,\nd,256,0.1,\ne,0,2,unsat\n", "b\nc\n", settings),
      table("y", "a,0,3,sat\nb,0,4,unsat\nc,256,1,\nd,0,1,unknown\ne,0,2,unsat\nf,0,5,sat\n", "", settings),
  };
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  const Summary& best = result.best;
  EXPECT_EQ(best.runs, 6u);
  EXPECT_EQ(best.solved, 4u);
  EXPECT_EQ(best.verdicts, (std::vector<size_t>{2, 2}));
  EXPECT_EQ(best.timeouts, 1u) << "c: one configuration ran out of time";
  EXPECT_EQ(best.errors, 1u) << "d: an error and an unknown verdict";
  EXPECT_EQ(best.other, 0u);
  EXPECT_DOUBLE_EQ(best.cpu, 1 + 4 + 2 + 5);
  EXPECT_DOUBLE_EQ(best.par2, 12 + 2 * 2 * 10);
  EXPECT_EQ(result.bestConfig, (std::vector<size_t>{0, 1, kMissing, kMissing, 0, 1}));
}

// A memory-out is unsolved like a timeout and counted on its own; for a key
// that nobody solved the virtual best counts a timeout before a memory-out,
// and a memory-out before an error.
TEST(Compare, MemoryOutsAreUnsolvedAndCountedApart) {
  ReportSettings settings = answers(10);
  auto withMemouts = [&](const std::string& name, const std::string& rows, const std::string& timeouts,
                         const std::string& memouts) {
    Config config;
    config.name = name;
    config.dir = name + "-dir";
    std::vector<std::string> warnings;
    EXPECT_EQ(parseStats("File,Status,Cpu,result\n" + rows, timeouts, config.dir, settings, config, warnings, memouts),
              "");
    return config;
  };
  // a: x out of memory, y solves; b: x out of memory, y times out; c: x
  // out of memory, y fails.
  std::vector<Config> configs = {withMemouts("x", "a,9,1,\nb,9,1,\nc,9,1,\n", "", "a\nb\nc\n"),
                                 withMemouts("y", "a,0,2,sat\nb,9,10,\nc,256,1,\n", "b\n", "")};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  EXPECT_EQ(result.summaries[0].memouts, 3u);
  EXPECT_EQ(result.summaries[0].timeouts, 0u);
  EXPECT_EQ(result.summaries[0].errors, 0u);
  EXPECT_DOUBLE_EQ(result.summaries[0].par2, 3 * 2 * 10);
  EXPECT_EQ(result.summaries[1].memouts, 0u);
  EXPECT_EQ(result.best.solved, 1u);
  EXPECT_EQ(result.best.timeouts, 1u) << "b";
  EXPECT_EQ(result.best.memouts, 1u) << "c";
  EXPECT_EQ(result.best.errors, 0u);
}

// A wrong answer is not solved, scores like an unsolved run, is listed
// with the configurations that gave it, and the virtual best avoids it.
TEST(Compare, WrongAnswers) {
  ReportSettings settings = answers(10);
  settings.expected = "expected";
  auto expecting = [&](const std::string& name, const std::string& rows) {
    Config config;
    config.name = name;
    config.dir = name + "-dir";
    std::vector<std::string> warnings;
    EXPECT_EQ(parseStats("File,Status,Cpu,result,expected\n" + rows, "", config.dir, settings, config, warnings), "");
    return config;
  };
  // a: x wrong, y right; b: both wrong; c: x wrong, y unknown; d: no
  // expected answer, the two disagree.
  std::vector<Config> configs = {
      expecting("x", "a,0,1,sat,unsat\nb,0,1,sat,unsat\nc,0,1,unsat,sat\nd,0,1,sat,unknown\n"),
      expecting("y", "a,0,2,unsat,unsat\nb,0,1,sat,unsat\nc,0,1,unknown,sat\nd,0,1,unsat,\n")};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  EXPECT_EQ(result.summaries[0].wrong, 3u);
  EXPECT_EQ(result.summaries[0].solved, 1u);
  EXPECT_DOUBLE_EQ(result.summaries[0].par2, 1 + 3 * 2 * 10);
  EXPECT_EQ(result.summaries[1].wrong, 1u);
  EXPECT_EQ(result.summaries[1].other, 1u);
  ASSERT_EQ(result.wrong.size(), 3u);
  EXPECT_EQ(result.wrong[0].key, "a");
  EXPECT_EQ(describeWrong(result.wrong[0], configs), "x says sat, expected unsat");
  // Both contradict it, and nothing was checked: perhaps the label is wrong.
  EXPECT_EQ(describeWrong(result.wrong[1], configs),
            "x says sat, y says sat, expected unsat; every configuration says sat");
  EXPECT_EQ(describeWrong(result.wrong[2], configs), "x says unsat, expected sat");
  // Wrong runs are no verdicts to disagree with: only d disagrees.
  ASSERT_EQ(result.disagreements.size(), 1u);
  EXPECT_EQ(result.disagreements[0].key, "d");
  // a: y's right answer; b: wrong whichever is taken; c: y's unknown beats
  // x's wrong answer; d: the first one.
  EXPECT_EQ(result.best.solved, 2u);
  EXPECT_EQ(result.best.wrong, 1u);
  EXPECT_EQ(result.best.other, 1u);
  EXPECT_EQ(result.bestConfig, (std::vector<size_t>{1, kMissing, kMissing, 0}));
  EXPECT_EQ(result.expected, (std::vector<Expected>{Expected::Unsat, Expected::Unsat, Expected::Sat, Expected::None}));
  EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);

  // Tables that expect different answers for one input are warned about.
  configs = {expecting("x", "a,0,1,sat,sat\n"), expecting("y", "a,0,1,sat,unsat\n")};
  result = compare(configs, settings, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "the expected answer of File 'a' differs between the tables (x sat, y unsat); the first one "
            "counts");
}

// A table with Checked: the checked and unchecked counts, a failed check
// as a wrong answer without any expected answer, and a checked model that
// contradicts the expected answer listed apart, as the input's fault.
TEST(Compare, CheckedAnswers) {
  ReportSettings settings = answers(10);
  settings.expected = "expected";
  settings.checked = true;
  auto checked = [&](const std::string& name, const std::string& rows) {
    Config config;
    config.name = name;
    config.dir = name + "-dir";
    std::vector<std::string> warnings;
    EXPECT_EQ(
        parseStats("File,Status,Cpu,result,expected,Checked\n" + rows, "", config.dir, settings, config, warnings), "");
    return config;
  };
  // a: x's model holds against the expected unsat, y agrees with the label;
  // b: x's model fails; c: both unsat, unchecked; d: an error of y's
  // checker; e: x's model holds, no expected answer.
  std::vector<Config> configs = {
      checked("x",
              "a,0,1,sat,unsat,ok\nb,0,1,sat,,failed\nc,0,1,unsat,unsat,unchecked\nd,0,1,sat,,ok\ne,0,1,sat,,ok\n"),
      checked("y",
              "a,0,2,unsat,unsat,unchecked\nb,0,2,sat,,ok\nc,0,1,unsat,unsat,unchecked\nd,0,2,sat,,error\ne,9,9,,,\n")};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  const Summary &x = result.summaries[0], &y = result.summaries[1];
  EXPECT_EQ(x.solved, 4u);
  EXPECT_EQ(x.wrong, 1u);
  EXPECT_EQ(x.checked, 3u);
  EXPECT_EQ(x.unchecked, 1u);
  EXPECT_EQ(y.solved, 4u);
  EXPECT_EQ(y.wrong, 0u);
  EXPECT_EQ(y.checked, 1u);
  EXPECT_EQ(y.unchecked, 3u);
  ASSERT_EQ(result.wrong.size(), 1u);
  EXPECT_EQ(describeWrong(result.wrong[0], configs), "x says sat and its check failed");
  ASSERT_EQ(result.mislabelled.size(), 1u);
  EXPECT_EQ(result.mislabelled[0].key, "a");
  EXPECT_EQ(describeMislabel(result.mislabelled[0], configs),
            "expected unsat, contradicted by a checked model (x says sat)");
  // The label says unsat, the model sat: the two still disagree.
  ASSERT_EQ(result.disagreements.size(), 1u);
  EXPECT_EQ(result.disagreements[0].key, "a");
  // The virtual best counts the checks of the runs it takes, the fastest:
  // x's on a, c, d and e, y's on b.
  EXPECT_EQ(result.best.checked, 4u);
  EXPECT_EQ(result.best.unchecked, 1u);
}

// A wrong answer that every configuration gives, and none checked, may be
// the label's fault: the listing says so.
TEST(Compare, EveryConfigurationContradictsTheLabel) {
  ReportSettings settings = answers(10);
  settings.expected = "expected";
  settings.checked = true;
  const struct {
    const char* name;
    std::vector<std::string> rows;  // per configuration, for key "a", expected unsat
    const char* described;
  } cases[] = {
      {"two say sat, unchecked",
       {"a,0,1,sat,unsat,\n", "a,0,1,sat,unsat,unchecked\n"},
       "x0 says sat, x1 says sat, expected unsat; every configuration says sat"},
      {"three, all unsat against sat",
       {"a,0,1,unsat,sat,\n", "a,0,1,unsat,sat,\n", "a,0,1,unsat,sat,\n"},
       "x0 says unsat, x1 says unsat, x2 says unsat, expected sat; every configuration says unsat"},
      {"one alone is a wrong solver", {"a,0,1,sat,unsat,\n"}, "x0 says sat, expected unsat"},
      {"another timed out", {"a,0,1,sat,unsat,\n", "a,9,10,,unsat,\n"}, "x0 says sat, expected unsat"},
      {"another was right", {"a,0,1,sat,unsat,\n", "a,0,1,unsat,unsat,\n"}, "x0 says sat, expected unsat"},
      {"a model was checked and failed",
       {"a,0,1,sat,unsat,\n", "a,0,1,sat,unsat,failed\n"},
       "x0 says sat, x1 says sat and its check failed, expected unsat"},
  };
  for (const auto& c : cases) {
    std::vector<Config> configs;
    for (size_t i = 0; i < c.rows.size(); i++) {
      Config config;
      config.name = "x" + std::to_string(i);
      config.dir = config.name;
      std::vector<std::string> warnings;
      EXPECT_EQ(
          parseStats("File,Status,Cpu,result,expected,Checked\n" + c.rows[i],
                     c.rows[i].find(",9,") != std::string::npos ? "a\n" : "", config.dir, settings, config, warnings),
          "");
      configs.push_back(config);
    }
    std::vector<std::string> warnings;
    Comparison result = compare(configs, settings, warnings);
    ASSERT_EQ(result.wrong.size(), 1u) << c.name;
    EXPECT_EQ(describeWrong(result.wrong[0], configs), c.described) << c.name;
    EXPECT_TRUE(result.mislabelled.empty()) << c.name;
  }
}

TEST(Compare, VirtualBestCountsOtherWhenNoRunFailed) {
  ReportSettings settings = answers(10);
  std::vector<Config> configs = {table("x", "a,0,1,unknown\n", "", settings),
                                 table("y", "a,0,2,unknown\n", "", settings)};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  EXPECT_EQ(result.best.errors, 0u);
  EXPECT_EQ(result.best.other, 1u);
  EXPECT_DOUBLE_EQ(result.best.par2, 20);
}

struct DisagreementCase {
  const char* name;
  std::vector<std::string> rows;  // per configuration, for key "a"
  bool useAnswer;
  std::vector<std::pair<size_t, std::string>> verdicts;  // empty: no disagreement
};

TEST(Compare, Disagreements) {
  const DisagreementCase cases[] = {
      {"sat against unsat", {"a,0,1,sat\n", "a,0,1,unsat\n"}, true, {{0, "sat"}, {1, "unsat"}}},
      {"the same verdict", {"a,0,1,sat\n", "a,0,2,sat\n"}, true, {}},
      {"a solved verdict against unknown", {"a,0,1,sat\n", "a,0,1,unknown\n"}, true, {}},
      {"a solved verdict against an error", {"a,0,1,sat\n", "a,256,1,unsat\n"}, true, {}},
      {"a solved verdict against a timeout", {"a,0,1,sat\n", "a,9,1,unsat\n"}, true, {}},
      {"all solved verdicts are listed",
       {"a,0,1,sat\n", "a,0,1,unknown\n", "a,0,1,sat\n", "a,0,1,unsat\n"},
       true,
       {{0, "sat"}, {2, "sat"}, {3, "unsat"}}},
      {"the odd one out first",
       {"a,0,1,unsat\n", "a,0,1,sat\n", "a,0,1,sat\n"},
       true,
       {{0, "unsat"}, {1, "sat"}, {2, "sat"}}},
      {"no verdicts without --answer", {"a,0,1,sat\n", "a,0,1,unsat\n"}, false, {}},
  };
  for (const DisagreementCase& c : cases) {
    ReportSettings settings = c.useAnswer ? answers(10) : ReportSettings();
    std::vector<Config> configs;
    for (size_t i = 0; i < c.rows.size(); i++)
      configs.push_back(
          table("c" + std::to_string(i), c.rows[i], c.rows[i].find(",9,") != std::string::npos ? "a\n" : "", settings));
    std::vector<std::string> warnings;
    Comparison result = compare(configs, settings, warnings);
    if (c.verdicts.empty()) {
      EXPECT_TRUE(result.disagreements.empty()) << c.name;
    } else {
      ASSERT_EQ(result.disagreements.size(), 1u) << c.name;
      EXPECT_EQ(result.disagreements[0].key, "a") << c.name;
      EXPECT_EQ(result.disagreements[0].verdicts, c.verdicts) << c.name;
    }
  }
}

TEST(Compare, DisagreementsAreListedInKeyOrderAndDescribed) {
  ReportSettings settings = answers(10);
  std::vector<Config> configs = {table("x", "p,0,1,sat\nq,0,1,sat\nr,0,1,unsat\n", "", settings),
                                 table("y", "r,0,1,sat\nq,0,1,sat\np,0,1,unsat\n", "", settings)};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  ASSERT_EQ(result.disagreements.size(), 2u);
  EXPECT_EQ(result.disagreements[0].key, "p");
  EXPECT_EQ(result.disagreements[1].key, "r");
  EXPECT_EQ(describeDisagreement(result.disagreements[0], configs), "x says sat, y says unsat");
}

}  // namespace

namespace {

// Tables of one batch share their order and are matched by position; any
// other order, and keys new in a later table, must match just as well.
TEST(Compare, KeysMatchWhateverTheirOrder) {
  ReportSettings settings = answers(10);
  std::vector<Config> configs = {table("x", "a,0,1,sat\nb,0,1,sat\nc,0,1,sat\n", "", settings),
                                 table("y", "a,0,1,sat\nc,0,1,sat\nd,0,1,sat\n", "", settings),
                                 table("z", "e,0,1,sat\nb,0,1,sat\nd,0,1,sat\na,0,1,sat\n", "", settings)};
  std::vector<std::string> warnings;
  Comparison result = compare(configs, settings, warnings);
  EXPECT_EQ(result.keys, (std::vector<std::string_view>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(result.runOfKey[0], (std::vector<size_t>{0, 1, 2, kMissing, kMissing}));
  EXPECT_EQ(result.runOfKey[1], (std::vector<size_t>{0, kMissing, 1, 2, kMissing}));
  EXPECT_EQ(result.runOfKey[2], (std::vector<size_t>{3, 1, kMissing, 2, 0}));
  EXPECT_EQ(result.summaries[2].missing, 1u);
  // One warning per configuration that lacks keys, with their count.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("has no run for 2 inputs (File 'd', 'e')"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[2].find("has no run for 1 input (File 'c')"), std::string::npos) << warnings[2];
}

}  // namespace

namespace {

// A campaign's pending inputs count in no configuration: not as missing,
// not in the PAR-2 score, not in the virtual best; repeats pend where any
// of them does.
TEST(Pending, InputsACampaignHasNotRunAreLeftOutOfEveryConfiguration) {
  ReportSettings settings = answers(10);
  Config campaign = table("work", "a,0,1.0,sat\n", "", settings);
  campaign.pending = {"b", "c"};
  std::vector<Config> configs = {campaign, table("base", "a,0,2.0,sat\nb,9,10,\nc,0,1.0,unsat\nd,0,1.0,sat\n", "b\n",
                                                 settings)};
  std::vector<std::string> warnings;
  leaveOutPending(configs, settings, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "the inputs that a campaign has not run yet are left out of every configuration: 'base-dir' had 2 inputs "
            "(File 'b', 'c')");
  Comparison result = compare(configs, settings, warnings);
  ASSERT_EQ(warnings.size(), 2u);  // d: the campaign lacks it, and it counts as unsolved
  EXPECT_EQ(result.keys, (std::vector<std::string_view>{"a", "d"}));
  const Summary &work = result.summaries[0], &base = result.summaries[1];
  EXPECT_EQ(work.pending, 2u);
  EXPECT_EQ(work.missing, 1u);
  EXPECT_DOUBLE_EQ(work.par2, 21.0);
  EXPECT_EQ(base.pending, 0u);
  EXPECT_EQ(base.runs, 2u);
  EXPECT_EQ(base.timeouts, 0u);
  EXPECT_DOUBLE_EQ(base.par2, 3.0);
  EXPECT_EQ(result.best.pending, 2u);
  EXPECT_EQ(result.best.runs, 2u);

  // A campaign as a repeat: its configuration pends where it does.
  std::vector<Config> repeats = {campaign, table("work", "a,0,2.0,sat\nb,0,1.0,sat\n", "", settings)};
  leaveOutPending(repeats, settings, warnings);
  std::vector<Config> joined = mergeRepeats(repeats, settings, warnings);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].pending, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(joined[0].runs.size(), 1u);
}

}  // namespace
