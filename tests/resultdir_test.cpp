// The result directory's own contract: the table's quoting, read back as it
// was written, and appends that leave only whole lines behind.
#include "resultdir/csv.h"
#include "resultdir/dir.h"
#include "resultdir/names.h"
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> split(std::string_view content) {
  std::vector<std::string_view> views;
  std::string scratch;
  splitRecord(content, views, scratch);
  return std::vector<std::string>(views.begin(), views.end());
}

TEST(Csv, QuotesOnlyTheFieldsThatNeedIt) {
  const struct {
    const char* field;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a b;c'", "a b;c'"},
      {"x,y", "\"x,y\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendField(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
    // And it reads back as one field holding exactly the text.
    std::string table = "h,x\n" + out + ",1\n";
    Record header = findRecord(table, 0);
    Record row = findRecord(table, header.next);
    EXPECT_TRUE(row.terminated);
    EXPECT_EQ(row.next, table.size());
    EXPECT_EQ(split(row.content), (std::vector<std::string>{c.field, "1"})) << c.field;
  }
}

TEST(Csv, RecordsOfATableText) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::vector<std::string>> records;
    bool terminated;
  } cases[] = {
      {"plain lines", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, true},
      {"CRLF line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, true},
      {"a quoted line break", "a\n\"x\ny\",2\n", {{"a"}, {"x\ny", "2"}}, true},
      {"a quote inside an unquoted field", "a\"b,c\n", {{"a\"b", "c"}}, true},
      {"a torn last record", "a\n1,2", {{"a"}, {"1", "2"}}, false},
      {"a torn quoted record", "a\n\"x\ny", {{"a"}, {"\"x"}, {"y"}}, false},
      // Older tables were never quoted: an opening quote that does not
      // close where a field may end is text, and the record its line.
      {"an unclosed quote", "\"a,b\nc,d\n", {{"\"a", "b"}, {"c", "d"}}, true},
      {"text after a closing quote", "\"a\"b,c\nd\n", {{"\"a\"b", "c"}, {"d"}}, true},
      {"empty fields", ",,\n", {{"", "", ""}}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> records;
    bool terminated = forEachRecord(c.text, [&](size_t, std::string_view record) { records.push_back(split(record)); });
    EXPECT_EQ(records, c.records) << c.what;
    EXPECT_EQ(terminated, c.terminated) << c.what;
  }
}

TEST(Csv, AQuoteThatNothingClosesIsMarked) {
  // A writer stopped inside a quoted field leaves an opening quote that no
  // quote after it closes; the record reads as its line, marked.
  const struct {
    std::string text;
    bool unclosed;
  } cases[] = {
      {"\"p\n", true},
      {"\"p\nq.sm", true},
      {"\"p\"\"\n", true},
      {"x,\"p\nq", true},
      {"\"p\nq\",1\n", false},  // whole
      {"\"p\nq\"", false},       // closed, only the line end is missing
      {"\"a\"b,c\n", false},     // closed where no field ends: text
      {"a\"b\n", false},         // no opening quote
      {"a,b\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(findRecord(c.text, 0).unclosedQuote, c.unclosed) << c.text;
}

TEST(Csv, ListEntriesAreQuotedLikeFields) {
  for (const char* label : {"a.smt2", "a,b", "x\"y", "line\nbreak", "\"quoted\""}) {
    std::string list;
    appendListEntry(list, label);
    std::vector<std::string> read;
    forEachRecord(list, [&](size_t, std::string_view entry) { read.push_back(listLabel(entry)); });
    EXPECT_EQ(read, std::vector<std::string>{label}) << list;
  }
  // An entry of a list written without quoting reads verbatim.
  EXPECT_EQ(listLabel("a,b"), "a,b");
  EXPECT_EQ(listLabel("\"a"), "\"a");
}

TEST(AppendedFiles, AFailedAppendLeavesTheLinesBeforeIt) {
  TempDir t;
  ResultDir dir;
  ASSERT_EQ(makeResultDir(t / "out", dir), "");
  AppendedFile table;
  ASSERT_EQ(createFile(dir, statsName, "h\n", table), "");
  ASSERT_EQ(appendWhole(dir, table, "row 1\n"), "");
  // A file size limit cuts the next write short, as a full disk does.
  struct rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  struct rlimit small = {16, before.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error = appendWhole(dir, table, "a row longer than the limit\n");
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(error, "cannot write '" + t.path + "/out/stats': File too large");
  EXPECT_EQ(readFile(t / "out/stats"), "h\nrow 1\n");
  closeResultDir(dir);
}

TEST(AppendedFiles, AnAppendNeverCreatesNorFollows) {
  TempDir t;
  ResultDir dir;
  ASSERT_EQ(makeResultDir(t / "out", dir), "");
  AppendedFile table;
  ASSERT_EQ(createFile(dir, statsName, "h\n", table), "");
  std::string path = t / "out/stats";
  unlink(path.c_str());
  EXPECT_EQ(appendWhole(dir, table, "row\n"), "'" + path + "' vanished during the batch");
  EXPECT_FALSE(exists(path));
  writeFile(t / "victim", "");
  symlink((t / "victim").c_str(), path.c_str());
  EXPECT_EQ(appendWhole(dir, table, "row\n"), "'" + path + "' was replaced during the batch");
  unlink(path.c_str());
  writeFile(path, "h\n");  // a new file of the same name is not the table
  EXPECT_EQ(appendWhole(dir, table, "row\n"), "'" + path + "' was replaced during the batch");
  EXPECT_EQ(readFile(t / "victim"), "");
  EXPECT_EQ(readFile(path), "h\n");
  closeResultDir(dir);
}

TEST(AppendedFiles, AFifoAtATablesNameIsRefusedWithoutWaiting) {
  TempDir t;
  ResultDir dir;
  ASSERT_EQ(makeResultDir(t / "out", dir), "");
  ASSERT_EQ(mkfifo((t / "out/stats").c_str(), 0600), 0);
  AppendedFile table;
  EXPECT_EQ(createFile(dir, statsName, "h\n", table),
            "cannot open '" + t.path + "/out/stats': No such device or address");
  closeResultDir(dir);
}

}  // namespace

namespace {

TEST(CaptureNames, ARepeatedLabelTakesTheNextFreeNumber) {
  using Names = std::vector<std::string>;
  const struct {
    Names labels, names;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}},
      {{"p", "p", "p"}, {"p", "p.2", "p.3"}},
      {{"p", "p", "p.2"}, {"p", "p.3", "p.2"}},
      {{"p.2", "p", "p"}, {"p.2", "p", "p.3"}},
      {{"p", "p.2", "p", "p.2"}, {"p", "p.2", "p.3", "p.2.2"}},
      {{"", ""}, {"", ".2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(captureNames(c.labels), c.names) << testing::PrintToString(c.labels);
}

}  // namespace
