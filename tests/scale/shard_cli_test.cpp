// vemlox-shard driven from outside: command line in, files and text out.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs vemlox-shard with `args`, standard input from `input`, in `dir`.
Outcome runShard(const TempDir& dir, const std::vector<std::string>& args,
                 const std::string& input = "") {
  std::vector<std::string> argv = {VEMLOX_SHARD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, input, dir.path);
}

// A shard result directory as vemlox leaves it.
void makeShard(const TempDir& dir, const std::string& name,
               const std::string& stats, const std::string& timeouts,
               const std::vector<std::string>& labels) {
  mkdir((dir / name).c_str(), 0777);
  writeFile(dir / (name + "/stats"), stats);
  writeFile(dir / (name + "/timeouts"), timeouts);
  for (const std::string& label : labels) {
    writeFile(dir / (name + "/" + label + ".stdout"), "out of " + label + "\n");
    writeFile(dir / (name + "/" + label + ".stderr"), "err of " + label + "\n");
  }
}

// One line, the prefix, and the expected words.
void expectError(const Outcome& outcome, const std::string& words,
                 const std::string& context) {
  EXPECT_EQ(outcome.exitCode, 2) << context;
  EXPECT_EQ(outcome.err.rfind("vemlox-shard: ", 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  EXPECT_NE(outcome.err.find(words), std::string::npos)
      << context << ": " << outcome.err;
}

}  // namespace

TEST(ShardCommandLine, RefusesBadArgumentsWithOneLineAndStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "give a mode"},
      {{"cut"}, "unknown mode 'cut'"},
      {{"split", "list"}, "--shards K is needed"},
      {{"split", "--shards", "0", "--index", "0", "list"}, "at least 1"},
      {{"split", "--shards", "2x", "--index", "0", "list"},
       "--shards: '2x' is not a whole number"},
      {{"split", "--shards", "-2", "--index", "0", "list"}, "'-2'"},
      {{"split", "--shards", "99999999999999999999999", "--index", "0", "list"},
       "not a whole number"},
      {{"split", "--shards", "2", "list"}, "either --index I or --out-prefix"},
      {{"split", "--shards", "2", "--index", "0", "--out-prefix", "p", "list"},
       "either --index I or --out-prefix"},
      {{"split", "--shards", "2", "--index", "2", "list"}, "below --shards"},
      {{"split", "--shards", "2", "--index", "0"}, "exactly one list file"},
      {{"split", "--shards", "2", "--index", "0", "a", "b"}, "exactly one"},
      {{"split", "--shards"}, "option '--shards' needs a value"},
      {{"split", "--chunks", "2"}, "unknown option '--chunks'"},
      {{"split", "--shards", "2", "--index", "0", "missing"},
       "cannot open 'missing': No such file or directory"},
      {{"merge", "s0"}, "--out DIR is needed"},
      {{"merge", "--out", "m"}, "at least one shard directory"},
      {{"merge", "--out=m", "--interleave=yes", "s0"}, "unknown option"},
      {{"merge", "--out", "m", "nothere"},
       "cannot open result directory 'nothere': No such file or directory"},
  };
  TempDir dir;
  for (const Case& c : cases)
    expectError(runShard(dir, c.args), c.says,
                ::testing::PrintToString(c.args));
}

