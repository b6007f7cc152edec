// Reading one result directory: how a row becomes a run, and which faults
// of a table become warnings instead of crashes or silent losses.
#include "report/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Settings that read verdicts from the column "result". Tests that start from a plain
// ReportSettings() instead leave out the verdict, so there a clean exit alone makes a run solved.
ReportSettings withAnswer() {
  ReportSettings settings;
  settings.answer = "result";
  return settings;
}

// One call of the classifyRun overload that takes the fields as separate arguments, together with
// the outcome it must return and the reason it must give, if any.
struct ClassifyCase {
  const char* name;
  bool useAnswer;
  // 0 stands for no limit: a solved run of 1e308 s stays solved at limit 0 and becomes a timeout
  // at limit 10.
  double limit;
  bool inTimeouts;
  // The text of a wait status, not of an exit code: the exit code sits in the second byte, so 768
  // = 3 * 256 is exit 3, 256 is exit 1, and a plain 9 is death by signal 9.
  const char* status;
  const char* answer;
  const char* time;
  Outcome expected;
  const char* why;  // a substring of the warning when the row itself is at fault; null: none
};

// The rows fix the order in which the fields decide: the timeouts list, then the status, then the
// verdict, and the time last. A fault in a later field is therefore silent once an earlier one has
// decided, as with status 256 and a time of 1e308, which is an error without any reason given.
TEST(ClassifyRun, Cases) {
  const Outcome S = Outcome::Solved, T = Outcome::Timeout, E = Outcome::Error, O = Outcome::Other;
  // Time matters just for a run that would otherwise be solved. The limit is inclusive: 10 at
  // limit 10 is solved, while 2.501 at limit 2.5 is a timeout with a reason. A time that is
  // missing, not finite, negative or out of range turns the solved run into an error, since it
  // could not be scored.
  const ClassifyCase cases[] = {
      {"clean exit solves without --answer", false, 0, false, "0", "", "1", S, nullptr},
      {"the timeouts list wins over status 0", false, 0, true, "0", "", "1", T, nullptr},
      {"the timeouts list wins over a signal", true, 0, true, "9", "sat", "1", T, nullptr},
      {"exit 3 is an error", false, 0, false, "768", "", "1", E, nullptr},
      {"killed by a signal is an error", true, 0, false, "9", "sat", "1", E, nullptr},
      {"empty status is an error", false, 0, false, "", "", "1", E, "Status '' is not a number"},
      {"text status is an error", false, 0, false, "zero", "", "1", E, "Status 'zero' is not a number"},
      {"status with trailing text is an error", false, 0, false, "0x", "", "1", E, "Status '0x'"},
      {"solved verdict", true, 0, false, "0", "unsat", "1", S, nullptr},
      {"unknown verdict is other", true, 0, false, "0", "unknown", "1", O, nullptr},
      {"verdicts are case-sensitive", true, 0, false, "0", "SAT", "1", O, nullptr},
      {"empty verdict is other", true, 0, false, "0", "", "1", O, nullptr},
      {"solved without a time cannot be scored", true, 0, false, "0", "sat", "fast", E, "Cpu is not a number"},
      {"solved with an empty time", true, 0, false, "0", "sat", "", E, "Cpu is not a number"},
      {"unsolved without a time is fine", true, 0, false, "0", "unknown", "fast", O, nullptr},
      // from_chars reads these as numbers; none of them is a time.
      {"infinite time", true, 0, false, "0", "sat", "inf", E, "Cpu 'inf' is not finite"},
      {"infinity spelt out", true, 0, false, "0", "sat", "infinity", E, "Cpu 'infinity' is not finite"},
      {"not a number", true, 0, false, "0", "sat", "nan", E, "Cpu 'nan' is not finite"},
      {"negative infinity", true, 0, false, "0", "sat", "-inf", E, "Cpu '-inf' is not finite"},
      {"negative time", true, 0, false, "0", "sat", "-0.5", E, "Cpu '-0.5' is negative"},
      {"beyond a double", true, 0, false, "0", "sat", "1e400", E, "Cpu '1e400' is out of range"},
      {"minus zero is zero", true, 0, false, "0", "sat", "-0", S, nullptr},
      {"huge time without a limit is scored", true, 0, false, "0", "sat", "1e308", S, nullptr},
      {"huge time above the limit", true, 10, false, "0", "sat", "1e308", T,
       "Cpu '1e308' is above the limit of 10 s; the solved run is counted as a timeout"},
      {"a limit below the runs' own", true, 5, false, "0", "sat", "9", T, "above the limit of 5 s"},
      {"just above the limit", false, 2.5, false, "0", "", "2.501", T, "above the limit of 2.5 s"},
      {"at the limit is solved", true, 10, false, "0", "sat", "10", S, nullptr},
      {"a listed timeout above the limit is no fault", true, 10, true, "9", "", "1e308", T, nullptr},
      {"an error above the limit is no fault", true, 10, false, "256", "", "1e308", E, nullptr},
      {"an unknown verdict is not timed", true, 10, false, "0", "unknown", "inf", O, nullptr},
  };
  for (const ClassifyCase& c : cases) {
    ReportSettings settings = c.useAnswer ? withAnswer() : ReportSettings();
    settings.limit = c.limit;
    std::string why;
    // Starts at a value that no solved row has as its time, so a classifyRun that returns Solved
    // without writing the time fails the comparison below.
    double seconds = -1;
    EXPECT_EQ(classifyRun(c.inTimeouts, c.status, c.answer, c.time, settings, seconds, why), c.expected) << c.name;
    // A null entry is a check too: the reason must then be empty, so a row that is merely unsolved
    // must not be reported as a fault of the table.
    if (c.why) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    } else {
      EXPECT_EQ(why, "") << c.name;
    }
    // The guard also keeps std::stod away from texts it throws on, such as "fast", the empty
    // string and 1e400; none of those rows is solved. For "-0" it gives minus zero, which compares
    // equal to zero.
    if (c.expected == S) {
      EXPECT_EQ(seconds, std::stod(c.time)) << c.name;
    }
  }
}

