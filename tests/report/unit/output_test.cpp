// What the report prints and how names reach each output format: a
// directory may be called anything, and no format may break on it.
#include "report/escape.h"
#include "report/format.h"
#include "report/html.h"
#include "report/inputs.h"
#include "report/load.h"
#include "report/score.h"
#include "resultdir/csv.h"
#include "resultdir/json.h"
#include "resultdir/message.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

namespace {

// A cell of the csv output.
std::string csvCell(const std::string& text) {
  // appendField appends to a string it is given instead of returning one, so this wrapper starts
  // from an empty string to fit the signature the table needs.
  std::string out;
  appendField(out, text);
  return out;
}

// One row of the table below: a function, the input it gets and the exact output it must return.
struct EscapeCase {
  // A plain function pointer, so a function with another parameter type, such as jsonString, needs
  // a wrapper to be listed.
  std::string (*escape)(const std::string&);
  // Printed when the row fails, as all rows share one assertion whose line number doesn't tell
  // them apart.
  const char* name;
  // A std::string and not a char pointer, so a row can give its length explicitly, as the one with
  // control bytes does.
  std::string input;
  std::string expected;
};

// jsonString takes a view; the table wants one signature for all.
std::string json(const std::string& text) { return jsonString(text); }

TEST(Escape, EveryFormat) {
  // The C1 rows split their literals after \x9b because a hex escape takes in every hex digit that
  // follows, so "\x9b31" would not be the byte 9b and then "31". The two bytes c2 9b are one UTF-8
  // character and become a single question mark. Quoting differs by format: gnuplot doubles single
  // quotes, csv doubles double quotes, and json uses backslashes.
  const EscapeCase cases[] = {
      {json, "json plain", "a b", "\"a b\""},
      {json, "json quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {json, "json control bytes", std::string("a\nb\x01", 4), "\"a\\nb\\u0001\""},
      {json, "json keeps UTF-8", "r\xc3\xa9sultat", "\"r\xc3\xa9sultat\""},
      {htmlText, "html markup", "<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {gnuplotString, "gnuplot plain", "fast", "'fast'"},
      {gnuplotString, "gnuplot single quote doubled", "it's", "'it''s'"},
      {gnuplotString, "gnuplot keeps double quotes and backslashes", "a\"b\\n", "'a\"b\\n'"},
      {gnuplotString, "gnuplot line break would end the command", "a\nb;c", "'a?b;c'"},
      {csvCell, "csv plain", "fast", "fast"},
      {csvCell, "csv comma", "a,b", "\"a,b\""},
      {csvCell, "csv quote", "a\"b", "\"a\"\"b\""},
      {csvCell, "csv line break", "a\nb", "\"a\nb\""},
      {markdownCell, "markdown pipe", "a|b", "a\\|b"},
      {markdownCell, "markdown line break", "a\nb", "a?b"},
      {markdownCell, "markdown C1 control (CSI)",
       "a\xc2\x9b"
       "31mb",
       "a?31mb"},
      {plainText, "terminal escape sequence", "\x1b[31mred", "?[31mred"},
      {plainText, "terminal C1 control (CSI)",
       "\xc2\x9b"
       "31mred",
       "?31mred"},
  };
  // EXPECT and not ASSERT, so one broken format doesn't hide the results of the rows after it.
  for (const EscapeCase& c : cases) EXPECT_EQ(c.escape(c.input), c.expected) << c.name;
}

// Two configurations over the inputs a, b and c, parsed from text in memory. GoogleTest builds a
// new fixture for each test, so a test may change settings or replace configs without affecting
// the others. Options that matter while a table is parsed must be set before add; those that
// matter to the report can change between two calls of report.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the calls of add, because parseStats reads the settings: this names the table
    // column that holds the answer.
    settings.answer = "result";
    settings.limit = 10;
    // On a the two configurations contradict each other, on b they agree, and c is a timeout here
    // but solved by the other. That gives a disagreement, a penalised score and a virtual best
    // that differs from both.
    add("fast", "a,0,1.5,sat\nb,0,0.25,unsat\nc,9,10,\n", "c\n");
    // The comma and quotes need escaping in csv, the quotes in json and the pipe in markdown, so
    // this one name tests several formats.
    add("slow, \"odd\" | name", "a,0,3,unsat\nb,0,2,unsat\nc,0,8,sat\n", "");
  }
  // Takes the rows without their header, and the timeouts as a list with one input per line.
  void add(const std::string& name, const std::string& rows, const std::string& timeouts) {
    Config config;
    config.name = name;
    config.dir = "d/" + name;
    std::vector<std::string> warnings;
    // parseStats returns its error text, empty on success. A failing ASSERT leaves add before the
    // push_back, but the calling test goes on with one configuration fewer.
    ASSERT_EQ(parseStats("File,Status,Cpu,result\n" + rows, timeouts, config.dir, settings, config, warnings), "");
    configs.push_back(config);
  }
  std::string report(const std::string& format) {
    // The format stays set after the call, so a later direct call of formatReport uses the last
    // one asked for.
    settings.format = format;
    std::vector<std::string> warnings;
    // Compared anew on every call, so that a setting changed since the last report takes effect.
    Comparison comparison = compare(configs, settings, warnings);
    return formatReport(comparison, configs, settings);
  }
  // A final line break yields no extra entry, while an empty line in the middle stays as "". The
  // line counts and indexes in the tests rely on both.
  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  ReportSettings settings;
  // The order matters: the first configuration is the one the others are measured against in the
  // text report.
  std::vector<Config> configs;
};

