// The pure parts of vemlox-shard: list parsing, the round-robin split, the
// records of a table, the checks that guard a merge and the order of merged
// rows.
#include "scale/merge.h"
#include "scale/split.h"

#include <gtest/gtest.h>

static std::vector<std::string> numbered(size_t n) {
  std::vector<std::string> inputs;
  for (size_t i = 0; i < n; ++i) inputs.push_back("in" + std::to_string(i));
  return inputs;
}

static ShardResult shardWith(const std::string& dir,
                             std::vector<std::string> rows,
                             const std::string& header = "File,Status") {
  ShardResult shard;
  shard.dir = dir;
  shard.header = header;
  shard.rows = std::move(rows);
  return shard;
}

TEST(InputList, KeepsLinesVerbatimAndSkipsEmptyOnes) {
  struct Case {
    const char* text;
    std::vector<std::string> inputs;
  } cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // a typed list often lacks the last "\n"
      {"a\n\n\nb\n", {"a", "b"}},
      {"dir/with blank.smt2\n  lead\n", {"dir/with blank.smt2", "  lead"}},
      {"crlf\r\n", {"crlf\r"}},  // bytes stay as they are
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseInputList(c.text), c.inputs) << "list: " << c.text;
}

TEST(Split, DealsRoundRobin) {
  std::vector<std::string> in = numbered(7);
  EXPECT_EQ(pickShard(in, 3, 0),
            (std::vector<std::string>{"in0", "in3", "in6"}));
  EXPECT_EQ(pickShard(in, 3, 1), (std::vector<std::string>{"in1", "in4"}));
  EXPECT_EQ(pickShard(in, 3, 2), (std::vector<std::string>{"in2", "in5"}));
  EXPECT_EQ(pickShard(in, 1, 0), in);
  EXPECT_TRUE(pickShard(in, 9, 8).empty());
}

// Splitting and interleaving again must give back the list, and every input
// must land in exactly one shard, for every size around the shard count.
TEST(SplitAndInterleave, RestoreTheListForEverySize) {
  for (size_t shards = 1; shards <= 6; ++shards)
    for (size_t n = 0; n <= 3 * shards + 1; ++n) {
      std::vector<std::string> in = numbered(n);
      std::vector<ShardResult> results;
      size_t total = 0;
      for (size_t i = 0; i < shards; ++i) {
        results.push_back(shardWith("s" + std::to_string(i),
                                    pickShard(in, shards, i)));
        total += results.back().rows.size();
      }
      EXPECT_EQ(total, n);
      EXPECT_EQ(interleaveProblem(results), "") << n << " in " << shards;
      EXPECT_EQ(mergedRows(results, true), in) << n << " in " << shards;
    }
}

// A record ends at a line end outside quotes; it keeps its line end, so
// that the merged table holds the shard's bytes.
TEST(RecordsOf, SplitsAtLineEndsOutsideQuotesAndRefusesATornLastRecord) {
  struct Case {
    const char* text;
    std::vector<std::string> records;
    bool whole;
  } cases[] = {
      {"", {}, true},
      {"F\n1\n", {"F\n", "1\n"}, true},
      {"\n\n\n", {"\n", "\n", "\n"}, true},  // a table without --format
      {"F\n\"a\nb\",0\nc,1\n", {"F\n", "\"a\nb\",0\n", "c,1\n"}, true},
      {"F\n\"a\"\"\nb\"\n", {"F\n", "\"a\"\"\nb\"\n"}, true},
      {"F\r\n1\r\n", {"F\r\n", "1\r\n"}, true},
      // An older table's stray quote opens no field: its line is the record.
      {"F\n\"a,1\n2\n", {"F\n", "\"a,1\n", "2\n"}, true},
      {"F\n1", {}, false},
      {"F\n\"a\nb", {}, false},
      {"F\n\"a\nb\"", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> records;
    bool whole = recordsOf(c.text, records);
    EXPECT_EQ(whole, c.whole) << ::testing::PrintToString(c.text);
    if (c.whole) {
      EXPECT_EQ(records, c.records) << ::testing::PrintToString(c.text);
    }
  }
}

TEST(MergedRows, ComeShardByShardUnlessInterleaved) {
  std::vector<ShardResult> shards = {shardWith("a", {"1", "3"}),
                                     shardWith("b", {"2"})};
  EXPECT_EQ(mergedRows(shards, false),
            (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_EQ(mergedRows(shards, true),
            (std::vector<std::string>{"1", "2", "3"}));
}

TEST(InterleaveProblem, RefusesCountsNoRoundRobinSplitGives) {
  struct Case {
    std::vector<size_t> rows;
    bool fine;
  } cases[] = {
      {{3}, true},       {{3, 3, 3}, true}, {{3, 3, 2}, true},
      {{3, 2, 2}, true}, {{1, 0, 0}, true}, {{0, 0}, true},
      {{2, 3}, false},   // a later shard longer: shards out of order
      {{3, 1}, false},   // a shard cut short
      {{3, 2, 1}, false},
      {{2, 2, 3}, false},
  };
  for (const Case& c : cases) {
    std::vector<ShardResult> shards;
    for (size_t i = 0; i < c.rows.size(); ++i)
      shards.push_back(shardWith("s" + std::to_string(i),
                                 std::vector<std::string>(c.rows[i], "r")));
    std::string problem = interleaveProblem(shards);
    EXPECT_EQ(problem.empty(), c.fine) << ::testing::PrintToString(c.rows);
    if (!c.fine) {
      EXPECT_NE(problem.find("--interleave"), std::string::npos);
    }
  }
}

TEST(HeaderMismatch, NamesTheShardAndTheFirstDifferentField) {
  struct Case {
    const char* other;
    const char* says;  // "" when the headers match
  } cases[] = {
      {"File,Status,Cpu", ""},
      {"File,Status,Wall", "field 3 is 'Wall' against 'Cpu'"},
      {"File,Status", "2 fields against 3"},
      {"File,Status,Cpu,Mem", "4 fields against 3"},
      {"File,Status,Cpu ", "field 3 is 'Cpu ' against 'Cpu'"},  // byte for byte
      {"p.File,p.Status,p.Cpu", "field 1 is 'p.File' against 'File'"},
      {"\"File,Status\",Cpu", "field 1 is 'File,Status' against 'File'"},
      {"\"File\",Status,Cpu", "the same fields, written differently"},
  };
  for (const Case& c : cases) {
    std::vector<ShardResult> shards = {
        shardWith("one", {}, "File,Status,Cpu"),
        shardWith("two", {}, "File,Status,Cpu"), shardWith("three", {}, c.other)};
    std::string problem = headerMismatch(shards);
    if (*c.says == '\0') {
      EXPECT_EQ(problem, "") << c.other;
      continue;
    }
    EXPECT_NE(problem.find("shard 'three'"), std::string::npos) << problem;
    EXPECT_NE(problem.find("shard 'one'"), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

TEST(CaptureClash, FindsANameInTwoShards) {
  std::vector<ShardResult> shards = {shardWith("a", {}), shardWith("b", {}),
                                     shardWith("c", {})};
  shards[0].captures = {"x.smt2.stderr", "x.smt2.stdout"};
  shards[1].captures = {"y.smt2.stderr", "y.smt2.stdout"};
  EXPECT_EQ(captureClash(shards), "");
  shards[2].captures = {"x.smt2.stdout"};
  std::string problem = captureClash(shards);
  EXPECT_NE(problem.find("'x.smt2.stdout' is in shard 'a' and in shard 'c'"),
            std::string::npos)
      << problem;
}