// A sat or unsat that contradicts the expected sat or unsat is wrong, before
// anything else decides; no expected answer leaves the run as it was.
TEST(ClassifyRun, WrongAnswers) {
  const Outcome S = Outcome::Solved, W = Outcome::Wrong, T = Outcome::Timeout, E = Outcome::Error, O = Outcome::Other,
                M = Outcome::Memout;
  // Crash, timeout and memory-out each appear twice, once with an answer that contradicts the
  // expected one and once without, so that the contradiction alone accounts for the different
  // outcome. Status 34304 is 134 * 256, that is exit code 134.
  const struct {
    const char* name;
    bool inTimeouts, inMemouts;
    const char* status;
    const char* answer;
    const char* expected;
    Outcome outcome;
  } cases[] = {
      {"sat where unsat is expected", false, false, "0", "sat", "unsat", W},
      {"unsat where sat is expected", false, false, "0", "unsat", "sat", W},
      {"the expected answer", false, false, "0", "sat", "sat", S},
      {"expected unknown", false, false, "0", "sat", "unknown", S},
      {"no expected answer", false, false, "0", "unsat", "", S},
      {"an expected word that is no answer", false, false, "0", "sat", "SAT", S},
      {"unknown where sat is expected", false, false, "0", "unknown", "sat", O},
      {"an answer that is no sat or unsat", false, false, "0", "valid", "unsat", O},
      // cvc5 aborts on an answer against the input's status; its wrapper
      // keeps the answer.
      {"a crash after a wrong answer", false, false, "34304", "sat", "unsat", W},
      {"a crash after the right one", false, false, "34304", "sat", "sat", E},
      {"a timeout after a wrong answer", true, false, "9", "unsat", "sat", W},
      {"a timeout without one", true, false, "9", "unknown", "sat", T},
      {"a memory-out after a wrong answer", false, true, "9", "sat", "unsat", W},
      {"a memory-out without one", false, true, "9", "", "unsat", M},
  };
  for (const auto& c : cases) {
    // Built anew for each row because the end of the loop body clears the answer column; settings
    // shared between rows would leave the second row without verdicts.
    ReportSettings settings = withAnswer();
    // The overload that takes RunFields is the one that knows expected answers, memory-outs and
    // checks. The checker's word is left at its default here, so these rows show the expected
    // answer at work alone.
    RunFields fields;
    fields.inTimeouts = c.inTimeouts;
    fields.inMemouts = c.inMemouts;
    fields.status = c.status;
    fields.answer = c.answer;
    fields.expected = c.expected;
    // A well-formed time, and no limit is set, so the time cannot influence the outcome of any
    // row.
    fields.time = "1";
    double seconds = 0;
    std::string why;
    EXPECT_EQ(classifyRun(fields, settings, seconds, why), c.outcome) << c.name;
    // Without a verdict column there is no answer to check.
    settings.answer.clear();
    // The fields still hold the contradicting answer; just the setting that names the column is
    // gone. The check is for "not wrong" because the outcome that remains differs by row: status 0
    // gives solved, 34304 an error, and a listed run its timeout or memory-out.
    EXPECT_NE(classifyRun(fields, settings, seconds, why), W) << c.name;
  }
}

// The checker's verdict and a SAT solver's exit: a failed check is wrong
// with or without an expected answer, a model that held outranks the
// expected answer, and exit 10 and 20 are clean where Answer says so.
TEST(ClassifyRun, ChecksAndSolverExits) {
  // Being on the timeouts list outranks a failed check, whereas in the test above a contradiction
  // with the expected answer outranks the timeouts list. The two ways to be wrong thus stand at
  // different places in the order, and a change to one must not move the other.
  const Outcome S = Outcome::Solved, W = Outcome::Wrong, E = Outcome::Error, O = Outcome::Other, T = Outcome::Timeout;
  const struct {
    const char* name;
    // The column's name itself matters, not just whether there is one: status 2560 with "sat" is
    // solved when the column is "Answer" and an error when it is "result".
    const char* answerColumn;  // "": none
    bool inTimeouts;
    // Wait statuses again: 2560 = 10 * 256, 5120 = 20 * 256 and 7680 = 30 * 256 are exits 10, 20
    // and 30, while a bare 10 is signal 10. Exit 10 goes with sat and exit 20 with unsat; the
    // crossed pairs are errors.
    const char* status;
    const char* answer;
    const char* expected;
    // "failed" makes a run wrong and "ok" lets a sat stand against an expected unsat. The other
    // words, "unchecked", "error", an unknown one or none, leave the decision to the remaining
    // fields. An "ok" does not excuse a bad exit: with status 34304 the run is still an error.
    const char* checked;
    Outcome outcome;
  } cases[] = {
      {"a failed check without an expected answer", "Answer", false, "0", "sat", "", "failed", W},
      {"a failed check without an answer column", "", false, "0", "", "", "failed", W},
      {"a failed check of an answer that agrees", "Answer", false, "0", "sat", "sat", "failed", W},
      {"a timeout outranks its failed check", "Answer", true, "9", "sat", "", "failed", T},
      {"a check that held", "Answer", false, "0", "sat", "sat", "ok", S},
      {"a checked model outranks the expected unsat", "Answer", false, "0", "sat", "unsat", "ok", S},
      {"a crash after a checked model is an error", "Answer", false, "34304", "sat", "unsat", "ok", E},
      {"an unchecked answer against the expected one", "Answer", false, "0", "sat", "unsat", "unchecked", W},
      {"the checker's error proves nothing", "Answer", false, "0", "sat", "unsat", "error", W},
      {"an unchecked unsat", "Answer", false, "0", "unsat", "", "unchecked", S},
      {"an unknown word in Checked", "Answer", false, "0", "sat", "", "maybe", S},
      {"exit 10 with sat", "Answer", false, "2560", "sat", "", "", S},
      {"exit 20 with unsat", "Answer", false, "5120", "unsat", "", "", S},
      {"exit 10 with unsat", "Answer", false, "2560", "unsat", "", "", E},
      {"exit 20 with sat", "Answer", false, "5120", "sat", "", "", E},
      {"exit 10 without an answer", "Answer", false, "2560", "", "", "", E},
      {"exit 10 with unknown", "Answer", false, "2560", "unknown", "", "", E},
      {"exit 30 with sat", "Answer", false, "7680", "sat", "", "", E},
      {"signal 10 is no exit", "Answer", false, "10", "sat", "", "", E},
      {"exit 10 with another answer column", "result", false, "2560", "sat", "", "", E},
      {"exit 10 with sat against the expected unsat", "Answer", false, "2560", "sat", "unsat", "", W},
      {"exit 20 with unsat, and a timeout", "Answer", true, "5120", "unsat", "", "", T},
      {"exit 0 with unknown", "Answer", false, "0", "unknown", "", "", O},
  };
  for (const auto& c : cases) {
    ReportSettings settings;
    // Set for each row, because the rows for exits 10 and 20 depend on which column the verdict
    // comes from.
    settings.answer = c.answerColumn;
    RunFields fields;
    fields.inTimeouts = c.inTimeouts;
    fields.status = c.status;
    fields.answer = c.answer;
    fields.expected = c.expected;
    fields.checked = c.checked;
    fields.time = "1";
    double seconds = 0;
    std::string why;
    EXPECT_EQ(classifyRun(fields, settings, seconds, why), c.outcome) << c.name;
    // None of these rows is at fault as a row of the table, so no reason may be given, not even
    // for a word in Checked that is not known.
    EXPECT_EQ(why, "") << c.name;
  }
}

