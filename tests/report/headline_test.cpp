// The A/B answer that opens the report of a campaign's configurations: over
// result directories whose meta.json names their configuration, as merge
// --campaign writes them, B three times as fast as A on one family of
// three, and A against itself; over a work directory that vemlox-shard
// plan made; and a report of plain result directories, which has none.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kReport = REPORT_BIN;

std::string scratch() {
  static std::string dir;
  if (dir.empty()) {
    char name[] = "/tmp/report-headline-XXXXXX";
    dir = mkdtemp(name);
  }
  return dir;
}

struct Cleanup : ::testing::Environment {
  void TearDown() override { runProgram({"/bin/rm", "-rf", scratch()}); }
};
[[maybe_unused]] ::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

// The families of the inputs and their sizes.
using Families = std::vector<std::pair<std::string, int>>;
const Families kThree = {{"f1", 20}, {"f2", 8}, {"f3", 8}};

// Repeat `repeat` of configuration `name` over `families` (f1 with 20
// inputs, f2 and f3 with 8 each by default): the times grow with the
// input, each off by a little that differs between repeats; `faster`
// divides by 3 those of f1, or with `everywhere` those of every family.
// With `campaign` the meta.json names the configuration and its 3 repeats.
std::string repeatDir(const std::string& name, int repeat, bool faster, bool campaign = true,
                      const Families& families = kThree, bool everywhere = false) {
  const std::string dir = scratch() + "/" + name + (campaign ? "." : "-plain.") + std::to_string(repeat);
  mkdir(dir.c_str(), 0755);
  std::string stats = "File,Status,Cpu,result\n";
  unsigned state = 7 * repeat + name[0];
  for (const auto& [family, inputs] : families)
    for (int i = 0; i < inputs; i++) {
      state = state * 1103515245 + 12345;
      double time = 0.4 * (1 + i) * (0.98 + 0.04 * ((state >> 8) % 1000) / 1000.0);
      if (faster && (everywhere || family == "f1")) time /= 3;
      char line[128];
      snprintf(line, sizeof line, "%s/in%d.cnf,0,%.3f,sat\n", family.c_str(), i, time);
      stats += line;
    }
  writeFile(dir + "/stats", stats);
  writeFile(dir + "/timeouts", "");
  if (campaign)
    writeFile(dir + "/meta.json", "{\"vemlox\": \"test\", \"campaign\": {\"configuration\": \"" + name +
                                      "\", \"repeats\": 3, \"repeat\": " + std::to_string(repeat) + "}}\n");
  return dir;
}

