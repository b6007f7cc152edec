// vemlox-report over the work directory of a campaign, while it runs, once
// it stopped and once it is done: the real vemlox-shard runs the real
// vemlox over a tool that answers what its input says and, for one input,
// waits until the test lets it go. The report counts the inputs without a
// row as pending, leaves them out of every configuration, never changes
// the work directory, and once every chunk is done says byte for byte what
// it says of the merged directory.
#include "skips.h"
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(VEMLOX_BIN) && defined(VEMLOX_SHARD_BIN)

namespace {

const std::string kReport = REPORT_BIN;
const std::string kVemlox = VEMLOX_BIN;
const std::string kShard = VEMLOX_SHARD_BIN;
const std::vector<std::string> kFormat = {"--cpu", "1", "--format", "File:Path:Status:Answer:Cpu:conflicts"};

// Every file and directory under `dir` with its kind, bits, size, mtime and
// content: what a reader must leave as it found it.
std::string snapshot(const std::string& dir) {
  Outcome listed = runProgram({"/bin/sh", "-c",
                               "cd \"$1\" && find . -printf '%p %y %m %s %T@\\n' | LC_ALL=C sort && "
                               "find . -type f -exec sha256sum {} + | LC_ALL=C sort",
                               "snapshot", dir});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  return listed.out;
}

std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A campaign of 12 inputs in 4 chunks packed by earlier run times, so that
// list order and chunk order differ; the baseline ran the same inputs with
// one answer flipped. The work goes through its states once for all tests.
class PartialReport : public ::testing::Test {
 protected:
  static TempDir* root;
  static std::string work, tool;  // T/live/results, the tool
  static std::vector<std::vector<size_t>> positions;
  static std::vector<std::string> inputs;  // in list order
  static Outcome liveReport;               // of the work while its run waits

  static std::string at(const std::string& name) { return *root / name; }