// Where a table has no Status column, Exit tells how a run ended; with
// neither, the lists alone do, and one warning says so.
TEST(ParseStats, StatusFromExitOrNone) {
  const Outcome S = Outcome::Solved, E = Outcome::Error, T = Outcome::Timeout;
  // Exit holds plain exit codes, so 10 and 20 appear as themselves and not as 2560 and 5120. An
  // empty Exit is an error without a warning, unlike an empty Status, which is reported as not
  // being a number. In the row with both columns, Status 256 makes the run an error although Exit
  // says 0.
  const struct {
    const char* name;
    const char* stats;
    const char* timeouts;
    std::vector<Outcome> outcomes;
    const char* warning;  // null: none
  } cases[] = {
      {"Exit: 10 and 20 with their answers, a signal, a crash",
       "File,Exit,Cpu,Answer\na,10,1,sat\nb,20,1,unsat\nc,,1,\nd,1,1,sat\ne,0,1,sat\n",
       "",
       {S, S, E, E, S},
       nullptr},
      {"Exit that is no number", "File,Exit,Cpu,Answer\na,ten,1,sat\n", "", {E}, "Exit 'ten' is not a number"},
      {"Status before Exit", "File,Status,Exit,Cpu,Answer\na,256,0,1,sat\n", "", {E}, nullptr},
      {"neither: the lists and the answers alone",
       "File,Cpu,Answer,Checked\na,1,sat,ok\nb,9,,\n",
       "b\n",
       {S, T},
       "'dir/stats' has no column 'Status' nor Exit: every run counts as ending cleanly unless a list names it"},
  };
  for (const auto& c : cases) {
    ReportSettings settings;
    // Needed for the first table: exits 10 and 20 are clean just when the verdict is read from
    // "Answer".
    settings.answer = "Answer";
    Config config;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats(c.stats, c.timeouts, "dir", settings, config, warnings), "") << c.name;
    std::vector<Outcome> outcomes;
    // The leading colons are needed: inside a test body the plain name Run finds the member
    // function of ::testing::Test before the global type.
    for (const ::Run& run : config.runs) outcomes.push_back(run.outcome);
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    // Stops the test when the count is off, because the next lines index the first warning.
    ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u) << c.name << ": " << ::testing::PrintToString(warnings);
    if (c.warning) {
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
    }
  }
  // --status given: its column must be there.
  ReportSettings settings;
  // Turns the fallback off. The header below has Exit and would load without this flag; with it,
  // the absent Status column becomes an error returned by parseStats instead of a warning.
  settings.statusGiven = true;
  Config config;
  std::vector<std::string> warnings;
  EXPECT_NE(parseStats("File,Exit,Cpu\na,0,1\n", "", "dir", settings, config, warnings).find("no column 'Status'"),
            std::string::npos);
}

// Which columns the tables bring: the expected answers where a table has
// them, and then the verdicts from "result" when every table has that.
TEST(ResolveColumns, ExpectedAndAnswerDefaults) {
  using Headers = std::vector<std::vector<std::string>>;
  // Two rules meet in these rows. "result" becomes the verdict column by default just when there
  // is something to check it against, an expected column or a file of answers; tables that have it
  // with nothing to check keep the verdict unread. "Answer" needs no such reason, but each table
  // must have a verdict column of its own before any is chosen.
  const struct {
    const char* name;
    std::string expectedOption;  // "-": not given
    std::string answerOption;    // "": not given
    Headers headers;
    std::string expected, answer;
    // Has a default so that the rows without a file of answers can leave it out. Its text is a
    // name that switches on the checking; no file is read in this test.
    const char* expectedFrom = "";  // --expected-from
  } cases[] = {
      {"old tables", "-", "", {{"File", "Status", "Cpu", "result"}}, "", ""},
      {"wrappers' tables", "-", "", {{"File", "Status", "Cpu", "result", "expected"}}, "expected", "result"},
      {"one table has them", "-", "", {{"File", "result"}, {"File", "result", "expected"}}, "expected", "result"},
      {"a table without result", "-", "", {{"File", "result", "expected"}, {"File", "expected"}}, "expected", ""},
      {"--answer wins", "-", "verdict", {{"File", "result", "verdict", "expected"}}, "expected", "verdict"},
      {"--expected names another", "status", "", {{"File", "result", "status"}}, "status", "result"},
      {"--expected= switches off", "", "", {{"File", "result", "expected"}}, "", ""},
      // The harness's Answer, where not every table has result.
      {"the harness's Answer", "-", "", {{"File", "Status", "Answer", "Checked"}}, "", "Answer"},
      {"Answer beside expected", "-", "", {{"File", "Answer", "expected"}}, "expected", "Answer"},
      {"each table its own where one lacks result", "-", "", {{"File", "result", "Answer"}, {"File", "Answer"}}, "",
       "result"},
      {"result before Answer when answers are checked",
       "-",
       "",
       {{"File", "result", "Answer", "expected"}},
       "expected",
       "result"},
      {"every table has result, nothing checked", "-", "", {{"File", "result", "Answer"}}, "", ""},
      {"a table without Answer", "-", "", {{"File", "Answer"}, {"File", "Status"}}, "", ""},
      {"--answer wins over Answer", "-", "verdict", {{"File", "verdict", "Answer"}}, "", "verdict"},
      {"--expected-from checks result", "-", "", {{"File", "result"}}, "", "result", "answers"},
      {"--expected-from with Answer", "-", "", {{"File", "Answer"}}, "", "Answer", "answers"},
  };
  for (const auto& c : cases) {
    ReportSettings settings;
    // "-" keeps "not given" apart from an empty option. An empty --expected sets the flag with an
    // empty name, which switches the column off even where a table has one; without the flag,
    // resolveColumns looks for the column itself.
    if (c.expectedOption != "-") {
      settings.expected = c.expectedOption;
      settings.expectedGiven = true;
    }
    settings.answer = c.answerOption;
    settings.expectedFrom = c.expectedFrom;
    // Takes the headers of the tables together, one list per table, and writes its choice back
    // into the same settings that carried the options in.
    resolveColumns(settings, c.headers);
    EXPECT_EQ(settings.expected, c.expected) << c.name;
    EXPECT_EQ(settings.answer, c.answer) << c.name;
  }
}

// Where some tables have a wrapper's result and others only the harness's
// Answer, each is read by its own, whether answers are checked or not; a
// table with neither leaves every verdict unread, and --answer holds for
// all.
TEST(ResolveColumns, VerdictColumnPerTable) {
  // Tables with different verdict columns need one name per table, in the order of the headers.
  // That list stays empty when one column serves the tables or when no verdict is read.
  struct Case {
    const char* name;
    std::string answerOption, expectedFrom;
    std::vector<std::vector<std::string>> headers;
    std::vector<std::string> answers;
    // The single name stays filled in the mixed case too, with the first table's column: "result"
    // when the table with result comes first, "Answer" when it comes second.
    std::string answer;
  };
  // The first header has both columns, so choosing "result" for it shows that result goes before
  // Answer within one table. The local withAnswer hides the function of the same name for the rest
  // of this test.
  const std::vector<std::string> withResult = {"File", "result", "Answer"}, withAnswer = {"File", "Answer"},
                                 withNeither = {"File", "Cpu"};
  const Case cases[] = {
      {"checked answers", "", "answers", {withResult, withAnswer}, {"result", "Answer"}, "result"},
      {"unchecked, Answer first", "", "", {withAnswer, withResult}, {"Answer", "result"}, "Answer"},
      {"a table with neither", "", "answers", {withResult, withNeither}, {}, ""},
      {"--answer for every table", "Answer", "answers", {withResult, withAnswer}, {}, "Answer"},
      {"every table has result", "", "answers", {withResult, withResult}, {}, "result"},
  };
  for (const Case& c : cases) {
    ReportSettings settings;
    settings.answer = c.answerOption;
    settings.expectedFrom = c.expectedFrom;
    resolveColumns(settings, c.headers);
    EXPECT_EQ(settings.answers, c.answers) << c.name;
    // The flag and the list must agree, so that code may test either one to learn whether the
    // tables are read by different columns.
    EXPECT_EQ(settings.answersDiffer, !c.answers.empty()) << c.name;
    EXPECT_EQ(settings.answer, c.answer) << c.name;
  }
}

