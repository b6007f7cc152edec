/*
 * Feeds literal command lines to the settings parser and compares the fields it fills in, then
 * checks the helpers that convert numbers, split labels, name files and derive the checker's
 * limits. Tests of whole command lines go through parse or parseKept, which build a main-style
 * argv and hand it to parseCommandLine; the other helpers are called directly on tables of inputs.
 * A command line must end with "--" and a tool word to come back as settings, because an
 * incomplete one ends the process.
 */
#include "run/settings.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The settings keep pointers into the words of the command line, as main's
// argv lives as long as the batch: a test that reads them after the parse
// (numberWarnings) keeps `args` alive until then.
RunSettings parseKept(std::vector<std::string>& args) {
  // The parser expects the program's name in front, so the words under test start at index 1.
  std::vector<char*> argv = {const_cast<char*>("vemlox")};
  // These pointers go into the caller's own strings, which is why args is taken by reference: with
  // a copy they would dangle once this function returned.
  for (std::string& arg : args) argv.push_back(arg.data());
  // As in main, a null pointer ends the array but is left out of the count: {"--", "t"} gives argc
  // 3 and four entries.
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

// The words die when this returns, so it suits only tests that don't follow the kept pointers
// afterwards.
RunSettings parse(std::vector<std::string> args) { return parseKept(args); }

TEST(CommandLine, ParsesOptionsFilesAndToolCommand) {
  // Options and input files may be mixed before "--". After it nothing is interpreted, so the
  // second "--cpu" and "5" stay words of the tool's command.
  RunSettings s = parse({"--cpu", "5", "a.smt", "--mem", "100", "--out", "res", "--format", "File:Cpu", "b.smt",
                         "--labPref", "x_", "--verbose", "--", "solver", "--cpu", "5"});
  EXPECT_EQ(s.cpuLimit, 5u);
  EXPECT_EQ(s.memLimit, 100u);
  EXPECT_EQ(s.outDir, "res");
  EXPECT_EQ(s.smtFiles, (std::vector<std::string>{"a.smt", "b.smt"}));
  EXPECT_EQ(s.toolCommand, (std::vector<std::string>{"solver", "--cpu", "5"}));
  EXPECT_EQ(s.labels, (std::vector<std::string>{"File", "Cpu"}));
  EXPECT_EQ(s.labPref, "x_");
  EXPECT_TRUE(s.verbose);
}

TEST(CommandLine, KeepsDefaults) {
  RunSettings s = parse({"--", "solver"});
  EXPECT_EQ(s.cpuLimit, 60u);
  EXPECT_EQ(s.memLimit, 512u);
  EXPECT_EQ(s.outDir, "/tmp/vemlox.out");
  EXPECT_TRUE(s.smtFiles.empty());
  EXPECT_TRUE(s.labels.empty());
  EXPECT_FALSE(s.verbose);
}

TEST(CommandLine, TakesTheNextArgumentAsValueWhateverItIs) {
  // --out consumes "--verbose" as its directory, so the switch is never seen and verbose stays
  // false.
  RunSettings s = parse({"--out", "--verbose", "--", "t"});
  EXPECT_EQ(s.outDir, "--verbose");
  EXPECT_FALSE(s.verbose);
}

TEST(CommandLine, UnknownSpellingsAreInputFiles) {
  // Only exact spellings count as options: "--cpu=5" becomes a file name and the CPU limit keeps
  // its default of 60.
  RunSettings s = parse({"-h", "--cpu=5", "--CPU", "--", "t"});
  EXPECT_EQ(s.smtFiles, (std::vector<std::string>{"-h", "--cpu=5", "--CPU"}));
  EXPECT_EQ(s.cpuLimit, 60u);
}

TEST(CommandLine, RepeatedOptionsReplaceButFormatAccumulates) {
  RunSettings s = parse({"--cpu", "1", "--cpu", "2", "--format", "Status", "--format", "File:Cpu", "--", "t"});
  EXPECT_EQ(s.cpuLimit, 2u);
  EXPECT_EQ(s.labels, (std::vector<std::string>{"Status", "File", "Cpu"}));
}

TEST(CommandLine, IncompleteArgumentsEndInTheUsageTextWithStatusZero) {
  // In {"--cpu", "--", "solver"} the "--" is taken as the value of --cpu, so no separator is left
  // and there is no tool command.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"--"},
                                                       {"x.smt", "--cpu"},
                                                       {"--cpu", "--", "solver"},
                                                       {"--out"},
                                                       {"--help", "--", "t"},
                                                       {"a.smt"},
                                                       {"--format"},
                                                       {"--labPref"},
                                                       {"--mem"}};
  for (const auto& args : cases) {
    // EXPECT_EXIT runs the parse in a child process, so its exit does not end the test program; a
    // parse that returned would fail the check.
    EXPECT_EXIT(parse(args), ::testing::ExitedWithCode(0), "") << ::testing::PrintToString(args);
  }
}

TEST(Number, ConvertsAsAtoiThenSignExtends) {
  // The value is cut to 32 bits, then widened with its sign. 4294967301 is 2^32 + 5 and leaves 5,
  // while -1 widens to all ones, UINT64_MAX.
  const std::pair<const char*, uint64_t> cases[] = {
      {"10", 10},
      {"10abc", 10},
      {"  +7", 7},
      {"abc", 0},
      {"", 0},
      {"-1", UINT64_MAX},
      {"-2", UINT64_MAX - 1},
      {"2147483647", 2147483647},
      {"2147483648", 0xFFFFFFFF80000000ull},  // bit 31 set: negative as 32 bits
      {"4294967296", 0},                      // only the low 32 bits survive
      {"4294967301", 5},
      {"99999999999999999999", UINT64_MAX},  // clamped to LONG_MAX, low bits all ones
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseNumber(text), expected) << text;
}