TEST_F(Report, TextStartsWithTheDisagreementAndAlignsTheTable) {
  // The eight lines are the disagreement, a blank, the header, three rows (fast, slow and the
  // virtual best), a blank and one comparison.
  std::vector<std::string> out = lines(report("text"));
  // The summary, then one line per comparison with the first configuration.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[6], "");
  // rfind with position 0 can match at the start alone, so a result of 0 means "begins with". The
  // factor fits the geometric mean over a and b, which both solved: 3/1.5 = 2 and 2/0.25 = 8, and
  // the root of 16 is 4, where a plain average would give 5.
  EXPECT_EQ(out[7].rfind("slow, \"odd\" | name against fast: ~4.00x slower", 0), 0u) << out[7];
  EXPECT_EQ(out[0], "DISAGREEMENT on a: fast says sat, slow, \"odd\" | name says unsat");
  EXPECT_EQ(out[1], "");
  EXPECT_EQ(out[2].rfind("configuration ", 0), 0u) << out[2];
  // Right-aligned numbers: every row ends at the same column.
  for (size_t i = 3; i < 6; i++) EXPECT_EQ(out[i].size(), out[2].size()) << out[i];
  EXPECT_EQ(out[5].rfind("virtual best ", 0), 0u);
  // Splitting at whitespace works for this row because the name fast is one word; the other names
  // hold spaces.
  std::istringstream fast(out[3]);
  std::vector<std::string> cells{std::istream_iterator<std::string>(fast), {}};
  // The cpu cell sums the solved runs, 1.5 + 0.25 = 1.750, and leaves out the 10 seconds of the
  // timeout. For par2 the unsolved c adds twice the limit: 1.750 + 2 * 10 = 21.750.
  EXPECT_EQ(cells, (std::vector<std::string>{"fast", "3", "2", "1", "1", "0", "1", "0", "0", "1.750", "21.750"}));
}

TEST_F(Report, CsvIsOneTableWithQuotedNames) {
  std::vector<std::string> out = lines(report("csv"));
  // A header, two configurations and the virtual best: the disagreement and the comparison don't
  // appear, so a reader of the csv meets a single table.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "configuration,runs,solved,sat,unsat,other,timeouts,errors,missing,cpu,par2");
  EXPECT_EQ(out[1], "fast,3,2,1,1,0,1,0,0,1.750,21.750");
  EXPECT_EQ(out[2], "\"slow, \"\"odd\"\" | name\",3,3,1,2,0,0,0,0,13.000,13.000");
  // The fastest solved run of each input: a from fast (1.5, sat), b from fast (0.25, unsat) and c
  // from the other (8, sat), in total 9.750. With nothing unsolved, par2 is the same.
  EXPECT_EQ(out[3], "virtual best,3,3,2,1,0,0,0,0,9.750,9.750");
}

