// The campaign file as plan reads it (every error one line with its place),
// the glob language of its inputs, and the interleaved order of the chunks.
#include "resultdir/plan.h"
#include "scale/plan.h"
#include "support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace {

const char* const minimal =
    "inputs = [\"in/*.cnf\"]\n"
    "[[configuration]]\n"
    "name = \"a\"\n"
    "command = [\"sh\"]\n";

TEST(CampaignFile, EveryErrorIsOneLineWithTheFileTheLineAndTheColumn) {
  struct Case {
    const char* what;
    std::string text;
    const char* place;  // "LINE:COLUMN"
    const char* says;
  } cases[] = {
      {"unknown key", std::string("repeat = 3\n") + minimal, "1:1", "unknown key 'repeat'"},
      {"unknown key in a table", std::string(minimal) + "[limits]\ncpus = 3\n", "6:1", "unknown key 'cpus' in [limits]"},
      {"unknown key in a configuration", std::string(minimal) + "proofs = true\n", "5:1",
       "unknown key 'proofs' in a [[configuration]]"},
      {"wrong type", std::string("repeats = \"3\"\n") + minimal, "1:11", "'repeats' is a string"},
      {"float limit", std::string(minimal) + "[limits]\ncpu = 1.5\n", "6:7", "'cpu' is a float"},
      {"limit 0", std::string(minimal) + "[limits]\nwall = 0\n", "6:8", "'wall' is 0"},
      {"limit above 2^31-1", std::string(minimal) + "[limits]\nmem = 2147483648\n", "6:7", "'mem' is 2147483648"},
      {"limit -2", std::string(minimal) + "[limits]\ncpu = -2\n", "6:7", "'cpu' is -2"},
      {"missing command", "inputs = [\"x\"]\n[[configuration]]\nname = \"a\"\n", "2:1",
       "configuration 'a' has no 'command'"},
      {"empty command", "inputs = [\"x\"]\n[[configuration]]\nname = \"a\"\ncommand = []\n", "4:11",
       "'command' is empty"},
      {"missing name", "inputs = [\"x\"]\n[[configuration]]\ncommand = [\"sh\"]\n", "2:1", "without its 'name'"},
      {"two of one name", std::string(minimal) + "[[configuration]]\nname = \"a\"\ncommand = [\"sh\"]\n", "6:8",
       "two configurations are named 'a'"},
      {"name starting with -", "inputs = [\"x\"]\n[[configuration]]\nname = \"-a\"\ncommand = [\"sh\"]\n", "3:8",
       "'-a' is no configuration name"},
      {"name ending in .DIGITS", "inputs = [\"x\"]\n[[configuration]]\nname = \"a.1\"\ncommand = [\"sh\"]\n", "3:8",
       "'a.1' is no configuration name"},
      {"name with a slash", "inputs = [\"x\"]\n[[configuration]]\nname = \"a/b\"\ncommand = [\"sh\"]\n", "3:8",
       "'a/b' is no configuration name"},
      {"no inputs", "[[configuration]]\nname = \"a\"\ncommand = [\"sh\"]\n", "1:1", "no 'inputs'"},
      {"no configuration", "inputs = [\"x\"]\n", "1:1", "no [[configuration]]"},
      {"env value no string", std::string(minimal) + "env = { N = 1 }\n", "5:13", "'env.N' is an integer"},
      {"an item of inputs no string", "inputs = [\"x\", 3]\n[[configuration]]\nname = \"a\"\ncommand = [\"sh\"]\n",
       "1:16", "an item of 'inputs' is an integer"},
      {"tool not in PATH", "inputs = [\"x\"]\n[[configuration]]\nname = \"a\"\ncommand = [\"no-such-tool-here\"]\n",
       "4:12", "the tool 'no-such-tool-here' is no executable file in PATH"},
      {"TOML syntax", "inputs = [\"x\"\n", "1:15", "end-of-file"},
  };
  for (const Case& c : cases) {
    Campaign campaign;
    std::string error = readCampaign("dir/c.toml", c.text, campaign);
    EXPECT_EQ(error.rfind(std::string("dir/c.toml:") + c.place + ": ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
  }
}

TEST(CampaignFile, DefaultsAndRelativePathsFromTheFilesDirectory) {
  TempDir dir;
  writeFile(dir / "c.toml",
            "inputs = [\"in/*.cnf\", \"@lists/l\"]\nseed = 5\n[check]\nchecker = \"bin/check\"\n"
            "[[configuration]]\nname = \"x_+-1\"\ncommand = [\"./bin/tool\", \"./arg\"]\nproof = true\n"
            "env = { B = \"2\", A = \"1\" }\n[[configuration]]\nname = \"y\"\ncommand = [\"sh\"]\n");
  mkdir((dir / "bin").c_str(), 0755);
  for (const char* program : {"bin/tool", "bin/check"}) {
    writeFile(dir / program, "#!/bin/sh\n");
    chmod((dir / program).c_str(), 0755);
  }
  Campaign c;
  ASSERT_EQ(readCampaign(dir / "c.toml", readFile(dir / "c.toml"), c), "");
  EXPECT_EQ(c.repeats, 1u);
  EXPECT_EQ(c.seed, 5u);
  EXPECT_EQ(c.format, defaultCampaignFormat);
  EXPECT_EQ(c.inputs, (std::vector<std::string>{dir.path + "/in/*.cnf", "@" + dir.path + "/lists/l"}));
  EXPECT_EQ(c.checker, dir.path + "/bin/check");
  ASSERT_EQ(c.configurations.size(), 2u);
  // The tool's path from the file's directory, its arguments as given; a
  // bare name is found in PATH now (vemlox searches none).
  EXPECT_EQ(c.configurations[0].command, (std::vector<std::string>{dir.path + "/bin/tool", "./arg"}));
  ASSERT_EQ(c.configurations[1].command.size(), 1u);
  EXPECT_EQ(c.configurations[1].command[0][0], '/');
  EXPECT_EQ(c.configurations[1].command[0].substr(c.configurations[1].command[0].size() - 3), "/sh");
  // The environment in the names' byte order, whatever the file's order.
  EXPECT_EQ(c.configurations[0].env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "2"}}));
  // vemlox's own defaults where the file gives no limit.
  EXPECT_EQ(harnessOptions(c, c.configurations[0]),
            (std::vector<std::string>{"--format", "File:Path:Status:Cpu:Wall:Mem:Limit:Answer:Checked", "--check",
                                      dir.path + "/bin/check", "--proof"}));
  Campaign limited;
  ASSERT_EQ(readCampaign("c.toml",
                         std::string(minimal) + "[limits]\ncpu = -1\nwall = 2147483647\nmem = 1\napplyMem = true\n",
                         limited),
            "");
  EXPECT_EQ(harnessOptions(limited, limited.configurations[0]),
            (std::vector<std::string>{"--cpu", "-1", "--wall", "2147483647", "--mem", "1", "--applyMem", "--format",
                                      "File:Path:Status:Cpu:Wall:Mem:Limit:Answer:Checked"}));
}

