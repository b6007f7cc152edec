// A work directory read as its merged table (resultdir/work.h): the checks
// lists of its chunks in the table's row order, and the captures each row
// links to, from files laid out by hand and from a real campaign.
#include "resultdir/work.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The list x/a x/b x/c x/d in two chunks, 0: b d (done), 1: a c (running,
// its row of c not written yet).
struct Work {
  TempDir dir;
  Work() {
    writeFile(dir / "positions", "1 3\n0 2\n");
    writeFile(dir / "list.0", "x/b\nx/d\n");
    writeFile(dir / "list.1", "x/a\nx/c\n");
    for (const char* chunk : {"0", "1"}) mkdir((dir / chunk).c_str(), 0700);
    writeFile(dir / "0/stats", "File,Status\nb,0\nd,0\n");
    writeFile(dir / "done.0", "");
    writeFile(dir / "1/stats", "File,Status\na,0\n");
  }
};

// Record I of the checks is row I's; a record of a run without a row (the
// harness writes it just before the row) waits for it; a chunk without the
// list gives its rows records with an empty verdict, as the merge does.
TEST(CampaignChecks, FollowTheRowsOfTheTableAsTheMergeJoinsThem) {
  const char* none = nullptr;
  struct Case {
    const char* name;
    const char* checks0;
    const char* checks1;
    std::vector<std::string> checks;
  } cases[] = {
      {"both", "b,ok\nd,failed\n", "a,failed\nc,o", {"a,failed\n", "b,ok\n", "d,failed\n"}},
      {"c's record before its row", "b,ok\nd,failed\n", "a,ok\nc,failed\n", {"a,ok\n", "b,ok\n", "d,failed\n"}},
      {"one chunk without", "b,ok\nd,failed\n", none, {"a,\n", "b,ok\n", "d,failed\n"}},
      {"none", none, none, {}},
  };
  for (const Case& c : cases) {
    Work work;
    if (c.checks0) writeFile(work.dir / "0/checks", c.checks0);
    if (c.checks1) writeFile(work.dir / "1/checks", c.checks1);
    CampaignTable table;
    std::vector<std::string> warnings;
    ASSERT_EQ(readCampaignTable(work.dir.path, table, warnings), "") << c.name;
    EXPECT_EQ(table.stats, "File,Status\na,0\nb,0\nd,0\n") << c.name;
    EXPECT_EQ(table.checks, c.checks) << c.name;
    EXPECT_EQ(table.hasChecks, c.checks0 || c.checks1) << c.name;
  }

  Work work;
  writeFile(work.dir / "0/checks", "b,ok\n");
  CampaignTable table;
  std::vector<std::string> warnings;
  EXPECT_NE(readCampaignTable(work.dir.path, table, warnings).find("0/checks' has 1 records for the 2 rows"),
            std::string::npos);
}