// Follows one table through to its runs. Row a answers sat against unsat and is wrong, b agrees, c
// has an expected "unknown" that sets nothing to check, and d is on the timeouts list.
TEST(ParseStats, ExpectedAnswersAndVersions) {
  ReportSettings settings = withAnswer();
  settings.expected = "expected";
  Config config;
  std::vector<std::string> warnings;
  ASSERT_EQ(parseStats("File,Status,Cpu,result,expected,version\n"
                       "a,0,0.5,sat,unsat,4.8\nb,0,0.5,sat,sat,4.8\nc,0,0.5,sat,unknown,4.9\nd,9,2.0,unknown,,\n",
                       "d\n", "dir", settings, config, warnings),
            "");
  // The empty expected and version fields of row d are ordinary and must not raise a warning.
  EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
  ASSERT_EQ(config.runs.size(), 4u);
  EXPECT_EQ(config.runs[0].outcome, Outcome::Wrong);
  EXPECT_EQ(config.runs[0].expected, Expected::Unsat);
  EXPECT_EQ(config.runs[1].outcome, Outcome::Solved);
  EXPECT_EQ(config.runs[2].expected, Expected::None);
  EXPECT_EQ(config.runs[3].outcome, Outcome::Timeout);
  // Every run keeps its time for the per-input rows.
  EXPECT_TRUE(config.runs[3].timed);
  EXPECT_DOUBLE_EQ(config.runs[3].time, 2.0);
  // Each version is listed once although two rows have 4.8, and the empty version of row d adds no
  // entry.
  EXPECT_EQ(config.versions, (std::vector<std::string>{"4.8", "4.9"}));

  // A table without the column has no expected answers, unless --expected
  // asked for it.
  ASSERT_EQ(parseStats("File,Status,Cpu,result\na,0,0.5,sat\n", "", "dir", settings, config, warnings), "");
  // The same Config has been filled a second time. Index 0 must now be the row of the new table,
  // so parsing replaces the earlier runs instead of adding to them; the old first run was wrong,
  // this one is solved.
  EXPECT_EQ(config.runs[0].outcome, Outcome::Solved);
  // With the flag set, the very table that was just accepted is refused, because a column asked
  // for by name must exist.
  settings.expectedGiven = true;
  EXPECT_NE(parseStats("File,Status,Cpu,result\na,0,0.5,sat\n", "", "dir", settings, config, warnings)
                .find("no column 'expected'"),
            std::string::npos);
}

// The last word of a line is the answer and what stands before it is the input, so "my p.cnf  sat"
// keeps the blank inside the name. A line with a fault is skipped with a warning and the lines
// after it still count. "unknown" is a valid word that stores nothing, and the first listing of an
// input wins.
TEST(ExpectedAnswers, LinesOfTheFile) {
  using Answers = std::vector<std::pair<std::string, Expected>>;
  const Expected Sat = Expected::Sat, Unsat = Expected::Unsat;
  const struct {
    const char* name;
    std::string text;
    Answers answers;                    // sorted by key
    std::vector<std::string> warnings;  // one substring per warning, in order
  } cases[] = {
      {"the example set's form", "p.cnf sat\nq.cnf unsat\nr.cnf unknown\n", {{"p.cnf", Sat}, {"q.cnf", Unsat}}, {}},
      {"a leading ./ is no part of the input",
       "./p.cnf sat\n././q.cnf unsat\n",
       {{"p.cnf", Sat}, {"q.cnf", Unsat}},
       {}},
      {"folders stay", "fam/p.cnf sat\n", {{"fam/p.cnf", Sat}}, {}},
      {"blanks, tabs, CRLF, no final newline",
       "  p.cnf \t sat \r\nq.cnf\tunsat",
       {{"p.cnf", Sat}, {"q.cnf", Unsat}},
       {}},
      {"a name with a blank", "my p.cnf  sat\n", {{"my p.cnf", Sat}}, {}},
      {"blank lines and comments", "\n# input answer\n   \np.cnf sat\n", {{"p.cnf", Sat}}, {}},
      {"a byte order mark", "\xEF\xBB\xBFp.cnf sat\n", {{"p.cnf", Sat}}, {}},
      {"no answer", "p.cnf\nq.cnf sat\n", {{"q.cnf", Sat}}, {"answers line 1: 'p.cnf' is not INPUT ANSWER"}},
      {"a word that is no answer",
       "p.cnf SAT\nq.cnf sat\n",
       {{"q.cnf", Sat}},
       {"answers line 1: 'SAT' is not sat, unsat or unknown"}},
      {"an input listed twice",
       "p.cnf sat\n./p.cnf unsat\n",
       {{"p.cnf", Sat}},
       {"answers line 2: 'p.cnf' is listed on line 1 already"}},
  };
  for (const auto& c : cases) {
    ExpectedAnswers answers;
    std::vector<std::string> warnings;
    parseExpectedAnswers(c.text, "answers", answers, warnings);
    // Copied and sorted so that the comparison does not depend on the order in which the container
    // hands out its entries.
    Answers sorted(answers.begin(), answers.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.answers) << c.name;
    ASSERT_EQ(warnings.size(), c.warnings.size()) << c.name << ": " << ::testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); i++)
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << c.name << ": " << warnings[i];
  }
}

// --expected-from serves the tables without an expected column, matched by
// the key as the table holds it.
TEST(ParseStats, ExpectedAnswersFromAFile) {
  // The rows of the test share this one set of answers through their settings. It holds "fam/c"
  // with its folder, to show that keys are matched as the table writes them.
  auto answers = std::make_shared<ExpectedAnswers>();
  *answers = {{"a", Expected::Unsat}, {"b", Expected::Sat}, {"fam/c", Expected::Sat}};
  const Outcome S = Outcome::Solved, W = Outcome::Wrong;
  const struct {
    const char* name;
    const char* key;
    const char* stats;
    std::vector<Outcome> outcomes;
    // Counts the runs whose key was found in the file. Of a, b and z the first two are found,
    // giving 2; a table with its own expected column does not consult the file, giving 0; and a
    // match still counts when a checked model outranks it.
    size_t matches;
  } cases[] = {
      {"by File", "File", "File,Status,Cpu,Answer\na,0,1,sat\nb,0,1,sat\nz,0,1,sat\n", {W, S, S}, 2},
      {"./ ignored", "File", "File,Status,Cpu,Answer\n./a,0,1,sat\n", {W}, 1},
      {"the table's own column wins", "File", "File,Status,Cpu,Answer,expected\na,0,1,sat,sat\n", {S}, 0},
      {"by Path, before its shared folders go",
       "Path",
       "File,Path,Status,Cpu,Answer\nc,fam/c,0,1,unsat\nd,fam/d,0,1,sat\n",
       {W, S},
       1},
      {"a checked model outranks the file", "File", "File,Status,Cpu,Answer,Checked\na,0,1,sat,ok\n", {S}, 1},
  };
  for (const auto& c : cases) {
    ReportSettings settings;
    settings.answer = "Answer";
    settings.key = c.key;
    // Named but without the flag that makes it compulsory, so tables that lack the column fall
    // back to the file instead of failing.
    settings.expected = "expected";
    settings.expectedFrom = "answers";
    settings.expectedAnswers = answers;
    Config config;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats(c.stats, "", "dir", settings, config, warnings), "") << c.name;
    std::vector<Outcome> outcomes;
    for (const ::Run& run : config.runs) outcomes.push_back(run.outcome);
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    EXPECT_EQ(config.expectedFromMatches, c.matches) << c.name;
  }
}