// The configurations' repeats as the command line gives them.
std::vector<std::string> campaign(const std::vector<std::pair<std::string, bool>>& configurations,
                                  bool named = true) {
  std::vector<std::string> args = {kReport, "--limit", "10"};
  for (const auto& [name, faster] : configurations)
    for (int r = 1; r <= 3; r++) args.push_back(repeatDir(name, r, faster, named));
  return args;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Headline, AnswersWhetherBIsFasterOnWhichFamiliesAndBeyondTheNoise) {
  Outcome text = runProgram(campaign({{"A", false}, {"B", true}, {"C", false}}));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::vector<std::string> lines = linesOf(text.out);
  ASSERT_GE(lines.size(), 5u) << text.out;
  // B: faster overall, beyond the band of the repeats; f1 alone differs.
  EXPECT_EQ(lines[0].rfind("B against A: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("x faster (speed-up "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("beyond the noise band "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("; solved 36 against 36"), std::string::npos) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("  families that differ, of 3: f1 (2\\.[89]|3\\.[01])\\dx faster")))
      << lines[1];
  // C is A again: no difference, within the noise.
  EXPECT_EQ(lines[2].rfind("C against A: no clear difference (speed-up ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("within the noise band "), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "  families that differ, of 3: none");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5].rfind("configuration ", 0), 0u) << lines[5];

  std::vector<std::string> args = campaign({{"A", false}, {"B", true}, {"C", false}});
  args.insert(args.begin() + 1, {"--format", "json"});
  Outcome json = runProgram(args);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::string file = scratch() + "/report.json";
  writeFile(file, json.out);
  Outcome read = runProgram({"/usr/bin/env", "python3", "-c",
                             "import json, sys\n"
                             "d = json.load(open(sys.argv[1]))\n"
                             "print(len(d['headline']))\n"
                             "print('\\n'.join(d['headline']))\n",
                             file});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "4\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
}

TEST(Headline, AnAATestSaysNoClearDifference) {
  Outcome text = runProgram(campaign({{"A", false}, {"D", false}}));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::vector<std::string> lines = linesOf(text.out);
  ASSERT_GE(lines.size(), 3u) << text.out;
  EXPECT_EQ(lines[0].rfind("D against A: no clear difference (speed-up ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "  families that differ, of 3: none");
  EXPECT_EQ(lines[2], "");
}

TEST(Headline, NamesTheFirstThreeFamiliesThatDifferAndCountsTheRest) {
  // F takes three times E's time in each of five families.
  const Families five = {{"g1", 12}, {"g2", 12}, {"g3", 12}, {"g4", 12}, {"g5", 12}};
  std::vector<std::string> args = {kReport, "--limit", "10"};
  for (int r = 1; r <= 3; r++) args.push_back(repeatDir("E", r, true, true, five, true));
  for (int r = 1; r <= 3; r++) args.push_back(repeatDir("F", r, false, true, five, true));
  Outcome text = runProgram(args);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::vector<std::string> lines = linesOf(text.out);
  ASSERT_GE(lines.size(), 3u) << text.out;
  const std::string thrice = "(2\\.9\\d|3\\.0\\d)x slower";
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^F against E: " + thrice +
                                                     " \\(speed-up 0\\.33\\d, 95% interval .*\\), beyond the noise band ")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("  families that differ, of 5: g1 " + thrice + "; g2 " + thrice +
                                                    "; g3 " + thrice + " and 2 more")))
      << lines[1];
  EXPECT_EQ(lines[2], "");
}

TEST(Headline, PlainResultDirectoriesHaveNone) {
  // The same runs without a campaign in their meta.json, named by hand.
  std::vector<std::string> args = {kReport, "--limit", "10"};
  for (const auto& [name, faster] : std::vector<std::pair<std::string, bool>>{{"A", false}, {"B", true}})
    for (int r = 1; r <= 3; r++) args.push_back(name + "=" + repeatDir(name, r, faster, false));
  Outcome text = runProgram(args);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.rfind("configuration ", 0), 0u) << text.out;
  args.insert(args.begin() + 1, {"--format", "json"});
  Outcome json = runProgram(args);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.find("\"headline\""), std::string::npos);
}

#if defined(VEMLOX_BIN) && defined(VEMLOX_SHARD_BIN)
TEST(Headline, APlannedWorkDirectoryHasOne) {
  // Two configurations of one tool that answers at once, 2 repeats each.
  const std::string dir = scratch() + "/planned";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/in").c_str(), 0755);
  for (int i = 0; i < 3; i++) writeFile(dir + "/in/p" + std::to_string(i) + ".cnf", "p cnf 1 1\n1 0\n");
  std::string plan = "inputs = [\"" + dir + "/in/*.cnf\"]\nrepeats = 2\nseed = 1\n[limits]\ncpu = 5\n";
  for (const char* name : {"A", "B"})
    plan += std::string("[[configuration]]\nname = \"") + name +
            "\"\ncommand = [\"/bin/sh\", \"-c\", \"echo s SATISFIABLE\"]\n";
  writeFile(dir + "/c.toml", plan);
  Outcome planned = runProgram({VEMLOX_SHARD_BIN, "plan", dir + "/c.toml", dir + "/W"});
  ASSERT_EQ(planned.exitCode, 0) << planned.err;
  Outcome work = runProgram({VEMLOX_SHARD_BIN, "work", "--workers", "1", "--vemlox", VEMLOX_BIN, dir + "/W"});
  ASSERT_EQ(work.exitCode, 0) << work.err;
  Outcome text = runProgram({kReport, dir + "/W"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::vector<std::string> lines = linesOf(text.out);
  ASSERT_GE(lines.size(), 2u) << text.out;
  EXPECT_EQ(lines[0].rfind("B against A: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; solved 3 against 3"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "");
}
#endif

}  // namespace
