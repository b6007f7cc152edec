// The pure parts of vemlox-shard: list parsing, the round-robin split, the
// chunks and their positions file, the records of a table, the checks that
// guard a merge and the order of merged rows.
#include "scale/chunk.h"
#include "scale/merge.h"
#include "scale/split.h"

#include <gtest/gtest.h>

static std::vector<std::string> numbered(size_t n) {
  std::vector<std::string> inputs;
  for (size_t i = 0; i < n; ++i) inputs.push_back("in" + std::to_string(i));
  return inputs;
}

static ShardResult shardWith(const std::string& dir, std::vector<std::string> rows,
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
      // No entry can be taken for an option: a relative name that starts
      // with '-' is given as the same file, "./" in front.
      {"--cpu\nf1.smt2\n--out\nprecious.txt\n-\n-x\n", {"./--cpu", "f1.smt2", "./--out", "precious.txt", "./-", "./-x"}},
      {"a-b\n/abs/-x\n./-y\ndir/-z\n", {"a-b", "/abs/-x", "./-y", "dir/-z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseInputList(c.text), c.inputs) << "list: " << c.text;
}

TEST(Split, DealsRoundRobin) {
  std::vector<std::string> in = numbered(7);
  EXPECT_EQ(pickShard(in, 3, 0), (std::vector<std::string>{"in0", "in3", "in6"}));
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
        results.push_back(shardWith("s" + std::to_string(i), pickShard(in, shards, i)));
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
  std::vector<ShardResult> shards = {shardWith("a", {"1", "3"}), shardWith("b", {"2"})};
  EXPECT_EQ(mergedRows(shards, false), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_EQ(mergedRows(shards, true), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(InterleaveProblem, RefusesCountsNoRoundRobinSplitGives) {
  struct Case {
    std::vector<size_t> rows;
    bool fine;
  } cases[] = {
      {{3}, true},        {{3, 3, 3}, true},  {{3, 3, 2}, true}, {{3, 2, 2}, true},
      {{1, 0, 0}, true},  {{0, 0}, true},     {{2, 3}, false},  // a later shard longer: shards out of order
      {{3, 1}, false},                                          // a shard cut short
      {{3, 2, 1}, false}, {{2, 2, 3}, false},
  };
  for (const Case& c : cases) {
    std::vector<ShardResult> shards;
    for (size_t i = 0; i < c.rows.size(); ++i)
      shards.push_back(shardWith("s" + std::to_string(i), std::vector<std::string>(c.rows[i], "r")));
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
    std::vector<ShardResult> shards = {shardWith("one", {}, "File,Status,Cpu"), shardWith("two", {}, "File,Status,Cpu"),
                                       shardWith("three", {}, c.other)};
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

// A capture name that a shard before holds takes the next free number,
// skipping a name that any shard holds; its three files move together.
TEST(CaptureTargets, ANameThatAShardBeforeHoldsTakesTheNextFreeNumber) {
  using Names = std::vector<std::string>;
  std::vector<ShardResult> shards = {shardWith("a", {}), shardWith("b", {}), shardWith("c", {})};
  shards[0].captures = {"x.smt2.check", "x.smt2.stderr", "x.smt2.stdout"};
  shards[1].captures = {"y.smt2.stderr", "y.smt2.stdout"};
  EXPECT_EQ(captureTargets(shards), (std::vector<Names>{shards[0].captures, shards[1].captures, {}}));
  shards[2].captures = {"x.smt2.2.stdout", "x.smt2.stderr", "x.smt2.stdout"};
  EXPECT_EQ(captureTargets(shards)[2], (Names{"x.smt2.2.stdout", "x.smt2.3.stderr", "x.smt2.3.stdout"}));
  shards[1].captures = {"x.smt2.stdout"};
  EXPECT_EQ(captureTargets(shards)[1], Names{"x.smt2.3.stdout"});
  EXPECT_EQ(captureTargets(shards)[2], (Names{"x.smt2.2.stdout", "x.smt2.4.stderr", "x.smt2.4.stdout"}));
}

// The chunk count: at least minPerWorker per worker, more while a job costs
// under 1% of the work, at most 100 per worker, never above the inputs or
// the cap.
TEST(ChunkCount, BoundedByWorkersWorkInputsAndCap) {
  ChunkSettings parallel;  // 7 workers, 0.02 s a job
  parallel.workers = 7;
  parallel.jobCost = 0.02;
  ChunkSettings slurm;  // an engine of 2.5 s a job and a cap: a task per chunk, 20 at once
  slurm.workers = 20;
  slurm.jobCost = 2.5;
  slurm.minPerWorker = 2;
  slurm.maxChunks = 1001;
  auto with = [](ChunkSettings settings, size_t chunks, size_t maxChunks) {
    settings.chunks = chunks;
    settings.maxChunks = maxChunks;
    return settings;
  };
  ChunkSettings free = parallel;
  free.jobCost = 0;
  struct Case {
    size_t inputs;
    double work;
    ChunkSettings settings;
    size_t count;
  } cases[] = {
      {0, 0, parallel, 0},
      {1, 1, parallel, 1},
      {50, 50, parallel, 50},                     // the least, 112, above the inputs
      {5000, 1000, parallel, 500},                // 1% of the work buys 500 jobs
      {100000, 1e5, parallel, 700},               // at most 100 per worker
      {100000, 10, parallel, 112},                // short work: still 16 per worker
      {100000, 1e5, free, 700},                   // a free engine: the most
      {50, 50, slurm, 40},                        // 2 per worker
      {100000, 1e5, slurm, 400},                  // 1% of 100,000 s is 400 tasks
      {100000, 1e9, slurm, 1001},                 // MaxArraySize caps
      {100000, 1e5, with(parallel, 3, 0), 3},     // asked for
      {10, 1e5, with(parallel, 30, 0), 10},       // asked for, above the inputs
      {100000, 1e5, with(parallel, 30, 20), 20},  // asked for, above the cap
  };
  for (const Case& c : cases)
    EXPECT_EQ(chunkCount(c.inputs, c.work, c.settings), c.count)
        << c.inputs << " inputs, " << c.work << " s, " << c.settings.workers << " workers at " << c.settings.jobCost
        << " s, asked " << c.settings.chunks << ", cap " << c.settings.maxChunks;
}

// Every list position must land in exactly one chunk, whatever the plan.
static void expectEveryPositionOnce(const std::vector<std::vector<size_t>>& chunks, size_t n) {
  std::vector<int> seen(n, 0);
  for (const std::vector<size_t>& chunk : chunks)
    for (size_t position : chunk) {
      ASSERT_LT(position, n);
      ++seen[position];
    }
  EXPECT_EQ(seen, std::vector<int>(n, 1));
}

// A first campaign: runs of consecutive inputs, the first n mod C one
// longer; a chunk over the budget of names is halved until it fits.
TEST(PlanChunks, ConsecutiveRunsWithoutEarlierTimes) {
  struct Case {
    size_t inputs, chunks, budget;
    std::vector<std::vector<size_t>> plan;
  } cases[] = {
      {1, 4, 0, {{0}}},
      {4, 4, 0, {{0}, {1}, {2}, {3}}},
      {10, 4, 0, {{0, 1, 2}, {3, 4, 5}, {6, 7}, {8, 9}}},
      {7, 1, 0, {{0, 1, 2, 3, 4, 5, 6}}},
      // Names "inK" cost 3 bytes, a NUL and a pointer: 12 each.
      {4, 1, 24, {{0, 1}, {2, 3}}},
      {5, 1, 24, {{0, 1}, {2}, {3, 4}}},
      {3, 1, 11, {{0}, {1}, {2}}},  // a name alone over the budget stays
  };
  for (const Case& c : cases) {
    ChunkSettings settings;
    settings.chunks = c.chunks;
    settings.argBudget = c.budget;
    std::vector<std::vector<size_t>> plan = planChunks(numbered(c.inputs), {}, settings);
    EXPECT_EQ(plan, c.plan) << c.inputs << " inputs in " << c.chunks << ", budget " << c.budget;
    expectEveryPositionOnce(plan, c.inputs);
  }
}

// With earlier times: inputs the earlier campaign lacks first, then the
// longest; each into the chunk with the least work (the lowest-numbered of
// equals), the first C one to each chunk; a chunk's inputs in list order.
TEST(PlanChunks, LongestFirstWithEarlierTimes) {
  const double u = unknownTime;
  struct Case {
    std::vector<double> times;
    size_t chunks;
    std::vector<std::vector<size_t>> plan;
  } cases[] = {
      {{2, 9, 4}, 3, {{1}, {2}, {0}}},  // chunk 0 holds the longest
      {{1, 5, 3, 4, 2}, 2, {{0, 1, 4}, {2, 3}}},
      // The unknown weighs as the longest known (5) and goes first.
      {{1, 5, 3, u, 2, 4}, 2, {{0, 3, 5}, {1, 2, 4}}},
      {{u, u, u, u}, 2, {{0, 2}, {1, 3}}},                // none known: list order
      {{3, 3, 3, 3, 3, 3}, 3, {{0, 3}, {1, 4}, {2, 5}}},  // ties: list order
      {{7, 1, 1, 1, 1, 1, 1, 1}, 2, {{0}, {1, 2, 3, 4, 5, 6, 7}}},
      {{0, 0, 8}, 5, {{2}, {0}, {1}}},  // no more chunks than inputs
  };
  for (const Case& c : cases) {
    ChunkSettings settings;
    settings.chunks = c.chunks;
    std::vector<std::vector<size_t>> plan = planChunks(numbered(c.times.size()), c.times, settings);
    EXPECT_EQ(plan, c.plan) << ::testing::PrintToString(c.times) << " in " << c.chunks;
    expectEveryPositionOnce(plan, c.times.size());
  }
}

// The positions file as split writes it, and what the merge accepts.
TEST(Positions, WrittenAndParsedBackOrRefusedWithTheLine) {
  std::vector<std::vector<size_t>> plan = {{0, 3, 5}, {1, 2, 4}};
  EXPECT_EQ(positionsText(plan), "0 3 5\n1 2 4\n");
  struct Case {
    const char* text;
    std::vector<std::vector<size_t>> chunks;
    const char* says;  // "" when the file is fine
  } cases[] = {
      {"", {}, ""},
      {"0 3 5\n1 2 4\n", plan, ""},
      {"1 0\n", {{1, 0}}, ""},           // the order of a chunk's rows
      {"0\n\n1\n", {{0}, {}, {1}}, ""},  // a chunk without inputs
      {"0 1", {}, "ends in an unfinished line"},
      {"0 0\n", {}, "line 1: position 0 is given twice"},
      {"0\n2\n", {}, "line 2: position 2 is out of range"},
      {"0 x\n", {}, "line 1: 'x' is no list position"},
      {"0  1\n", {}, "line 1: '' is no list position"},
      {"-1\n", {}, "'-1' is no list position"},
      {"0 1 \n", {{0, 1}}, ""},  // a blank at the end names nothing
      {"99999999999999999999\n", {}, "is no list position"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<size_t>> chunks;
    std::string problem = parsePositions(c.text, "pos", chunks);
    if (*c.says == '\0') {
      EXPECT_EQ(problem, "") << ::testing::PrintToString(c.text);
      EXPECT_EQ(chunks, c.chunks) << ::testing::PrintToString(c.text);
      continue;
    }
    EXPECT_NE(problem.find("'pos'"), std::string::npos) << ::testing::PrintToString(c.text) << ": " << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << ::testing::PrintToString(c.text) << ": " << problem;
  }
}