TEST(CampaignInputs, GlobsInByteOrderHiddenLeftOutEachInputOnce) {
  TempDir dir;
  for (const char* folder : {"a", "a/deep", "a/deep/er", "a/.dot", "b"}) mkdir((dir / folder).c_str(), 0755);
  for (const char* name : {"a/x.cnf", "a/B.cnf", "a/deep/er/y.cnf", "a/.hidden.cnf", "a/.dot/z.cnf", "b/x.cnf",
                           "b/x.txt"})
    writeFile(dir / name, "");
  writeFile(dir / "l", "b/x.txt\n\na/x.cnf\n");
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> inputs;  // below dir
  } cases[] = {
      {{"a/*.cnf"}, {"a/B.cnf", "a/x.cnf"}},
      {{"**/*.cnf"}, {"a/B.cnf", "a/deep/er/y.cnf", "a/x.cnf", "b/x.cnf"}},
      {{"a/**/*.cnf"}, {"a/B.cnf", "a/deep/er/y.cnf", "a/x.cnf"}},
      {{"a/**"}, {"a/B.cnf", "a/deep/er/y.cnf", "a/x.cnf"}},
      {{"a/.*.cnf"}, {"a/.hidden.cnf"}},
      {{"?/x.[ct]*"}, {"a/x.cnf", "b/x.cnf", "b/x.txt"}},
      {{"b/x.[!c]*"}, {"b/x.txt"}},
      {{"b/*", "**/x.cnf"}, {"b/x.cnf", "b/x.txt", "a/x.cnf"}},
      {{"@l", "a/*.cnf"}, {"b/x.txt", "a/x.cnf", "a/B.cnf"}},
      {{"a/deep/er/y.cnf", "a/**/y.cnf"}, {"a/deep/er/y.cnf"}},
      // One input, one name: "." and ".." go by name.
      {{"./a/deep/../x.cnf", "a/x.cnf"}, {"a/x.cnf"}},
  };
  for (const Case& c : cases) {
    std::string text = "inputs = [";
    for (const std::string& p : c.patterns) text += "\"" + p + "\", ";
    text += "]\n[[configuration]]\nname = \"a\"\ncommand = [\"sh\"]\n";
    writeFile(dir / "c.toml", text);
    Campaign campaign;
    ASSERT_EQ(readCampaign(dir / "c.toml", text, campaign), "");
    std::vector<std::string> inputs, expected;
    ASSERT_EQ(expandInputs(campaign, inputs), "") << c.patterns[0];
    for (const std::string& input : c.inputs) expected.push_back(dir.path + "/" + input);
    EXPECT_EQ(inputs, expected) << c.patterns[0];
  }
  // A pattern that matches nothing, and a list entry that is no file, are
  // errors at the pattern's place.
  writeFile(dir / "b/new\nline.cnf", "");
  for (const char* pattern : {"a/*.smt2", "@l2", "@missing", "b/new*"}) {
    writeFile(dir / "l2", "nothing/here.cnf\n");
    std::string text = std::string("inputs = [\"a/x.cnf\", \"") + pattern + "\"]\n[[configuration]]\nname = " +
                       "\"a\"\ncommand = [\"sh\"]\n";
    Campaign campaign;
    ASSERT_EQ(readCampaign(dir / "c.toml", text, campaign), "");
    std::vector<std::string> inputs;
    std::string error = expandInputs(campaign, inputs);
    EXPECT_EQ(error.rfind(dir / "c.toml" + ":1:22: ", 0), 0u) << error;
  }
}