TEST(Number, SaysWhatATextThatIsNoWholeNumberIsReadAs) {
  // A text can be reported even when its value looks right: " 5" is, for its leading space, while
  // "+3" passes. -4294967297 is -(2^32) - 1, whose low 32 bits read as -1.
  const std::pair<const char*, const char*> cases[] = {
      {"60", ""},
      {"-1", ""},
      {"+3", ""},
      {"0", ""},
      {"2147483647", ""},
      {"-2147483648", ""},
      {"0.5", "0"},
      {"1,5", "1"},
      {"10abc", "10"},
      {"abc", "0"},
      {"", "0"},
      {" 5", "5"},
      {"4294967297", "1"},
      {"4294967296", "0"},
      {"2147483648", "-2147483648"},
      {"99999999999999999999", "-1"},
      {"-4294967297", "-1"},
  };
  for (const auto& [text, readAs] : cases) EXPECT_EQ(numberReadAs(text), readAs) << "'" << text << "'";
}

TEST(Labels, SplitsAtEveryColonKeepingEmptyPieces) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Status:Cpu", {"Status", "Cpu"}},
      {"a::b", {"a", "", "b"}},
      {"a:", {"a", ""}},
      {":", {"", ""}},
      {"", {""}},
      {"File", {"File"}},
  };
  for (const auto& [value, expected] : cases) {
    // appendLabels adds to what the vector holds, as repeated --format options need, so each case
    // starts with a fresh one.
    std::vector<std::string> labels;
    appendLabels(value, labels);
    EXPECT_EQ(labels, expected) << value;
  }
}

TEST(Labels, FileLabelIsTheTextAfterTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"bench/a.smt", "a.smt"}, {"a.smt", "a.smt"}, {"/x/y/z", "z"}, {"dir/", ""}, {"", ""}};
  for (const auto& [path, label] : cases) EXPECT_EQ(fileLabel(path), label) << path;
}

}  // namespace

namespace {

// The checker's limits: eight times the run's by default, --checkCpu
// instead where given, with --wall scaled by the same factor; unlimited
// (-1) stays unlimited.
TEST(CheckLimits, EightTimesTheRunsOrScaledAsCheckCpuSays) {
  const uint64_t none = UINT64_MAX;
  // With --checkCpu the wall limit scales by checkCpu / cpu: 20 * 5 / 10 = 10, and 10 * 1 / 3 =
  // 3.33 becomes 4. Where that ratio has no meaning, because --checkCpu is -1 or --cpu is 0, the
  // wall limit falls back to eight times the run's: 20 gives 160 and 5 gives 40.
  const struct {
    std::vector<std::string> args;
    uint64_t cpu, wall;
  } cases[] = {
      {{}, 480, none},
      {{"--cpu", "1", "--wall", "3"}, 8, 24},
      {{"--cpu", "-1", "--wall", "2"}, none, 16},
      {{"--cpu", "10", "--wall", "-1"}, 80, none},
      {{"--cpu", "10", "--wall", "20", "--checkCpu", "5"}, 5, 10},
      {{"--cpu", "3", "--wall", "10", "--checkCpu", "1"}, 1, 4},  // rounded up
      {{"--cpu", "10", "--wall", "20", "--checkCpu", "-1"}, none, 160},
      {{"--cpu", "0", "--wall", "5", "--checkCpu", "7"}, 7, 40},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--", "t"});
    RunSettings s = parse(args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(checkCpuLimit(s), c.cpu);
    // The first case gives no --wall, so its wall figure is not compared.
    if (s.wallGiven) {
      EXPECT_EQ(checkWallLimit(s), c.wall);
    }
  }
}

TEST(CheckLimits, TheProofOptionsReadAndWarnAsTheLimitsDo) {
  RunSettings s = parse({"--proof", "--keepProofs", "--proofMax", "2", "--", "t"});
  EXPECT_TRUE(s.proof && s.keepProofs && s.proofMaxGiven);
  // --proofMax counts units of 2^20 bytes, and reaching the limit is already too large: with 2, a
  // size of 2097151 passes and 2097152 does not.
  EXPECT_FALSE(proofTooLarge(s, (2u << 20) - 1));
  EXPECT_TRUE(proofTooLarge(s, 2u << 20));
  EXPECT_FALSE(proofTooLarge(parse({"--proof", "--proofMax", "-1", "--", "t"}), UINT64_MAX / 2));
  // A zero --proofMax is reported only together with --proof, whereas a zero --checkCpu is
  // reported on its own.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"--proof", "--proofMax", "0"}, {"--proofMax 0 with --proof stops every run at once"}},
      {{"--proofMax", "0"}, {}},
      {{"--checkCpu", "0"}, {"--checkCpu 0 stops every check at once"}},
      {{"--checkCpu", "1.5"}, {"--checkCpu 1.5 is read as 1"}},
      {{"--proof", "--proofMax", "-2x"}, {"--proofMax -2x is read as -2 (no limit)"}},
      // A whole negative number other than -1 is no limit too, and said so.
      {{"--checkCpu", "-2"}, {"--checkCpu -2 is read as no limit; -1 is the documented no limit"}},
      {{"--proof", "--proofMax", "-1"}, {}},
      {{"--proof", "--proofMax", "-7"}, {"--proofMax -7 is read as no limit; -1 is the documented no limit"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--", "t"});
    RunSettings s = parseKept(args);
    // The warnings quote the number as it was typed, such as "1.5", which the converted limit no
    // longer shows.
    EXPECT_EQ(numberWarnings(s), c.warnings) << testing::PrintToString(c.args);
  }
}

}  // namespace