TEST_F(Report, MarkdownListsDisagreementsBeforeTheTable) {
  std::string out = report("markdown");
  size_t disagreement = out.find("**DISAGREEMENTS**");
  size_t table = out.find("| configuration |");
  // Both must be found before they are compared: npos is the largest size_t, so a missing table
  // would otherwise pass as coming after the disagreement.
  ASSERT_NE(disagreement, std::string::npos);
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(disagreement, table);
  // The pipe gets a backslash, since it would otherwise start a new cell; quotes and comma stay as
  // they are.
  EXPECT_NE(out.find("| slow, \"odd\" \\| name | 3 |"), std::string::npos) << out;
}

TEST_F(Report, JsonEscapesNamesAndGivesNullWithoutAScore) {
  // Zero means no limit. Without one the unsolved c has no penalty to add, so par2 becomes null
  // while the cpu sum is still given.
  settings.limit = 0;
  std::string out = report("json");
  EXPECT_EQ(out.find("{\n  \"disagreements\": [\n    {\"key\": \"a\", \"verdicts\": {\"fast\": \"sat\", "
                     "\"slow, \\\"odd\\\" | name\": \"unsat\"}}\n  ],"),
            0u)
      << out;
  EXPECT_NE(out.find("\"limit\": null"), std::string::npos);
  EXPECT_NE(out.find("\"timeouts\": 1, \"errors\": 0, \"missing\": 0, \"cpu\": 1.750, \"par2\": null}"),
            std::string::npos)
      << out;
  // The directory holds the same quotes as the name and has to be escaped as well.
  EXPECT_NE(out.find("\"dir\": \"d/slow, \\\"odd\\\" | name\""), std::string::npos) << out;
}

TEST_F(Report, WithoutAnswerThereAreNoVerdictColumns) {
  // Cleared after SetUp has parsed the tables, so the solved counts and times stay the same and
  // just the sat, unsat and other columns go.
  settings.answer.clear();
  std::vector<std::string> out = lines(report("csv"));
  EXPECT_EQ(out[0], "configuration,runs,solved,timeouts,errors,missing,cpu,par2");
  EXPECT_EQ(out[1], "fast,3,2,1,0,0,1.750,21.750");
}

// Whatever --time reads, the column of its sum is named after it: a summary
// of wall-clock times must not call them CPU times.
TEST_F(Report, TimeColumnIsNamedAfterTheTimeOption) {
  // The column is the option in lower case, for ASCII letters alone: the two bytes c3 84 of the
  // last case must come through unchanged.
  const struct {
    const char* time;
    const char* column;
  } cases[] = {{"Cpu", "cpu"}, {"Wall", "wall"}, {"CPU_Time", "cpu_time"}, {"Zeit\xc3\x84", "zeit\xc3\x84"}};
  for (const auto& c : cases) {
    // The tables are already parsed from their Cpu column, so this changes the label and not the
    // sums, which is why 1.750 is expected each time.
    settings.time = c.time;
    const std::string name = c.column;
    std::istringstream text(lines(report("text")).at(2));
    std::vector<std::string> header{std::istream_iterator<std::string>(text), {}};
    // Guards the end() - 3 below, which would be undefined on a shorter header.
    ASSERT_GE(header.size(), 3u) << c.time;
    EXPECT_EQ(std::vector<std::string>(header.end() - 3, header.end()),
              (std::vector<std::string>{"missing", name, "par2"}))
        << c.time;
    EXPECT_NE(report("markdown").find("| missing | " + name + " | par2 |\n"), std::string::npos) << c.time;
    std::string csvHeader = lines(report("csv")).at(0);
    EXPECT_EQ(csvHeader.substr(csvHeader.rfind(",missing,")), ",missing," + name + ",par2") << c.time;
    std::string json = report("json");
    EXPECT_NE(json.find("\"missing\": 0, \"" + name + "\": 1.750, \"par2\""), std::string::npos) << json;
    // With Cpu the key is rightly there. The closing quote in the search keeps "cpu_time" from
    // counting as a match.
    if (name != "cpu") {
      EXPECT_EQ(json.find("\"cpu\""), std::string::npos) << json;
    }
  }
}