// The captures of a run are named as the harness named them: after the
// labels of every row before it, those the report skips too.
TEST(ParseStats, CaptureNames) {
  // A repeated label takes the next number that no other label in the table uses. With labels p, p
  // and p.2 the second row cannot be p.2, because the third row owns that name, so it becomes p.3.
  // A skipped row uses up its name as well: the second f/p takes p.2, which leaves p.3 for g/p.
  const struct {
    const char* name;
    const char* key;
    const char* stats;
    std::vector<std::string> captures;  // per run; empty: named by their labels
  } cases[] = {
      {"distinct labels", "Path", "File,Path,Status,Cpu\np,f1/p,0,1\nq,f2/q,0,1\n", {}},
      {"a repeated label", "Path", "File,Path,Status,Cpu\np,f1/p,0,1\np,f2/p,0,1\np,f3/p,0,1\n", {"p", "p.2", "p.3"}},
      {"a number that another label takes",
       "Path",
       "File,Path,Status,Cpu\np,f1/p,0,1\np,f2/p,0,1\np.2,f3/p.2,0,1\n",
       {"p", "p.3", "p.2"}},
      {"a repeated row the report skips", "File", "File,Status,Cpu\np,0,1\np,0,1\nq,0,1\n", {"p", "q"}},
      {"one skipped row names the next",
       "Path",
       "File,Path,Status,Cpu\np,f/p,0,1\np,f/p,0,1\np,g/p,0,1\n",
       {"p", "p.3"}},
      {"no repeats by File", "File", "File,Status,Cpu\np,0,1\nq,0,1\n", {}},
  };
  for (const auto& c : cases) {
    ReportSettings settings;
    settings.key = c.key;
    Config config;
    std::vector<std::string> warnings;
    ASSERT_EQ(parseStats(c.stats, "", "dir", settings, config, warnings), "") << c.name;
    // An empty list means that no label repeats. One repeat fills it for the whole table, even
    // where the names end up equal to the labels, as with p, p, q read by File.
    EXPECT_EQ(config.captures, c.captures) << c.name;
    // Bounded by both sizes: the check above does not stop the test when it fails, and the config
    // could then have fewer runs than the row expects.
    for (size_t r = 0; r < c.captures.size() && r < config.runs.size(); r++) {
      EXPECT_EQ(captureName(config, r), c.captures[r]) << c.name;
    }
  }
}

// The two members with defaults stand last so that most rows can end after their warnings. A row
// that gives a memouts list must therefore write the limit too, usually as 0.
struct TableCase {
  const char* name;
  const char* stats;
  const char* timeouts;
  std::vector<std::string> keys;  // the runs, in order
  std::vector<Outcome> outcomes;
  std::vector<std::string> warnings;  // one substring per expected warning, in order
  double limit = 0;
  const char* memouts = "";
};