TEST(ShardCommandLine, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"split", "--help"},
        {"merge", "-h"}}) {
    Outcome outcome = runShard(dir, args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: vemlox-shard split", 0), 0u);
    EXPECT_EQ(outcome.err, "");
  }
  Outcome version = runShard(dir, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vemlox-shard ", 0), 0u);
}

TEST(ShardSplit, PrintsOneShardOrWritesAllLists) {
  TempDir dir;
  writeFile(dir / "list", "a.smt2\nb c.smt2\n\nd.smt2\ne.smt2\nf.smt2");
  Outcome one = runShard(dir, {"split", "--shards=2", "--index=1", "list"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "b c.smt2\ne.smt2\n");

  Outcome piped = runShard(dir, {"split", "--shards", "3", "--index", "0", "-"},
                           "x\ny\nz\nw\n");
  EXPECT_EQ(piped.out, "x\nw\n");

  Outcome all = runShard(dir, {"split", "--shards", "4", "--out-prefix",
                               "lists.", "list"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(readFile(dir / "lists.0"), "a.smt2\nf.smt2\n");
  EXPECT_EQ(readFile(dir / "lists.1"), "b c.smt2\n");
  EXPECT_EQ(readFile(dir / "lists.2"), "d.smt2\n");
  EXPECT_EQ(readFile(dir / "lists.3"), "e.smt2\n");
  EXPECT_FALSE(exists(dir / "lists.4"));
}

TEST(ShardMerge, JoinsTablesTimeoutsAndMovesCaptures) {
  TempDir dir;
  makeShard(dir, "s0", "File,Status\na,0\nc,9\n", "c\n", {"a", "c"});
  makeShard(dir, "s1", "File,Status\nb,0\n", "", {"b"});
  makeShard(dir, "s2", "File,Status\n", "", {});  // a shard may be empty
  remove((dir / "s1/timeouts").c_str());         // and have no timeouts list
  writeFile(dir / "s0/notes", "not a capture\n");

  Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1", "s2"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(readFile(dir / "m/stats"), "File,Status\na,0\nc,9\nb,0\n");
  EXPECT_EQ(readFile(dir / "m/timeouts"), "c\n");
  for (const char* label : {"a", "b", "c"}) {
    EXPECT_EQ(readFile(dir / "m/" + label + ".stdout"),
              std::string("out of ") + label + "\n");
    EXPECT_EQ(readFile(dir / "m/" + label + ".stderr"),
              std::string("err of ") + label + "\n");
  }
  EXPECT_FALSE(exists(dir / "s0/a.stdout"));
  EXPECT_FALSE(exists(dir / "s1/b.stderr"));
  EXPECT_TRUE(exists(dir / "s0/stats"));  // the shards keep their tables
  EXPECT_TRUE(exists(dir / "s0/notes"));
  EXPECT_FALSE(exists(dir / "m/notes"));
}

TEST(ShardMerge, InterleaveRestoresListOrder) {
  TempDir dir;
  makeShard(dir, "s0", "F\n1\n4\n", "", {});
  makeShard(dir, "s1", "F\n2\n5\n", "", {});
  makeShard(dir, "s2", "F\n3\n", "", {});
  Outcome outcome =
      runShard(dir, {"merge", "--interleave", "--out", "m", "s0", "s1", "s2"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "m/stats"), "F\n1\n2\n3\n4\n5\n");

  Outcome wrongOrder =
      runShard(dir, {"merge", "--interleave", "--out", "n", "s2", "s0", "s1"});
  expectError(wrongOrder, "shard 's0' has 2 rows", "shards out of order");
  EXPECT_FALSE(exists(dir / "n"));
}

// A refused merge must leave every directory as it was: nothing moved,
// nothing written, so that it can be run again once the cause is fixed.
TEST(ShardMerge, RefusesAndLeavesEverythingInPlace) {
  struct Case {
    const char* name;
    const char* otherStats;  // s1's table
    bool outHasFile;
    const char* says;
  } cases[] = {
      {"header differs", "File,Status,Cpu\nb,0,0.1\n", false,
       "shard 's1' has a stats header other than shard 's0'"},
      {"unfinished row", "File,Status\nb,0\nd,", false,
       "'s1/stats' ends in an unfinished line"},
      {"no header", "", false, "'s1/stats' is empty"},
      {"out not empty", "File,Status\nb,0\n", true,
       "will not merge into 'm': the directory is not empty"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    makeShard(dir, "s0", "File,Status\na,0\n", "", {"a"});
    makeShard(dir, "s1", c.otherStats, "", {"b"});
    if (c.outHasFile) {
      mkdir((dir / "m").c_str(), 0777);
      writeFile(dir / "m/stats", "old\n");
    }
    Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
    expectError(outcome, c.says, c.name);
    EXPECT_TRUE(exists(dir / "s0/a.stdout")) << c.name;
    EXPECT_TRUE(exists(dir / "s1/b.stderr")) << c.name;
    if (c.outHasFile) {
      EXPECT_EQ(readFile(dir / "m/stats"), "old\n") << c.name;
    } else {
      EXPECT_FALSE(exists(dir / "m")) << c.name;
    }
  }
}

TEST(ShardMerge, RefusesCapturesOfOneNameInTwoShards) {
  TempDir dir;
  makeShard(dir, "s0", "File\nx.smt2\n", "", {"x.smt2"});
  makeShard(dir, "s1", "File\nx.smt2\n", "", {"x.smt2"});
  Outcome outcome = runShard(dir, {"merge", "--out", "m", "s0", "s1"});
  expectError(outcome, "capture 'x.smt2.stderr' is in shard 's0' and in shard 's1'",
              "clash");
  EXPECT_EQ(readFile(dir / "s1/x.smt2.stdout"), "out of x.smt2\n");
  EXPECT_FALSE(exists(dir / "m"));
}

TEST(ShardMerge, IntoAnEmptyDirectoryThatExists) {
  TempDir dir;
  makeShard(dir, "s0", "File\na\n", "", {"a"});
  mkdir((dir / "m").c_str(), 0777);
  Outcome outcome = runShard(dir, {"merge", "--out=m", "s0"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(dir / "m/stats"), "File\na\n");
}

// rename(2) cannot cross file systems; the merge must copy and remove then.
TEST(ShardMerge, MovesCapturesAcrossFileSystems) {
  TempDir dir;
  struct stat here, shm;
  if (stat(dir.path.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char pattern[] = "/dev/shm/vemlox-shard-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string out = std::string(pattern) + "/m";
  makeShard(dir, "s0", "File\na\n", "", {"a"});
  Outcome outcome = runShard(dir, {"merge", "--out", out, "s0"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(readFile(out + "/a.stdout"), "out of a\n");
  EXPECT_EQ(readFile(out + "/a.stderr"), "err of a\n");
  EXPECT_FALSE(exists(dir / "s0/a.stdout"));
  system(("rm -rf '" + std::string(pattern) + "'").c_str());
}
