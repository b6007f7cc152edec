// A work directory read as the table that merging its chunks gives: the row
// order, the list entries that belong to rows, and a campaign caught at
// every stage, from files laid out by hand as vemlox-shard and vemlox leave
// them.
#include "resultdir/work.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(RowsInListOrder, PutsEachChunksRowsAtTheirPositionsAndLeavesOutThoseWithoutARow) {
  const std::vector<std::vector<size_t>> chunks = {{1, 3}, {0, 4}, {2}};
  const struct Case {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ordered;
  } cases[] = {
      {{{"b", "d"}, {"a", "e"}, {"c"}}, {"a", "b", "c", "d", "e"}},
      {{{"b"}, {"a", "e"}, {}}, {"a", "b", "e"}},  // chunk 0 running, chunk 2 not begun
      {{{}, {}, {}}, {}},
      {{{"b", "d"}}, {"b", "d"}},  // fewer chunks read than planned
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> rows = c.rows;
    EXPECT_EQ(rowsInListOrder(rows, chunks), c.ordered) << ::testing::PrintToString(c.rows);
  }
}

TEST(ListedEnd, DropsTheEntryOfTheRunAfterTheLastRowOnly) {
  const std::vector<std::string> labels = {"a", "b", "c"};
  const struct Case {
    const char* list;
    size_t rows;
    size_t end;
  } cases[] = {
      {"", 1, 0},
      {"a\n", 1, 2},       // a's row is there
      {"a\nb\n", 1, 2},    // b was listed, its row not written yet
      {"b\n", 1, 0},
      {"a\nb", 2, 2},      // a torn entry
      {"a\nb\n", 2, 4},
      {"a\nc\n", 3, 4},    // every run has its row
  };
  for (const Case& c : cases)
    EXPECT_EQ(listedEnd(c.list, 't', c.rows, 0, labels, nullptr), c.end) << c.list << " rows " << c.rows;

  // Repeated labels: the note says which run an entry was begun for.
  const std::vector<std::string> repeated = {"p", "p", "p"};
  ListedMark mark{'t', 2, 10};  // the entry at 2 was begun when the table ended at 10
  EXPECT_EQ(listedEnd("p\np\n", 't', 1, 10, repeated, &mark), 2u);
  EXPECT_EQ(listedEnd("p\np\n", 't', 2, 20, repeated, &mark), 4u);  // its row came
  EXPECT_EQ(listedEnd("p\np\n", 'm', 1, 10, repeated, &mark), 4u);  // the note is of the other list
}

// A work directory of three chunks over the list a b c d e f g, by
// positions 0:{0,1,2} 1:{3,4} 2:{5,6}, with chunk 0 done, chunk 1
// running (a torn row, and d's timeout listed before its row), chunk 2
// not begun.
struct Campaign {
  TempDir dir;
  const std::string header = "File,Status\n";
  Campaign() {
    writeFile(dir / "positions", "0 1 2\n3 4\n5 6\n");
    writeFile(dir / "list.0", "in/a\nin/b\nin/c\n");
    writeFile(dir / "list.1", "in/d\nin/e\n");
    writeFile(dir / "list.2", "in/f\nin/g\n");
    chunk(0, header + "a,0\nb,9\nc,0\n", "b\n", "{\"vemlox\": \"0.1.0\"}\n");
    writeFile(dir / "done.0", "");
    chunk(1, header + "d,9\ne,", "d\ne\n", "{\"vemlox\": \"0.1.0\"}");
  }
  void chunk(size_t index, const std::string& stats, const std::string& timeouts, const std::string& meta) {
    std::string at = dir / std::to_string(index);
    mkdir(at.c_str(), 0700);
    writeFile(at + "/stats", stats);
    writeFile(at + "/timeouts", timeouts);
    writeFile(at + "/meta.json", meta);
  }
};

TEST(CampaignTable, HoldsTheRowsTheChunksHaveInListOrderAndTheRestAsPending) {
  Campaign work;
  CampaignTable table;
  std::vector<std::string> warnings;
  ASSERT_EQ(readCampaignTable(work.dir.path, table, warnings), "");
  EXPECT_EQ(warnings, std::vector<std::string>());
  EXPECT_EQ(table.stats, work.header + "a,0\nb,9\nc,0\nd,9\n");
  EXPECT_EQ(table.timeouts, "b\nd\n");  // e's entry waits for its row
  EXPECT_EQ(table.memouts, "");
  EXPECT_FALSE(table.hasMemouts);
  EXPECT_EQ(table.captures, (std::vector<std::string>{"0/a", "0/b", "0/c", "1/d"}));
  EXPECT_EQ(table.pending, (std::vector<std::string>{"in/e", "in/f", "in/g"}));
  // Every chunk's meta.json under its name, null for the one not begun.
  EXPECT_EQ(table.meta.substr(table.meta.find("\"shards\"")),
            "\"shards\": [\n"
            "    {\"dir\": \"" + work.dir / "0" + "\", \"meta\": {\"vemlox\": \"0.1.0\"}},\n"
                        "    {\"dir\": \"" + work.dir / "1" + "\", \"meta\": {\"vemlox\": \"0.1.0\"}},\n"
                        "    {\"dir\": \"" + work.dir / "2" + "\", \"meta\": null}\n  ]\n}\n");
  int fd = open(work.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(isWorkDir(fd));
  close(fd);
  fd = open((work.dir / "0").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(isWorkDir(fd));  // a chunk is a result directory
  close(fd);
}

TEST(CampaignTable, RefusesChunksThatAreNotOfOneCampaign) {
  const struct Case {
    const char* file;
    std::string text;
    const char* error;
  } cases[] = {
      {"1/stats", "File,Cpu\nd,1\n", "has a stats header other than"},
      {"1/stats", "File,Status\nd,0\ne,0\nx,0\n", "has 3 rows for the 2 inputs of chunk 1"},
      {"positions", "0 1 2\n3 4 5 6\n", "names 2 chunks"},
      {"list.2", "in/f\n", "holds 1 inputs, and line 3"},
      {"positions", "0 1 2\n3 4\n5 5\n", "given twice"},
  };
  for (const Case& c : cases) {
    Campaign work;
    writeFile(work.dir / c.file, c.text);
    CampaignTable table;
    std::vector<std::string> warnings;
    std::string error = readCampaignTable(work.dir.path, table, warnings);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.file << ": " << error;
  }
}

TEST(CampaignTable, AChunkThatIsDoneIsTakenWholeAsAMergeTakesIt) {
  Campaign work;
  writeFile(work.dir / "done.1", "");
  writeFile(work.dir / "1/stats", work.header + "d,9\ne,0\n");
  CampaignTable table;
  std::vector<std::string> warnings;
  ASSERT_EQ(readCampaignTable(work.dir.path, table, warnings), "");
  EXPECT_EQ(table.timeouts, "b\nd\ne\n");  // as merged, even an entry without its row
  EXPECT_EQ(table.pending, (std::vector<std::string>{"in/f", "in/g"}));
  // A done chunk's unfinished line says so; a running chunk's never does.
  writeFile(work.dir / "1/stats", work.header + "d,9\ne,");
  ASSERT_EQ(readCampaignTable(work.dir.path, table, warnings), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("1/stats' ends in an unfinished line though the chunk is done"), std::string::npos);
}

}  // namespace