TEST(ParseStats, TablesAndWarnings) {
  const Outcome S = Outcome::Solved, T = Outcome::Timeout, E = Outcome::Error, O = Outcome::Other, M = Outcome::Memout,
                W = Outcome::Wrong;
  const TableCase cases[] = {
      {"header only", "File,Status,Cpu,result\n", "", {}, {}, {}},
      {"no header at all", "", "", {}, {}, {"is empty"}},
      {"the harness's table",
       "File,Status,Cpu,result\na,0,0.5,sat\nb,768,0.1,\nc,9,1.0,unknown\nd,0,0.2,unknown\n",
       "c\n",
       {"a", "b", "c", "d"},
       {S, E, T, O},
       {}},
      {"last line without newline", "File,Status,Cpu,result\na,0,0.5,sat", "", {"a"}, {S}, {}},
      {"CRLF line ends", "File,Status,Cpu,result\r\na,0,0.5,sat\r\n", "a\r\n", {"a"}, {T}, {}},
      {"short row keeps its run",
       "File,Status,Cpu,result\na,0,0.5\n",
       "",
       {"a"},
       {O},
       {"stats line 2 (File 'a'): 3 fields, the header has 4"}},
      {"a comma in a value shifts the row",
       "File,Status,Cpu,result\na,0,0.5,sat,x\n",
       "",
       {"a"},
       {S},
       {"5 fields, the header has 4; a value may hold a comma"}},
      {"duplicate key keeps the first row",
       "File,Status,Cpu,result\na,0,0.5,sat\na,0,0.1,unsat\n",
       "",
       {"a"},
       {S},
       {"line 3 (File 'a'): repeats the key of line 2"}},
      {"empty key",
       "File,Status,Cpu,result\n,0,0.5,sat\nb,0,1,sat\n",
       "",
       {"b"},
       {S},
       {"line 2: no File value; row skipped"}},
      {"empty line", "File,Status,Cpu,result\n\nb,0,1,sat\n", "", {"b"}, {S}, {"line 2: empty line"}},
      {"timeout without a row",
       "File,Status,Cpu,result\na,0,0.5,sat\n",
       "a-lost\n",
       {"a"},
       {S},
       {"'a-lost' has no row in the table"}},
      {"bad status and bad time",
       "File,Status,Cpu,result\na,,0.5,sat\nb,0,fast,sat\n",
       "",
       {"a", "b"},
       {E, E},
       {"(File 'a'): Status '' is not a number", "(File 'b'): Cpu is not a number"}},
      {"infinite or negative time",
       "File,Status,Cpu,result\na,0,inf,sat\nb,0,-1,sat\n",
       "",
       {"a", "b"},
       {E, E},
       {"line 2 (File 'a'): Cpu 'inf' is not finite", "line 3 (File 'b'): Cpu '-1' is negative"}},
      {"time above the limit",
       "File,Status,Cpu,result\na,0,1e308,sat\nb,0,10,sat\nc,0,12,unknown\n",
       "",
       {"a", "b", "c"},
       {T, S, O},
       {"line 2 (File 'a'): Cpu '1e308' is above the limit of 10 s"},
       10},
      {"column order does not matter", "result,Cpu,File,Status\nsat,0.5,a,0\n", "", {"a"}, {S}, {}},
      {"a byte order mark before the header",
       "\xEF\xBB\xBF"
       "File,Status,Cpu,result\na,0,0.5,sat\n",
       "\xEF\xBB\xBF"
       "a\n",
       {"a"},
       {T},
       {}},
      {"a byte order mark and CRLF",
       "\xEF\xBB\xBF"
       "File,Status,Cpu,result\r\na,0,0.5,sat\r\n",
       "",
       {"a"},
       {S},
       {}},
      // The harness quotes a field that holds a comma, a quote or a line
      // break, in the table and in the timeouts list alike.
      {"a quoted comma", "File,Status,Cpu,result\n\"a,b\",9,1.0,\nc,0,1,sat\n", "\"a,b\"\n", {"a,b", "c"}, {T, S}, {}},
      {"doubled quotes",
       "File,Status,Cpu,result\n\"say \"\"hi\"\"\",9,1.0,\n",
       "\"say \"\"hi\"\"\"\n",
       {"say \"hi\""},
       {T},
       {}},
      {"a quoted line break spans two lines",
       "File,Status,Cpu,result\n\"x\ny\",9,1.0,\nb,0,1,sat\nb,0,2,sat\n",
       "\"x\ny\"\n",
       {"x\ny", "b"},
       {T, S},
       {"line 5 (File 'b'): repeats the key of line 4"}},
      {"a quoted header field", "\"File\",Status,\"Cpu\",result\na,0,1,sat\n", "", {"a"}, {S}, {}},
      {"a quoted field in a short row",
       "File,Status,Cpu,result\n\"a,b\",0\n",
       "",
       {"a,b"},
       {O},
       {"line 2 (File 'a,b'): 2 fields, the header has 4"}},
      // Tables written before the harness quoted hold quotes as text.
      {"an unquoted quote is text", "File,Status,Cpu,result\na\"b,9,1.0,\n", "a\"b\n", {"a\"b"}, {T}, {}},
      // A quoted field that never closes before the end of the table is a
      // row cut short while it was written: everything after its quote is
      // inside it, and none of it is a run.
      {"an unclosed quote ends the table",
       "File,Status,Cpu,result\n\"a,9,1.0,\nb,0,1,sat\n",
       "\"a\n",
       {},
       {},
       {"stats line 2: a quoted field opens here and is not closed before the end of the table",
        "timeouts': '\"a' has no row in the table"}},
      {"a torn last row",
       "File,Status,Cpu,result\nb,0,1,sat\nc,9,1.0,\"unkn",
       "",
       {"b"},
       {S},
       {"stats line 3: a quoted field opens here"}},
      {"a torn label that spans lines",
       "File,Status,Cpu,result\nb,0,1,sat\n\"p\nq.sm",
       "",
       {"b"},
       {S},
       {"stats line 3: a quoted field opens here"}},
      {"a quoted label that spans lines and closes",
       "File,Status,Cpu,result\n\"p\nq.smt2\",0,1,sat\nb,0,1,sat\n",
       "",
       {"p\nq.smt2", "b"},
       {S, S},
       {}},
      // A list entry that starts with '-' comes to the table as "./-x.smt2".
      {"a leading ./ is no part of the key", "File,Status,Cpu,result\n./-x.smt2,0,1,sat\n", "", {"-x.smt2"}, {S}, {}},
      {"./X repeats X", "File,Status,Cpu,result\nx,0,1,sat\n./x,0,1,sat\n", "", {"x"}, {S}, {"repeats the key"}},
      {"a failed check is wrong",
       "File,Status,Cpu,result,Checked\na,0,1,sat,failed\nb,0,1,sat,ok\n",
       "",
       {"a", "b"},
       {W, S},
       {}},
      // The memouts list names the runs that the memory limit stopped,
      // quoted like the timeouts list.
      {"memory-outs",
       "File,Status,Cpu,result\na,9,1.0,\n\"b,c\",9,0.2,\nd,0,1,sat\n",
       "a\n",
       {"a", "b,c", "d"},
       {T, M, S},
       {},
       0,
       "\"b,c\"\n"},
      {"a memory-out whatever its status and verdict",
       "File,Status,Cpu,result\na,0,0.1,sat\n",
       "",
       {"a"},
       {M},
       {},
       0,
       "a\n"},
      {"the timeouts list comes first", "File,Status,Cpu,result\na,9,1.0,\n", "a\n", {"a"}, {T}, {}, 0, "a\n"},
      {"a memory-out without a row",
       "File,Status,Cpu,result\na,0,0.5,sat\n",
       "",
       {"a"},
       {S},
       {"memouts': 'a-lost' has no row in the table"},
       0,
       "a-lost\n"},
  };
  for (const TableCase& c : cases) {
    Config config;
    std::vector<std::string> warnings;
    // The verdict column is set for each row, so the tables need a "result" column; the limit is 0
    // unless the row gives one.
    ReportSettings settings = withAnswer();
    settings.limit = c.limit;
    ASSERT_EQ(parseStats(c.stats, c.timeouts, "dir", settings, config, warnings, c.memouts), "") << c.name;
    std::vector<std::string> keys;
    std::vector<Outcome> outcomes;
    for (const ::Run& run : config.runs) {
      keys.emplace_back(run.key);
      outcomes.push_back(run.outcome);
      // The lookup by key must lead back to the position of the run. The key has just been added
      // to the list, so its position is the size minus one; after a duplicate such as ./x it must
      // still point at the first row.
      EXPECT_EQ(config.find(run.key), keys.size() - 1) << c.name;
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    // Compares the count before the texts, so an extra warning fails the row as surely as a
    // missing one and the indexing below stays in range.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << c.name << ": " << ::testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); i++) {
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << c.name << ": " << warnings[i];
      // Checked for each warning, including those whose expected text leaves the path out: with
      // several directories in a report, a warning without its directory could not be traced.
      EXPECT_NE(warnings[i].find("dir/"), std::string::npos) << c.name << ": names the directory";
    }
  }
}

// The second row is faster and has another verdict, so taking the best, the last or a mixture of
// the two rows would show in the answer or in the time.
TEST(ParseStats, FirstDuplicateRowIsTheOneScored) {
  Config config;
  std::vector<std::string> warnings;
  ASSERT_EQ(
      parseStats("File,Status,Cpu,result\na,0,0.5,sat\na,0,0.1,unsat\n", "", "dir", withAnswer(), config, warnings),
      "");
  ASSERT_EQ(config.runs.size(), 1u);
  EXPECT_EQ(config.runs[0].answer, "sat");
  EXPECT_DOUBLE_EQ(config.runs[0].time, 0.5);
}

TEST(ParseStats, PrefixIsStrippedFromTheHeader) {
  ReportSettings settings = withAnswer();
  // The settings go on naming the columns without the prefix. It applies to the header alone; the
  // values in the rows carry none.
  settings.prefix = "v_";
  Config config;
  std::vector<std::string> warnings;
  ASSERT_EQ(parseStats("v_File,v_Status,v_Cpu,v_result\na,0,0.5,sat\n", "", "dir", settings, config, warnings), "");
  ASSERT_EQ(config.runs.size(), 1u);
  EXPECT_EQ(config.runs[0].outcome, Outcome::Solved);
}

TEST(ParseStats, MissingColumnIsAnErrorNamingItWithItsPrefix) {
  ReportSettings settings = withAnswer();
  settings.prefix = "v_";
  Config config;
  std::vector<std::string> warnings;
  std::string error = parseStats("v_File,v_Status,v_Cpu\na,0,0.5\n", "", "dir", settings, config, warnings);
  // The error must show the column as the table would spell it, prefix and all, since that is the
  // text a user will look for in the header.
  EXPECT_NE(error.find("'v_result'"), std::string::npos) << error;
  EXPECT_NE(error.find("'dir/stats'"), std::string::npos) << error;
}