TEST(CampaignOrder, EverySliceHoldsEveryGroupOnceInTheSeedsOrder) {
  // The generator's published first outputs for seed 1234567.
  SplitMix64 random(1234567);
  for (uint64_t expected : {6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
                            4593380528125082431ULL, 16408922859458223821ULL})
    EXPECT_EQ(random.next(), expected);

  const size_t groups = 6, slices = 40;
  std::vector<PlanChunk> order = interleavedOrder(groups, slices, 1);
  ASSERT_EQ(order.size(), groups * slices);
  std::set<std::vector<uint32_t>> turns;
  std::vector<size_t> first(groups, 0);
  for (size_t s = 0; s < slices; ++s) {
    std::vector<uint32_t> turn;
    for (size_t i = s * groups; i < (s + 1) * groups; ++i) {
      EXPECT_EQ(order[i].slice, s);
      turn.push_back(order[i].group);
    }
    first[turn[0]]++;
    std::vector<uint32_t> sorted = turn;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t g = 0; g < groups; ++g) EXPECT_EQ(sorted[g], g) << "slice " << s;
    turns.insert(turn);
  }
  // Shuffled, not one fixed turn: the slices' orders differ, and every
  // group goes first now and then.
  EXPECT_GT(turns.size(), slices / 2);
  for (size_t g = 0; g < groups; ++g) EXPECT_GT(first[g], 0u) << g;
  // The seed's order, and only the seed's.
  auto same = [](const std::vector<PlanChunk>& a, const std::vector<PlanChunk>& b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].group != b[i].group || a[i].slice != b[i].slice) return false;
    return a.size() == b.size();
  };
  EXPECT_TRUE(same(order, interleavedOrder(groups, slices, 1)));
  EXPECT_FALSE(same(order, interleavedOrder(groups, slices, 2)));
  // The order itself, as a second implementation of the generator and the
  // shuffle draws it (the plans of earlier versions stay the plans).
  std::vector<uint32_t> drawn;
  for (const PlanChunk& chunk : interleavedOrder(4, 3, 1)) drawn.push_back(chunk.group);
  EXPECT_EQ(drawn, (std::vector<uint32_t>{2, 0, 3, 1, 1, 2, 0, 3, 3, 2, 0, 1}));
  // One group has one order.
  for (const PlanChunk& chunk : interleavedOrder(1, 3, 9)) EXPECT_EQ(chunk.group, 0u);
}