  // Copies the work directory as it is into T/NAME/results.
  static void keep(const std::string& name) {
    mkdir(at(name).c_str(), 0755);
    Outcome copied = runProgram({"/bin/cp", "-a", work, at(name) + "/results"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
  }

  static void SetUpTestSuite() {
    root = new TempDir;
    mkdir(at("in").c_str(), 0755);
    mkdir(at("live").c_str(), 0755);
    mkdir(at("earlier").c_str(), 0755);
    work = at("live/results");
    mkdir(work.c_str(), 0755);
    std::string list, earlier = "File,Cpu\n";
    for (int i = 0; i < 12; ++i) {
      std::string name = "p" + std::to_string(10 + i) + ".smt2";
      inputs.push_back(at("in/" + name));
      list += inputs.back() + "\n";
      earlier += name + "," + std::to_string(i * 7 % 12) + "\n";
    }
    writeFile(at("list"), list);
    writeFile(at("earlier/stats"), earlier);
    Outcome split = runProgram({kShard, "split", "--workers", "1", "--chunks", "4", "--order-from", at("earlier"),
                                "--out-prefix", work + "/list.", "--positions", work + "/positions", at("list")});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    std::istringstream lines(readFile(work + "/positions"));
    for (std::string line; std::getline(lines, line);) {
      positions.emplace_back();
      std::istringstream words(line);
      for (size_t p; words >> p;) positions.back().push_back(p);
    }
    ASSERT_EQ(positions.size(), 4u);
    // Chunk 0 gives the answer the baseline flips; chunk 1 waits in its
    // second run; the last run of chunk 2 times out.
    for (size_t p = 0; p < inputs.size(); ++p) writeFile(inputs[p], p % 2 ? "unsat\n" : "sat\n");
    writeFile(inputs[positions[0][0]], "liar");
    writeFile(inputs[positions[1][1]], "block");
    writeFile(inputs[positions[2].back()], "spin");
    tool = at("tool");
    writeFile(tool,
              "#!/bin/sh\n"
              "mode=$1\n"
              "for f; do :; done\n"
              "case $(cat \"$f\") in\n"
              "  spin) while :; do :; done ;;\n"
              "  block) if [ \"$mode\" = work ]; then : > '" + at("blocked") + "'\n"
              "           while [ ! -e '" + at("go") + "' ]; do sleep 0.05; done; fi; echo sat ;;\n"
              "  liar) if [ \"$mode\" = flip ]; then echo unsat; else echo sat; fi ;;\n"
              "  *) cat \"$f\" ;;\n"
              "esac\n"
              "echo \"VEMLOX_STAT conflicts $(wc -c < \"$f\")\"\n");
    chmod(tool.c_str(), 0755);
    Outcome base = runProgram(withArgs(withArgs({kVemlox, "--out", at("base")}, kFormat),
                                       withArgs(std::vector<std::string>(inputs), {"--", tool, "flip"})));
    ASSERT_EQ(base.exitCode, 0) << base.err;

    // One worker takes the chunks in order: chunk 0 is done and chunk 1
    // has one row when its second run waits.
    std::vector<std::string> command = withArgs(
        withArgs({kShard, "work", "--chunks", "4", "--workers", "1", "--vemlox", kVemlox, work}, kFormat),
        {"--", tool, "work"});
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (std::string& arg : command) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 600 && !exists(at("blocked")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(exists(at("blocked"))) << "the run of chunk 1 never began";
    keep("running");
    liveReport = runProgram({kReport, "--format", "json", "results", "../base"}, "", at("live"));

    // Stopped by a signal, in that run.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(exists(work + "/stop"));
    keep("stopped");

    writeFile(at("go"), "");
    command.insert(command.begin() + 6, "--resume");
    Outcome resumed = runProgram(command);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // Chunk 2 caught while its last run is being written: its row torn,
    // its timeout listed already.
    keep("torn");
    std::string stats = at("torn/results/2/stats"), text = readFile(stats);
    writeFile(stats, text.substr(0, text.size() - 6));
    ASSERT_NE(readFile(at("torn/results/2/timeouts")), "");
    unlink(at("torn/results/done.2").c_str());
    keep("finished");

    mkdir(at("merged").c_str(), 0755);
    std::vector<std::string> merge = {kShard, "merge", "--positions", work + "/positions", "--out",
                                      at("merged/results")};
    for (int i = 0; i < 4; ++i) merge.push_back(work + "/" + std::to_string(i));
    Outcome merged = runProgram(merge);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
  }

  static void TearDownTestSuite() { delete root; }

  void SetUp() override {
    if (!root || !exists(at("merged/results/stats"))) FAIL() << "the campaign could not be made";
  }

  // vemlox-report ARGS in T/`where`.
  Outcome report(const std::string& where, const std::vector<std::string>& args) {
    return runProgram(withArgs({kReport}, args), "", at(where));
  }

  // Python over the standard output of a report, which it reads as `out`.
  std::string python(const Outcome& outcome, const std::string& code) {
    std::string path = at("out");
    writeFile(path, outcome.out);
    Outcome ran = runProgram({"/usr/bin/env", "python3", "-c", "import csv, json, sys\nout = open(sys.argv[1]).read()\n" + code, path});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    return ran.out;
  }
};

TempDir* PartialReport::root = nullptr;
std::string PartialReport::work, PartialReport::tool;
std::vector<std::vector<size_t>> PartialReport::positions;
std::vector<std::string> PartialReport::inputs;
Outcome PartialReport::liveReport;

TEST_F(PartialReport, InputsWithoutARowArePendingAndLeftOutOfEveryConfiguration) {
  const struct Case {
    const char* state;
    size_t pending;
  } cases[] = {
      {"running", 8},   // chunk 0 done, chunk 1 waits in its second run, 2 and 3 not begun
      {"stopped", 8},   // the waiting run was stopped and has no row
      {"torn", 1},      // the last row of chunk 2 half written
      {"finished", 0},
  };
  // The merged table's rows per input, in list order, by key.
  Outcome all = report("merged", {"--per-input", "--format", "csv", "results"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  writeFile(at("all.csv"), all.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string before = snapshot(at(c.state));
    Outcome json = report(c.state, {"--format", "json", "results", "../base"});
    EXPECT_EQ(json.exitCode, 1) << json.err;  // chunk 0's answer disagrees with the baseline's
    // No word of a torn row or of a list entry without its row.
    std::string warnings;
    std::istringstream lines(json.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("warning") != std::string::npos) warnings += line + "\n";
    const std::string leftOut = "vemlox-report: warning: the inputs that a campaign has not run yet are left out of "
                                "every configuration: '../base' had " + std::to_string(c.pending) + " input";
    if (c.pending == 0)
      EXPECT_EQ(warnings, "");
    else
      EXPECT_TRUE(warnings.rfind(leftOut, 0) == 0 && warnings.find('\n') == warnings.size() - 1) << warnings;
    // The pending column only where some configuration has pending inputs.
    const std::string runs = std::to_string(12 - c.pending), pending = std::to_string(c.pending);
    EXPECT_EQ(python(json,
                     "r = json.loads(out)\n"
                     "for c in r['configurations'] + [r['virtual_best']]:\n"
                     "  print(c['name'], c['runs'], c.get('pending'), c['missing'], c['solved'] + c['timeouts'])\n"
                     "print(len(r['disagreements']))\n"),
              c.pending == 0 ? "results 12 None 0 12\nbase 12 None 0 12\nvirtual best 12 None 0 12\n1\n"
                             : "results " + runs + " " + pending + " 0 " + runs + "\nbase " + runs + " 0 0 " + runs +
                                   "\nvirtual best " + runs + " " + pending + " 0 " + runs + "\n1\n")
        << json.out;
    Outcome summary = report(c.state, {"--format", "csv", "results"});
    EXPECT_EQ(python(summary, "print(list(csv.reader(out.splitlines()))[0][-3])\n"),
              c.pending ? "pending\n" : "missing\n");
    // The rows it has are the merged table's, in its order.
    Outcome rows = report(c.state, {"--per-input", "--format", "csv", "results"});
    EXPECT_EQ(python(rows, "have = list(csv.reader(out.splitlines()))\n"
                           "all = list(csv.reader(open('" + at("all.csv") + "').read().splitlines()))\n"
                           "keys = set(row[0] for row in have)\n"
                           "print(have == [row for row in all if row[0] in keys], len(all) - len(have))\n"),
              "True " + pending + "\n");
    EXPECT_EQ(snapshot(at(c.state)), before) << "the report changed the work directory";
  }
}

TEST_F(PartialReport, OfACampaignThatRunsIsTheReportOfItsState) {
  Outcome copy = report("running", {"--format", "json", "results", "../base"});
  EXPECT_EQ(liveReport.exitCode, copy.exitCode);
  EXPECT_EQ(liveReport.err, copy.err);
  EXPECT_EQ(liveReport.out, copy.out);
}

TEST_F(PartialReport, OnceEveryChunkIsDoneEqualsTheReportOfTheMergedDirectory) {
  const std::vector<std::vector<std::string>> cases = {
      {"--format", "text"},     {"--format", "csv"},      {"--format", "json"},
      {"--format", "latex"},    {"--format", "markdown"}, {"--per-input", "--format", "text"},
      {"--per-input", "--format", "csv"}, {"--per-input", "--format", "json", "--columns", "Cpu:conflicts"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome ofWork = report("live", withArgs(std::vector<std::string>(args), {"results", "../base"}));
    Outcome ofMerged = report("merged", withArgs(std::vector<std::string>(args), {"results", "../base"}));
    EXPECT_EQ(ofWork.exitCode, 1);
    EXPECT_EQ(ofWork.exitCode, ofMerged.exitCode);
    EXPECT_EQ(ofWork.err, ofMerged.err);
    EXPECT_EQ(ofWork.out, ofMerged.out);
  }
}

TEST_F(PartialReport, ThePageOfAFinishedCampaignIsTheMergedOnesWithLinksIntoTheChunks) {
  if (!haveProgram("gnuplot")) SKIP_OR_FAIL_IN_CI("gnuplot is not installed");
  // Before the merge the captures are in the chunks, and the page links them there.
  Outcome ofWork = report("finished", {"--plots", "plots", "results", "../base"});
  Outcome ofMerged = report("merged", {"--plots", "plots", "results", "../base"});
  ASSERT_EQ(ofWork.exitCode, 1) << ofWork.err;
  ASSERT_EQ(ofMerged.exitCode, 1) << ofMerged.err;
  EXPECT_EQ(ofWork.out, ofMerged.out);
  std::string page = readFile(at("finished/plots/index.html")), merged = readFile(at("merged/plots/index.html"));
  // Each run of the work links "I/NAME" where the merged page links its label.
  Outcome links = runProgram(
      {"/usr/bin/env", "python3", "-c",
       "import os, re, sys\n"
       "page, merged, work = open(sys.argv[1]).read(), open(sys.argv[2]).read(), sys.argv[3]\n"
       "names = re.findall(r',\\[\"(\\d+/[^\"]+)\",1\\]', page)\n"
       "print(len(names), all(os.path.isfile(os.path.join(work, n + s)) for n in names for s in ('.stdout', '.stderr')))\n"
       "print(re.sub(r',\\[\"\\d+/[^\"]+\",1\\]', ',1', page) == merged)\n",
       at("finished/plots/index.html"), at("merged/plots/index.html"), at("finished/results")});
  EXPECT_EQ(links.out, "12 True\nTrue\n") << links.err;
  EXPECT_NE(page, merged);
}

}  // namespace

#else
TEST(PartialReport, NeedsTheHarnessAndVemloxShard) { GTEST_SKIP() << "built without vemlox or vemlox-shard"; }
#endif