// With another key column the timeouts list still holds File labels.
TEST(ParseStats, TimeoutsMatchTheFileColumnWhateverTheKey) {
  ReportSettings settings;
  // Makes the key differ from the label: the list below holds "x" while the run's key is
  // "long/path/x", so matching the list by key would find nothing.
  settings.key = "Input";
  Config config;
  std::vector<std::string> warnings;
  ASSERT_EQ(parseStats("Input,File,Status,Cpu\nlong/path/x,x,9,1.0\nlong/path/y,y,0,0.2\n", "x\n", "dir", settings,
                       config, warnings),
            "");
  ASSERT_EQ(config.runs.size(), 2u);
  EXPECT_EQ(config.runs[0].key, "long/path/x");
  EXPECT_EQ(config.runs[0].outcome, Outcome::Timeout);
  EXPECT_EQ(config.runs[1].outcome, Outcome::Solved);
  EXPECT_TRUE(warnings.empty());
  // The File labels name the runs' captures.
  ASSERT_TRUE(hasLabels(config));
  // The labels come from File and stay available next to the keys, in the order of the runs.
  EXPECT_EQ(labelOf(config, 0), "x");
  EXPECT_EQ(labelOf(config, 1), "y");
  EXPECT_TRUE(config.hasFile);

  // Without a File column the list cannot be matched, and says so.
  warnings.clear();
  ASSERT_EQ(parseStats("Input,Status,Cpu\nlong/path/x,9,1.0\n", "x\n", "dir", settings, config, warnings), "");
  // With no way to match the list, the status decides: 9 is a signal, so the run counts as an
  // error and not as a timeout.
  EXPECT_EQ(config.runs[0].outcome, Outcome::Error);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no File column"), std::string::npos) << warnings[0];

  // The memouts list alike.
  warnings.clear();
  ASSERT_EQ(parseStats("Input,File,Status,Cpu\nlong/path/x,x,9,1.0\n", "", "dir", settings, config, warnings, "x\n"),
            "");
  EXPECT_EQ(config.runs[0].outcome, Outcome::Memout);
  ASSERT_EQ(parseStats("Input,Status,Cpu\nlong/path/x,9,1.0\n", "", "dir", settings, config, warnings, "x\n"), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'dir/memouts': the table has no File column to match its 1 labels; no run counts as "
                             "a memory-out"),
            std::string::npos)
      << warnings[0];
}

// Gives each test that reads real files a directory of its own. The cleanup knows the names stats,
// timeouts and memouts; a test that writes another file must add it there, because rmdir removes
// empty directories alone.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkdtemp writes the chosen name over the X
    // characters in place.
    char pattern[] = "/tmp/report-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // Failures of unlink are ignored on purpose: most tests write just some of the three files.
    unlink((dir + "/stats").c_str());
    unlink((dir + "/timeouts").c_str());
    unlink((dir + "/memouts").c_str());
    rmdir(dir.c_str());
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and a
  // following loadConfig sees the complete text. Writing the same name again replaces the old
  // content.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  std::string dir;
};