TEST(CampaignPlanFile, ReadsBackAsWrittenAndRefusesWhatNoPlanHolds) {
  Campaign campaign;
  ASSERT_EQ(readCampaign("c.toml",
                         "inputs = [\"x\"]\nrepeats = 2\nseed = 9223372036854775807\n"
                         "[[configuration]]\nname = \"a\"\ncommand = [\"sh\", \"a b\"]\nenv = { \"K\" = \"v\\nw\" }\n"
                         "[[configuration]]\nname = \"b\"\ncommand = [\"true\"]\n",
                         campaign),
            "");
  CampaignPlan plan = planCampaign(campaign, 7, 3, "ab12");
  ASSERT_EQ(plan.groups.size(), 4u);
  EXPECT_EQ(plan.groups[1].dir, "a.2");
  EXPECT_EQ(plan.slices, 3u);
  std::string text = planText(plan);
  CampaignPlan back;
  ASSERT_EQ(parsePlan(text, "plan.json", back), "");
  EXPECT_EQ(planText(back), text);
  EXPECT_EQ(back.seed, 9223372036854775807u);
  EXPECT_EQ(back.groups[0].command[1], "a b");
  EXPECT_EQ(back.groups[0].env, (std::vector<std::pair<std::string, std::string>>{{"K", "v\nw"}}));
  EXPECT_EQ(plannedChunkDir(back, 0), "groups/" + back.groups[back.chunks[0].group].dir + "/0");

  // A chunk named twice (the first one in place of the second), a plan cut
  // short, a count that the inputs do not give.
  std::string twice = text;
  size_t chunks = twice.find("\"chunks\"");
  size_t first = twice.find('[', twice.find('[', chunks) + 1), second = twice.find('[', first + 1);
  twice.replace(second, twice.find(']', second) - second + 1, twice.substr(first, twice.find(']', first) - first + 1));
  for (const std::string& bad : {twice, std::string("{}"), text.substr(0, text.size() / 2),
                                 std::string(text).replace(text.find("\"slices\": 3"), 11, "\"slices\": 4")}) {
    CampaignPlan none;
    EXPECT_NE(parsePlan(bad, "p", none), "");
  }
}

// The widest folder below `dir` (its entries), and all entries below it.
void countEntries(const std::string& dir, size_t& widest, size_t& all) {
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  size_t here = 0;
  std::vector<std::string> folders;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    here++;
    struct stat st{};
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(dir + "/" + name);
  }
  closedir(d);
  widest = std::max(widest, here);
  all += here;
  for (const std::string& folder : folders) countEntries(folder, widest, all);
}