// Directories of a harness that writes a memouts list get a memouts column
// beside timeouts, in every format; older ones report as they always did.
TEST_F(Report, MemoutsColumnBesideTimeouts) {
  // Set after parsing, so it adds the column with a count of 0 for tables that were read without a
  // memouts list.
  settings.memouts = true;
  std::vector<std::string> csv = lines(report("csv"));
  EXPECT_EQ(csv.at(0), "configuration,runs,solved,sat,unsat,other,timeouts,memouts,errors,missing,cpu,par2");
  EXPECT_EQ(csv.at(1), "fast,3,2,1,1,0,1,0,0,0,1.750,21.750");
  std::istringstream text(lines(report("text")).at(2));
  std::vector<std::string> header{std::istream_iterator<std::string>(text), {}};
  // Index 7 follows configuration, runs, solved, sat, unsat, other and timeouts.
  EXPECT_EQ(header.at(7), "memouts");
  EXPECT_NE(report("markdown").find("| timeouts | memouts | errors |"), std::string::npos);
  EXPECT_NE(report("json").find("\"timeouts\": 1, \"memouts\": 0, \"errors\": 0"), std::string::npos);
  settings.memouts = false;
  EXPECT_EQ(report("json").find("memouts"), std::string::npos);
  EXPECT_EQ(report("text").find("memouts"), std::string::npos);
}

// With expected answers the summary has a wrong column, and the wrong
// answers come first, before the disagreements, in every format but csv.
TEST_F(Report, WrongAnswersFirstAndAColumnOfTheirs) {
  // Names the column of expected answers, and has to be set before the tables below are parsed.
  settings.expected = "expected";
  configs.clear();
  // Hides the fixture's add, because these tables have an expected column and no timeouts.
  auto add = [&](const std::string& name, const std::string& rows) {
    Config config;
    config.name = name;
    config.dir = "d/" + name;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats("File,Status,Cpu,result,expected\n" + rows, "", config.dir, settings, config, warnings), "");
    configs.push_back(config);
  };
  // On a z3 contradicts the expected answer; b has none, so there the two can merely disagree.
  // Although they also differ on a, the report lists a as wrong and not as a disagreement as well.
  add("z3", "a,0,1,sat,unsat\nb,0,1,sat,\n");
  add("cvc|5", "a,0,1,unsat,unsat\nb,0,1,unsat,\n");
  std::vector<std::string> text = lines(report("text"));
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text[0], "WRONG on a: z3 says sat, expected unsat");
  EXPECT_EQ(text[1], "DISAGREEMENT on b: z3 says sat, cvc|5 says unsat");
  EXPECT_EQ(text[2], "");
  std::istringstream header(text[3]);
  std::vector<std::string> names{std::istream_iterator<std::string>(header), {}};
  EXPECT_EQ(names, (std::vector<std::string>{"configuration", "runs", "solved", "sat", "unsat", "other", "wrong",
                                             "timeouts", "errors", "missing", "cpu", "par2"}));
  std::vector<std::string> csv = lines(report("csv"));
  EXPECT_EQ(csv.at(0), "configuration,runs,solved,sat,unsat,other,wrong,timeouts,errors,missing,cpu,par2");
  // The wrong run counts as unsolved: its second is missing from cpu, and it costs twice the
  // limit, 1 + 2 * 10 = 21.
  EXPECT_EQ(csv.at(1), "z3,2,1,1,0,0,1,0,0,0,1.000,21.000");
  EXPECT_EQ(csv.size(), 4u) << "one table";
  std::string markdown = report("markdown");
  EXPECT_LT(markdown.find("**WRONG ANSWERS**\n\n- **a**: z3 says sat, expected unsat\n"),
            markdown.find("**DISAGREEMENTS**"));
  std::string json = report("json");
  EXPECT_NE(
      json.find("\"wrong\": [\n    {\"key\": \"a\", \"expected\": \"unsat\", \"answers\": {\"z3\": \"sat\"}}\n  ],"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find("\"other\": 0, \"wrong\": 1, \"timeouts\""), std::string::npos) << json;
}