// status counts the failed checks from each chunk's checks list, whatever
// --format named, the records of runs with a row only; a chunk without the
// list counts by its Checked column; neither anywhere: no count.
TEST(CampaignChecks, StatusCountsTheFailedChecksOfTheListsElseOfTheColumn) {
  struct Case {
    const char* name;
    const char* stats0;  // chunk 0 (done): rows b, d
    const char* checks0;
    const char* stats1;  // chunk 1 (running): row a; c's record may be there
    const char* checks1;
    const char* failed;  // failed_checks in the JSON
    const char* line;    // in the line, "" for none
  } cases[] = {
      {"lists without the column", "File,Status\nb,0\nd,0\n", "b,failed\nd,failed\n", "File,Status\na,0\n",
       "a,failed\nc,failed\n", "3", ", 3 failed checks, "},
      {"lists over the column", "File,Checked\nb,ok\nd,ok\n", "b,failed\nd,ok\n", "File,Checked\na,ok\n", "a,ok\n", "1",
       ", 1 failed check, "},
      {"a list and a column", "File,Status\nb,0\nd,0\n", "b,failed\nd,ok\n", "File,Checked\na,failed\n", nullptr, "2",
       ", 2 failed checks, "},
      {"the column alone", "File,Checked\nb,failed\nd,\n", nullptr, "File,Checked\na,ok\n", nullptr, "1",
       ", 1 failed check, "},
      {"neither", "File,Status\nb,0\nd,0\n", nullptr, "File,Status\na,0\n", nullptr, "null", ""},
  };
  for (const Case& c : cases) {
    Work work;
    writeFile(work.dir / "0/stats", c.stats0);
    writeFile(work.dir / "1/stats", c.stats1);
    writeFile(work.dir / "claim.1", "");
    writeFile(work.dir / "alive.0", "");  // its worker is at work: running
    if (c.checks0) writeFile(work.dir / "0/checks", c.checks0);
    if (c.checks1) writeFile(work.dir / "1/checks", c.checks1);
    Outcome json = runProgram({VEMLOX_SHARD_BIN, "status", "--json", work.dir.path});
    EXPECT_EQ(json.exitCode, 0) << c.name << ": " << json.err;
    EXPECT_NE(json.out.find("\"done\": 3, "), std::string::npos) << c.name << ": " << json.out;
    EXPECT_NE(json.out.find(std::string("\"failed_checks\": ") + c.failed + ","), std::string::npos)
        << c.name << ": " << json.out;
    Outcome line = runProgram({VEMLOX_SHARD_BIN, "status", work.dir.path});
    EXPECT_EQ(line.out.rfind("3/4 runs, 0 timeouts, 0 memouts, ", 0), 0u) << c.name << ": " << line.out;
    if (*c.line) {
      EXPECT_NE(line.out.find(c.line), std::string::npos) << c.name << ": " << line.out;
    } else {
      EXPECT_EQ(line.out.find("failed check"), std::string::npos) << c.name << ": " << line.out;
    }
  }
}

// A real campaign whose labels repeat within a chunk and across chunks:
// each row's capture "I/NAME" is the output of that row's own input.
TEST(CampaignCaptures, LinkEveryRowToTheOutputOfItsOwnInput) {
  TempDir dir;
  writeFile(dir / "tool", "#!/bin/sh\necho \"input $1\"\n");
  chmod((dir / "tool").c_str(), 0755);
  const std::vector<std::string> inputs = {"x/p", "y/p", "z/p", "w/p.2"};  // the list
  for (const std::string& input : inputs) {
    mkdir((dir / input.substr(0, 1)).c_str(), 0700);
    writeFile(dir / input, "");
  }
  std::string work = dir / "work";
  mkdir(work.c_str(), 0700);
  writeFile(work + "/positions", "1 2\n0 3\n");
  writeFile(work + "/list.0", dir / "y/p\n" + dir / "z/p\n");
  writeFile(work + "/list.1", dir / "x/p\n" + dir / "w/p.2\n");
  Outcome ran = runProgram({VEMLOX_SHARD_BIN, "work", "--chunks", "2", "--vemlox", VEMLOX_BIN, work, "--format",
                            "File:Path", "--", dir / "tool"},
                           "", dir.path);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  CampaignTable table;
  std::vector<std::string> warnings;
  ASSERT_EQ(readCampaignTable(work, table, warnings), "");
  EXPECT_EQ(warnings, std::vector<std::string>());
  std::string stats = "File,Path\n";
  for (const std::string& input : inputs) stats += input.substr(2) + "," + dir / input + "\n";
  EXPECT_EQ(table.stats, stats);
  EXPECT_EQ(table.captures, (std::vector<std::string>{"1/p", "0/p", "0/p.2", "1/p.2"}));
  for (size_t r = 0; r < inputs.size() && r < table.captures.size(); ++r)
    EXPECT_EQ(readFile(work + "/" + table.captures[r] + ".stdout"), "input " + dir / inputs[r] + "\n") << r;

  // Merged, the same rows link to the same outputs, under the names one
  // batch over the whole list gives them.
  Outcome merge = runProgram(
      {VEMLOX_SHARD_BIN, "merge", "--out", dir / "m", "--positions", work + "/positions", work + "/0", work + "/1"});
  ASSERT_EQ(merge.exitCode, 0) << merge.err;
  EXPECT_EQ(readFile(dir / "m/stats"), stats);
  const char* names[] = {"p", "p.3", "p.4", "p.2"};
  for (size_t r = 0; r < inputs.size(); ++r)
    EXPECT_EQ(readFile(dir / "m/" + names[r] + ".stdout"), "input " + dir / inputs[r] + "\n") << r;
}

}  // namespace