TEST_F(TempDir, MissingStatsIsAnErrorWithPathAndReason) {
  Config config;
  std::vector<std::string> warnings;
  // The directory is there but holds no files. The message must carry both the full path and the
  // system's own text for the cause.
  std::string error = loadConfig(dir, ReportSettings(), config, warnings);
  EXPECT_NE(error.find("'" + dir + "/stats'"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(TempDir, MissingTimeoutsIsAWarning) {
  write("stats", "File,Status,Cpu\na,9,1.0\n");
  Config config;
  std::vector<std::string> warnings;
  ASSERT_EQ(loadConfig(dir, ReportSettings(), config, warnings), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'" + dir + "/timeouts'"), std::string::npos) << warnings[0];
  // Without the list the run has nothing but its status 9 to go by and is an error. Once the list
  // is written, the same table gives a timeout, so the missing file changes the result and
  // deserves its warning.
  EXPECT_EQ(config.runs.at(0).outcome, Outcome::Error);

  write("timeouts", "a\n");
  // Emptied so that the check below sees the second load alone.
  warnings.clear();
  ASSERT_EQ(loadConfig(dir, ReportSettings(), config, warnings), "");
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(config.runs.at(0).outcome, Outcome::Timeout);
}

// A harness from before the memory limit wrote no memouts list; the
// directory reads as one with an empty list, and nothing says so.
TEST_F(TempDir, MissingMemoutsIsAnEmptyListSilently) {
  write("stats", "File,Status,Cpu\na,9,1.0\nb,0,0.5\n");
  // An empty list, not an absent one: the absence would raise its own warning and spoil the check
  // that there are none.
  write("timeouts", "");
  Config config;
  std::vector<std::string> warnings;
  ASSERT_EQ(loadConfig(dir, ReportSettings(), config, warnings), "");
  EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
  // The flag keeps an absent file apart from a present one, which the outcomes alone cannot tell.
  EXPECT_FALSE(config.hasMemouts);
  EXPECT_EQ(config.runs.at(0).outcome, Outcome::Error);

  write("memouts", "a\n");
  ASSERT_EQ(loadConfig(dir, ReportSettings(), config, warnings), "");
  EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
  EXPECT_TRUE(config.hasMemouts);
  EXPECT_EQ(config.runs.at(0).outcome, Outcome::Memout);
  EXPECT_EQ(config.runs.at(1).outcome, Outcome::Solved);
}

}  // namespace

namespace {

// The folders removed from the keys: those that all configurations share,
// unless the configurations meet only without each one's own.
TEST(KeyPrefixes, SharedByAllOrEachItsOwn) {
  // Shared folders are tried first: "bench/lia/p" and "bench/bv/q" against "bench/lia/p" share
  // just "bench/", and both lose that, although the second could lose "bench/lia/". Where nothing
  // is shared, each loses its own if keys then coincide: "/home/me/bench/" and "bench/" both leave
  // "lia/p". With a/p, a/q and b/x no keys would meet, so nothing is removed.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> keys;  // per configuration
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {"one configuration", {{"bench/lia/p", "bench/lia/q"}}, {"bench/lia/"}},
      {"a campaign over one folder of the other's",
       {{"bench/lia/p", "bench/bv/q"}, {"bench/lia/p"}},
       {"bench/", "bench/"}},
      {"started from different directories",
       {{"/home/me/bench/lia/p", "/home/me/bench/bv/q"}, {"bench/lia/p", "bench/bv/q"}},
       {"/home/me/bench/", "bench/"}},
      {"started inside the other's folder", {{"p", "q"}, {"lia/p"}}, {"", "lia/"}},
      {"nothing in common either way", {{"a/p", "a/q"}, {"b/x"}}, {"", ""}},
      {"an empty configuration takes none", {{"a/b/p", "a/b/q"}, {}}, {"a/b/", ""}},
  };
  for (const Case& c : cases) {
    std::vector<Config> configs(c.keys.size());
    for (size_t i = 0; i < c.keys.size(); i++)
      for (const std::string& key : c.keys[i]) {
        ::Run run;
        run.key = key;
        // The key is the one field filled in; the others keep their defaults, as the prefixes are
        // worked out from the keys.
        configs[i].runs.push_back(run);
      }
    // One prefix per configuration in the same order, with the closing slash included. A
    // configuration without runs still has its place, with an empty prefix.
    EXPECT_EQ(keyPrefixes(configs), c.prefixes) << c.name;
  }
}

// The answer counts just when the first line begins with "ok:" and the whole word sat or unsat.
// "satisfiable" merely starts with the word, "failed:" is the wrong opening, and an "ok:" on the
// second line comes too late; each of these gives None, as does an empty text.
TEST(VouchedAnswer, TheCheckersFirstLine) {
  EXPECT_EQ(vouchedAnswer("ok: sat, the model satisfies every clause\n"), Expected::Sat);
  EXPECT_EQ(vouchedAnswer("ok: unsat, proof verified\n"), Expected::Unsat);
  for (const char* other : {"", "ok: satisfiable\n", "failed: sat, clause 3\n", "model satisfies\nok: sat, x\n"})
    EXPECT_EQ(vouchedAnswer(other), Expected::None) << other;
}

}  // namespace

namespace {

// A table of `rows` rows: every 20th a timeout (listed in `timeouts`, in
// run order), every 7th unsolved, with fields of every kind.
std::string bigTable(size_t rows, std::string& timeouts, const char* end = "\n") {
  // File and Path both appear so that the key can be the path while the lists and the capture
  // names go by the label.
  std::string text = std::string("File,Path,Status,Cpu,result") + end;
  for (size_t i = 0; i < rows; i++) {
    const std::string label = "input-" + std::to_string(i) + ".smt2";
    const bool timeout = i % 20 == 3;
    // Adds to the caller's list without clearing it, so the caller must pass an empty string. The
    // list keeps plain newlines even when the table itself has other line ends.
    if (timeout) timeouts += label + "\n";
    // For i = 1234 this writes input-1234.smt2,bench/f1/input-1234.smt2,0,34.234,sat. The index is
    // part of each label and path, so no key repeats. Some timeouts have "sat" as their verdict,
    // the first one, i = 3, among them.
    text += label + ",bench/f" + std::to_string(i % 9) + "/" + label + "," + (timeout ? "9" : "0") + "," +
            std::to_string(i % 600) + "." + std::to_string(i % 1000) + "," + (i % 7 == 0 ? "unknown" : "sat") + end;
  }
  return text;
}

}  // namespace

// The table of a directory is read in blocks as it is parsed: past the
// first block, a quoted field that spans lines, a row cut short inside a
// quote at the end, other line ends and a byte order mark, and lists that
// are out of step with the table (read again with them looked up) read as
// the whole text does.
TEST_F(TempDir, TableReadInBlocksReadsAsTheWholeText) {
  struct BlockCase {
    const char* name;
    // Fills both texts, as some cases must change the timeouts list as well as the table.
    std::function<void(std::string& stats, std::string& timeouts)> make;
  };
  const BlockCase cases[] = {
      {"plain lines", [](std::string& s, std::string& t) { s = bigTable(60000, t); }},
      {"a quoted field over two lines past the first block",
       [](std::string& s, std::string& t) {
         s = bigTable(60000, t);
         // The search includes the newline because the same label occurs again inside the Path
         // field; adding 1 then puts the new row between two complete lines.
         s.insert(s.find("\ninput-30000.smt2") + 1, "\"two\nlines.smt2\",bench/q/two,0,1.5,sat\n");
       }},
      {"a quoted field longer than a block",
       [](std::string& s, std::string& t) {
         s = bigTable(60000, t);
         std::string lines;
         // The 100000 lines come to 1,088,890 bytes, so this one field is larger than 1 MiB, and
         // the reader has to carry an open quote across that whole stretch.
         for (int i = 0; i < 100000; i++) lines += "line " + std::to_string(i) + "\n";
         s.insert(s.find("\ninput-20000.smt2") + 1, "\"long\n" + lines + ".smt2\",bench/q/long,0,1.5,sat\n");
       }},
      {"a row cut inside a quote at the end",
       [](std::string& s, std::string& t) { s = bigTable(60000, t) + "\"cut,bench/x,0,1"; }},
      {"a row without its line end", [](std::string& s, std::string& t) { s = bigTable(60000, t) + "z.smt2,b/z,0,1"; }},
      {"CRLF and a byte order mark", [](std::string& s, std::string& t) { s = "\xEF\xBB\xBF" + bigTable(60000, t, "\r\n"); }},
      {"a timeouts list out of step and a label without a row",
       [](std::string& s, std::string& t) {
         s = bigTable(60000, t);
         // Must follow the call that fills the list. The extra label in front has no row, so each
         // real label now comes one place later than a reader going through both in step expects.
         t = "ghost.smt2\n" + t;
       }},
  };
  ReportSettings settings = withAnswer();
  // Keys by path, so that keys and labels differ and a mix-up between them would show in the
  // comparison.
  settings.key = "Path";
  for (const BlockCase& c : cases) {
    // Declared inside the loop because bigTable appends to the list; labels of an earlier case
    // would otherwise remain in it.
    std::string stats, timeouts;
    c.make(stats, timeouts);
    // Guards the test itself: a table of 2,097,152 bytes or less could fit in too few blocks, and
    // the comparison would then prove nothing about their borders.
    ASSERT_GT(stats.size(), size_t(2) << 20) << c.name;  // more than a block
    write("stats", stats);
    write("timeouts", timeouts);
    write("memouts", "");
    // The same texts go two ways, through files and loadConfig and directly through parseStats.
    // The second result serves as the standard for the first, so no expected runs need to be
    // written out here.
    Config streamed, whole;
    std::vector<std::string> streamedWarnings, wholeWarnings;
    ASSERT_EQ(loadConfig(dir, settings, streamed, streamedWarnings), "") << c.name;
    // Gets the real directory as its name, because the warnings quote it and are compared word for
    // word below.
    ASSERT_EQ(parseStats(stats, timeouts, dir, settings, whole, wholeWarnings, ""), "") << c.name;
    EXPECT_EQ(streamedWarnings, wholeWarnings) << c.name;
    ASSERT_EQ(streamed.runs.size(), whole.runs.size()) << c.name;
    // Equal sizes alone would also hold if both ways lost the same rows. Each table has at least
    // 60000 complete rows, so a large loss shows here.
    EXPECT_GT(streamed.runs.size(), 59000u) << c.name;
    // Differences are counted and checked once, so a fault that shifts the rows gives one failure
    // instead of tens of thousands of messages.
    size_t differ = 0;
    for (size_t r = 0; r < whole.runs.size(); r++) {
      const ::Run &a = streamed.runs[r], &b = whole.runs[r];
      // The comparison adds 0 or 1. Times are compared exactly, without a tolerance, because both
      // sides parse the same digits and must arrive at the same double.
      differ += a.key != b.key || a.answer != b.answer || a.outcome != b.outcome || a.time != b.time ||
                captureName(streamed, r) != captureName(whole, r);
    }
    EXPECT_EQ(differ, 0u) << c.name;
  }
}