// A table with Checked: two more columns, checked and unchecked, in every
// format under the same names, and the inputs whose expected answer a
// checked model contradicts listed apart.
TEST_F(Report, CheckedColumnsAndMislabelledInputs) {
  settings.answer = "Answer";
  settings.expectedFrom = "answers";
  // Expected answers can also come from a map by input instead of a table column. The input c is
  // not in it, so nothing is expected there.
  auto answers = std::make_shared<ExpectedAnswers>();
  *answers = {{"a", Expected::Unsat}, {"b", Expected::Sat}};
  settings.expectedAnswers = answers;
  settings.checked = true;
  configs.clear();
  auto add = [&](const std::string& name, const std::string& rows) {
    Config config;
    config.name = name;
    config.dir = "d/" + name;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats("File,Status,Cpu,Answer,Checked\n" + rows, "", config.dir, settings, config, warnings), "");
    configs.push_back(config);
  };
  // The statuses are not zero, yet these runs count as solved. On a the checked model stands
  // against the expected unsat, so the label is blamed and cadical gets no wrong answer.
  add("cadical", "a,2560,1,sat,ok\nb,2560,1,sat,ok\nc,5120,1,unsat,unchecked\n");
  // A failed check makes an answer wrong whatever was expected: on b this one says sat, just as
  // the map does, and is still reported.
  add("broken", "a,2560,1,sat,failed\nb,2560,1,sat,failed\nc,5120,1,unsat,unchecked\n");
  std::vector<std::string> text = lines(report("text"));
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text[0], "WRONG on a: broken says sat and its check failed");
  EXPECT_EQ(text[1], "WRONG on b: broken says sat and its check failed");
  EXPECT_EQ(text[2], "MISLABELLED a: expected unsat, contradicted by a checked model (cadical says sat)");
  EXPECT_EQ(text[3], "");
  std::istringstream header(text[4]);
  std::vector<std::string> names{std::istream_iterator<std::string>(header), {}};
  EXPECT_EQ(names, (std::vector<std::string>{"configuration", "runs", "solved", "sat", "unsat", "other", "wrong",
                                             "checked", "unchecked", "timeouts", "errors", "missing", "cpu", "par2"}));
  std::vector<std::string> csv = lines(report("csv"));
  // Of three solved runs, two have a check that passed and one was not checked, hence checked 2
  // and unchecked 1.
  EXPECT_EQ(csv.at(1), "cadical,3,3,2,1,0,0,2,1,0,0,0,3.000,3.000");
  // Failed checks count in wrong and in neither checked nor unchecked. The score is one second for
  // c plus 2 * 20 for a and b, so 41.
  EXPECT_EQ(csv.at(2), "broken,3,1,0,1,0,2,0,1,0,0,0,1.000,41.000");
  EXPECT_NE(report("markdown")
                .find("**MISLABELLED INPUTS**\n\n- **a**: expected unsat, contradicted by a checked "
                      "model (cadical says sat)\n"),
            std::string::npos);
  std::string json = report("json");
  EXPECT_NE(
      json.find("\"name\": \"cadical\", \"dir\": \"d/cadical\", \"runs\": 3, \"solved\": 3, \"verdicts\": {\"sat\": "
                "2, \"unsat\": 1}, \"other\": 0, \"wrong\": 0, \"checked\": 2, \"unchecked\": 1, \"timeouts\""),
      std::string::npos)
      << json;
  EXPECT_NE(json.find("\"mislabelled\": [\n    {\"key\": \"a\", \"expected\": \"unsat\", \"models\": {\"cadical\": "
                      "\"sat\"}}\n  ],"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"virtual_best\": {\"name\": \"virtual best\", \"runs\": 3, \"solved\": 3"), std::string::npos);
  // The page lists it under a heading of its own, and counts alike.
  std::vector<std::string> warnings;
  // The page is built from the same comparison and settings but by its own function, so its
  // wording and columns are checked separately.
  std::string page = htmlPage(compare(configs, settings, warnings), configs, settings, warnings, PageFiles());
  EXPECT_NE(page.find("<h2 id=\"mislabelled\">Mislabelled inputs</h2>\n<ul>\n<li>a: expected unsat, contradicted by a "
                      "checked model (cadical says sat)</li>"),
            std::string::npos);
  EXPECT_NE(page.find("<th>checked</th><th>unchecked</th>"), std::string::npos);
}