// No folder of a work directory grows past 10,000 entries, whatever
// --slice, and a work directory holds at most 100,000 chunks: a plan over
// either is refused in one line that names the least --slice that fits,
// and makes nothing.
TEST(CampaignPlanSize, NoFolderPastTenThousandEntriesWhateverTheSlice) {
  struct Case {
    size_t configurations, repeats, inputs, slice;
    const char* refused;  // "" where the plan is made
  } cases[] = {
      {1, 1, 2499, 1, ""},  // a group's folder: 2,499 lists and positions now, 9,999 entries once it runs
      {1, 1, 2500, 1, "2500 inputs in slices of 1 are 2500 chunks per group, more than the 2499 that a group's "
                      "folder holds (10000 entries once it runs); give --slice 2 or more"},
      {1, 1, 9000, 1, "give --slice 4 or more"},
      {1, 1, 9000, 4, ""},
      {10, 5, 2100, 1, "50 groups of 2100 chunks are 105000 chunks, more than the 100000 of a work directory; "
                      "give --slice 2 or more"},
      {10, 5, 2100, 2, ""},
      {1, 10001, 1, 1, "10001 groups (configurations times repeats) are more than the 10000 that a folder holds"},
  };
  TempDir dir;
  mkdir((dir / "in").c_str(), 0755);
  size_t made = 0;
  for (const Case& c : cases) {
    for (; made < c.inputs; ++made) writeFile(dir / ("in/" + std::to_string(100000 + made) + ".cnf"), "");
    std::ofstream list(dir / "list");
    for (size_t i = 0; i < c.inputs; ++i) list << "in/" << 100000 + i << ".cnf\n";
    list.close();
    std::string text = "inputs = [\"@list\"]\nrepeats = " + std::to_string(c.repeats) + "\n";
    for (size_t k = 0; k < c.configurations; ++k)
      text += "[[configuration]]\nname = \"c" + std::to_string(k) + "\"\ncommand = [\"sh\"]\n";
    writeFile(dir / "c.toml", text);
    std::string label = std::to_string(c.configurations) + "x" + std::to_string(c.repeats) + "x" +
                        std::to_string(c.inputs) + " --slice " + std::to_string(c.slice);
    std::string work = dir / "W";
    std::string error = planWork(dir / "c.toml", work, c.slice);
    if (*c.refused) {
      EXPECT_NE(error.find(c.refused), std::string::npos) << label << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << label;
      EXPECT_FALSE(exists(work)) << label;
      continue;
    }
    ASSERT_EQ(error, "") << label;
    size_t widest = 0, all = 0;
    countEntries(work, widest, all);
    size_t groups = c.configurations * c.repeats, slices = (c.inputs + c.slice - 1) / c.slice;
    EXPECT_EQ(all, 4 + groups * (slices + 2)) << label;  // campaign.toml, inputs, plan.json, groups
    EXPECT_EQ(widest, std::max(groups, slices + 1)) << label;
    // Running, a group's folder gains a result directory, a claim and an end per slice.
    EXPECT_LE(4 * slices + 3, planFolderEntries) << label;
    EXPECT_LE(groups * slices, planChunkBudget) << label;
    ASSERT_EQ(system(("rm -rf '" + work + "'").c_str()), 0);
  }
}

// Slices by earlier times: as many as asked, none empty, each cut once the
// inputs before it hold its share of the total.
TEST(CampaignOrder, SlicesByTimeHoldEqualSharesInListOrder) {
  struct Case {
    std::vector<double> expected;
    size_t slices;
    std::vector<size_t> starts;
  } cases[] = {
      {{1, 1, 1, 1, 1, 1}, 3, {0, 2, 4}},
      {{8, 1, 1, 1, 1, 1, 1, 1, 1}, 2, {0, 1}},          // one long input is a slice of its own
      {{1, 1, 1, 1, 1, 1, 1, 1, 12}, 3, {0, 7, 8}},      // the later slices keep an input each
      {{1, 1, 1, 1, 1, 1, 1, 1, 12}, 2, {0, 8}},
      {{0, 0, 0, 0}, 2, {0, 1}},                         // no time known: still as many slices
      {{5, 5}, 4, {0, 1}},                               // never more slices than inputs
  };
  for (const Case& c : cases) EXPECT_EQ(timedStarts(c.expected, c.slices), c.starts) << c.slices;

  // The times of earlier result directories, keyed by File, summed over
  // the configurations named; an input that one lacks at its median.
  TempDir dir;
  mkdir((dir / "a").c_str(), 0755);
  mkdir((dir / "b").c_str(), 0755);
  writeFile(dir / "a/stats", "File,Wall\nx,1\ny,3\nz,10\n");
  writeFile(dir / "b/stats", "File,Cpu\nx,2\nz,4\n");
  Campaign campaign;
  ASSERT_EQ(readCampaign("c.toml",
                         "inputs = [\"x\"]\n[[configuration]]\nname = \"A\"\ncommand = [\"sh\"]\n"
                         "[[configuration]]\nname = \"B\"\ncommand = [\"sh\"]\n",
                         campaign),
            "");
  std::vector<double> expected;
  ASSERT_EQ(expectedTimes(campaign, {"in/x", "in/y", "in/z"}, {{"A", dir / "a"}, {"B", dir / "b"}}, expected), "");
  EXPECT_EQ(expected, (std::vector<double>{3, 7, 14}));
  EXPECT_NE(expectedTimes(campaign, {"in/x"}, {{"C", dir / "a"}}, expected).find("'C' is no configuration"),
            std::string::npos);
}

}  // namespace