// One row per input: each configuration's verdict and time, the virtual
// best's choice and the marks.
TEST_F(Report, RowsPerInput) {
  settings.perInput = true;
  settings.expected = "expected";
  configs.clear();
  auto add = [&](const std::string& name, const std::string& rows, const std::string& timeouts) {
    Config config;
    config.name = name;
    config.dir = "d/" + name;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats("File,Status,Cpu,result,expected\n" + rows, timeouts, config.dir, settings, config, warnings),
              "");
    configs.push_back(config);
  };
  // a: x wrong, so y alone solved it; b: they disagree; c: x times out, y
  // alone solves it; d: y lacks it.
  add("x", "a,0,1.5,sat,unsat\nb,0,0.25,sat,\nc,9,10,,\nd,0,2,unknown,sat\n", "c\n");
  add("y, \"odd\"", "a,0,3,unsat,unsat\nb,0,2,unsat,\nc,0,8,sat,sat\n", "");
  std::vector<std::string> warnings;
  Comparison comparison = compare(configs, settings, warnings);
  // The cells are plain text, with the quotes in the name not yet escaped. A wrong answer can't be
  // best: on a, x is faster at 1.5 but y is chosen. On d nobody has a solution, so best and the
  // marks stay empty.
  EXPECT_EQ(
      inputCells(comparison, configs, settings, false),
      (std::vector<std::vector<std::string>>{
          {"input", "expected", "x", "x cpu", "y, \"odd\"", "y, \"odd\" cpu", "best", "wrong", "disagreement", "only"},
          {"a", "unsat", "sat", "1.500", "unsat", "3.000", "y, \"odd\"", "x", "", "y, \"odd\""},
          {"b", "", "sat", "0.250", "unsat", "2.000", "x", "", "yes", ""},
          {"c", "sat", "timeout", "10.000", "sat", "8.000", "y, \"odd\"", "", "", "y, \"odd\""},
          {"d", "sat", "unknown", "2.000", "missing", "", "", "", "", ""}}));

  std::vector<std::string> text = lines(formatReport(comparison, configs, settings));
  // The indexes below count back from the end, and size() - 5 would wrap around on a shorter
  // report.
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text[text.size() - 5].rfind("input  expected  x  ", 0), 0u) << text[text.size() - 5];
  // The text report folds the wrong, disagreement and only columns of the csv into one last column
  // of remarks.
  EXPECT_EQ(text[text.size() - 4],
            "a      unsat     sat       1.500  unsat            3.000  y, \"odd\"  wrong: x; only y, \"odd\"");
  EXPECT_EQ(text[text.size() - 2],
            "c      sat       timeout  10.000  sat              8.000  y, \"odd\"  only y, \"odd\"");
  // An empty time or best is shown as a dash, so the columns can still be told apart.
  EXPECT_EQ(text[text.size() - 1], "d      sat       unknown   2.000  missing              -  -");

  std::string csv = report("csv");
  EXPECT_EQ(csv.find("input,expected,x,x cpu,\"y, \"\"odd\"\"\",\"y, \"\"odd\"\" cpu\",best,wrong,disagreement,only\n"
                     "a,unsat,sat,1.500,unsat,3.000,\"y, \"\"odd\"\"\",x,,\"y, \"\"odd\"\"\"\n"),
            0u)
      << csv;
  // A header and four inputs: the table of inputs replaces that of the configurations, where the
  // other formats print both.
  EXPECT_EQ(lines(csv).size(), 5u) << "one table: the inputs";
  std::string json = report("json");
  EXPECT_NE(
      json.find("\n  \"inputs\": [\n    {\"key\": \"a\", \"expected\": \"unsat\", \"runs\": {\"x\": {\"outcome\": "
                "\"wrong\", \"answer\": \"sat\", \"time\": 1.500}, \"y, \\\"odd\\\"\": {\"outcome\": \"solved\", "
                "\"answer\": \"unsat\", \"time\": 3.000}}, \"best\": \"y, \\\"odd\\\"\", \"wrong\": [\"x\"], "
                "\"disagreement\": false, \"only\": \"y, \\\"odd\\\"\"},"),
      std::string::npos)
      << json;
  // A run that is there but gives no verdict has the outcome "other" and keeps its answer and
  // time; an input the configuration lacks is null.
  EXPECT_NE(json.find("\"runs\": {\"x\": {\"outcome\": \"other\", \"answer\": \"unknown\", \"time\": 2.000}, "
                      "\"y, \\\"odd\\\"\": null}"),
            std::string::npos)
      << json;
  EXPECT_NE(report("markdown").find("\n| input | expected | x | x cpu |"), std::string::npos);

  // Without --per-input there are none.
  settings.perInput = false;
  EXPECT_EQ(report("json").find("\"inputs\""), std::string::npos);
  EXPECT_EQ(report("text").find("input  "), std::string::npos);
}

TEST_F(Report, TextMarksAMissingScore) {
  settings.limit = 0;
  std::vector<std::string> out = lines(report("text"));
  // fast has the unsolved c and no limit to penalise it with, so its score is a dash.
  EXPECT_EQ(out[3].substr(out[3].size() - 2), " -") << out[3];
  // The other configuration solved everything, so its score needs no limit and is still the sum 3
  // + 2 + 8.
  EXPECT_EQ(out[4].substr(out[4].size() - 6), "13.000") << out[4];
}

}  // namespace

// The rows per input of many inputs are made in chunks side by side: the
// text has one line per input, in the comparison's order, each as wide as
// the others where the last column is its own, and its cells are the csv
// report's.
TEST(PerInput, ManyRowsKeepTheirOrder) {
  std::string a = "File,Status,Cpu,result\n", b = a;
  const size_t rows = 50000;
  for (size_t i = 0; i < rows; i++) {
    // 7919 shares no factor with 50000, so each label comes up exactly once but out of order: 0,
    // 7919, 15838, and at i = 7 it wraps to 5433. Rows put in the wrong place therefore show.
    const std::string label = "in" + std::to_string(i * 7919 % rows) + ".smt2";
    a += label + ",0," + std::to_string(i % 97) + ".5,sat\n";
    // Every thirteenth row has a non-zero status, and the times repeat with another period than in
    // a, so neighbouring rows differ and a swap would be noticed.
    b += label + "," + (i % 13 ? "0" : "9") + "," + std::to_string(i % 89) + ".25,sat\n";
  }
  ReportSettings settings;
  settings.answer = "result";
  settings.perInput = true;
  std::vector<Config> configs(2);
  std::vector<std::string> warnings;
  configs[0].name = "a";
  configs[1].name = "b";
  ASSERT_EQ(parseStats(a, "", "a", settings, configs[0], warnings), "");
  ASSERT_EQ(parseStats(b, "", "b", settings, configs[1], warnings), "");
  // Compared once and formatted twice, so both reports are made from the same rows.
  const Comparison comparison = compare(configs, settings, warnings);
  const std::string text = formatReport(comparison, configs, settings);
  settings.format = "csv";
  const std::string csv = formatReport(comparison, configs, settings);
  // The table of the inputs is the text's last block; the csv's records
  // after its header are its rows.
  const std::string table = text.substr(text.rfind("\n\n") + 2);
  std::istringstream lines(table), records(csv);
  std::string line, record;
  // Skips both headers, so that the loop starts with the first input on either side.
  std::getline(lines, line);
  std::getline(records, record);
  size_t k = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(std::getline(records, record)) << k;
    // Stops before keys[k] is read past its end, should the text have more lines than there are
    // inputs.
    ASSERT_LT(k, comparison.keys.size());
    // The key, then the cells of a, b and the best, the csv's first five.
    std::istringstream words(line), fields(record);
    std::string word, field;
    // The five cells are the key and the verdict and time of a and of b. None may hold a space or
    // a comma, as the text is split at whitespace and the csv at commas.
    for (int i = 0; i < 5; i++) {
      words >> word;
      std::getline(fields, field, ',');
      EXPECT_EQ(word, field) << "row " << k << " cell " << i;
    }
    // Ties the order to the comparison itself; the cells above merely show that the two reports
    // agree with each other.
    EXPECT_EQ(record.substr(0, comparison.keys[k].size()), comparison.keys[k]) << k;
    k++;
  }
  // The loop ends with the text's lines, so a report that lost rows at its end would pass without
  // this count.
  EXPECT_EQ(k, rows);
}
