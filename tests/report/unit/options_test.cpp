// The command line: getopt_long conventions, values checked up front, and
// how a configuration argument splits into a name and a directory.
#include "report/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the message of the latest parse call, which itself returns only the status. Each call
// overwrites it, so a test has to read it before parsing again.
std::string lastError;

// args is taken by value because the function adds the program name and hands out writable
// pointers into the strings.
int parse(std::vector<std::string> args, ReportSettings& settings) {
  // The program name goes in before any pointer is taken, since inserting moves the strings and
  // would leave earlier pointers dangling.
  args.insert(args.begin(), "vemlox-report");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // getopt_long expects argv[argc] to be null. The terminator is not counted, which is why argc
  // comes from args and not from argv.
  argv.push_back(nullptr);
  // Whatever parseOptions prints on stdout is captured and dropped, to keep it out of the test
  // log.
  testing::internal::CaptureStdout();
  bool done = false;
  lastError = parseOptions(static_cast<int>(args.size()), argv.data(), settings, done);
  testing::internal::GetCapturedStdout();
  // The exit status that main gives each outcome.
  return !lastError.empty() ? 2 : done ? 0 : -1;
}

// One command line and its outcome. error is looked at only when status is 2.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;         // -1: go on
  const char* error;  // substring of the message, for status 2
};

// Names and columns are checked for clashes after they are derived. x/out and y/out both become
// 'out', and --time Runs is lowered to 'runs', which the summary already has. The verdict columns
// exist only with --answer, so --time Sat clashes in one setting and passes in the other.
TEST(ParseOptions, StatusAndMessage) {
  const OptionCase cases[] = {
      {"one directory", {"a"}, -1, ""},
      {"help", {"--help", "a"}, 0, ""},
      {"short help", {"-h"}, 0, ""},
      {"version", {"--version"}, 0, ""},
      {"no directory", {"--limit", "5"}, 2, "no result directory"},
      {"unknown long option", {"--bogus", "a"}, 2, "unknown option '--bogus'"},
      {"unknown short option", {"-x", "a"}, 2, "unknown option '-x'"},
      {"missing value", {"a", "--limit"}, 2, "option '--limit' needs a value"},
      {"limit not a number", {"--limit", "ten", "a"}, 2, "--limit 'ten'"},
      {"limit with trailing text", {"--limit=10s", "a"}, 2, "--limit '10s'"},
      {"limit zero", {"--limit", "0", "a"}, 2, "positive"},
      {"limit negative", {"--limit=-1", "a"}, 2, "positive"},
      {"unknown format", {"--format", "xml", "a"}, 2, "--format 'xml'"},
      {"solved without answer", {"--solved", "sat", "a"}, 2, "--solved needs --answer"},
      {"empty solved list", {"--answer", "r", "--solved", ",", "a"}, 2, "at least one verdict"},
      {"empty key", {"--key=", "a"}, 2, "need a column name"},
      {"two names alike", {"x/out", "y/out"}, 2, "two configurations are named 'out'"},
      {"named apart", {"x=x/out", "y=y/out"}, -1, ""},
      // The summary's time column is named after --time; no two of its
      // columns may share a name.
      {"time column of another name", {"--time", "Wall", "a"}, -1, ""},
      {"time named like a count", {"--time", "Runs", "a"}, 2, "two columns named 'runs'"},
      {"time named like a json member", {"--time=Dir", "a"}, 2, "two columns named 'dir'"},
      {"time named like a verdict", {"--answer", "r", "--time", "SAT", "a"}, 2, "two columns named 'sat'"},
      {"no verdict columns without --answer", {"--time", "Sat", "a"}, -1, ""},
      {"a verdict twice", {"--answer", "r", "--solved", "sat,sat", "a"}, 2, "two columns named 'sat'"},
  };
  for (const OptionCase& c : cases) {
    // Fresh settings keep the values of one case from leaking into the next.
    ReportSettings settings;
    EXPECT_EQ(parse(c.args, settings), c.status) << c.name;
    if (c.status == 2) {
      EXPECT_NE(lastError.find(c.error), std::string::npos) << c.name << ": " << lastError;
      EXPECT_EQ(lastError.find('\n'), std::string::npos) << c.name << ": one line";
    }
  }
}

TEST(ParseOptions, BothValueFormsAndEveryField) {
  ReportSettings settings;
  // Long options take their value after an equals sign or as the next argument, and the line mixes
  // both. The empty item in sat,,unsat,valid is dropped, which leaves three verdicts.
  ASSERT_EQ(parse({"--prefix=v_", "--key", "Input", "--time=Wall", "--status", "Exit", "--answer=result", "--solved",
                   "sat,,unsat,valid", "--limit=2.5", "--format", "json", "--plots=p", "a", "n=b"},
                  settings),
            -1)
      << lastError;
  EXPECT_EQ(settings.prefix, "v_");
  EXPECT_EQ(settings.key, "Input");
  EXPECT_EQ(settings.time, "Wall");
  EXPECT_EQ(settings.status, "Exit");
  EXPECT_EQ(settings.answer, "result");
  EXPECT_EQ(settings.solved, (std::vector<std::string>{"sat", "unsat", "valid"}));
  EXPECT_DOUBLE_EQ(settings.limit, 2.5);
  EXPECT_EQ(settings.format, "json");
  EXPECT_EQ(settings.plotsDir, "p");
  // names and dirs run in parallel: n=b puts n and b at the same index, while a plain a serves as
  // both.
  EXPECT_EQ(settings.names, (std::vector<std::string>{"a", "n"}));
  EXPECT_EQ(settings.dirs, (std::vector<std::string>{"a", "b"}));
}

TEST(ConfigArgument, NameAndDirectory) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/report-opt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string existing = std::string(pattern) + "/opt=1";
  ASSERT_EQ(mkdir(existing.c_str(), 0777), 0);
  const struct {
    std::string arg, name, dir;
  } cases[] = {
      {"runs/fast", "fast", "runs/fast"},     {"runs/fast/", "fast", "runs/fast/"},
      {"runs/fast//", "fast", "runs/fast//"}, {"/", "/", "/"},
      {"A=runs/fast", "A", "runs/fast"},      {"A=B=c", "A", "B=c"},
      {"=runs/fast", "", "runs/fast"},        {existing, "opt=1", existing},  // an existing directory is taken whole
  };
  // The first equals sign splits, so A=B=c gives A and B=c. Trailing slashes are ignored for the
  // name but stay in the directory.
  for (const auto& c : cases) {
    std::string name, dir;
    splitConfigArgument(c.arg, name, dir);
    EXPECT_EQ(name, c.name) << c.arg;
    EXPECT_EQ(dir, c.dir) << c.arg;
  }
  // "." is named after the directory it stands for.
  char* cwd = getcwd(nullptr, 0);
  // The working directory belongs to the whole process. It is put back below, before the directory
  // is removed.
  ASSERT_EQ(chdir(existing.c_str()), 0);
  std::string name, dir;
  splitConfigArgument(".", name, dir);
  EXPECT_EQ(name, "opt=1");
  EXPECT_EQ(dir, ".");
  ASSERT_EQ(chdir(cwd), 0);
  // getcwd allocated this buffer itself because it was given a null pointer.
  free(cwd);
  // The inner directory goes first, since rmdir removes only empty ones.
  rmdir(existing.c_str());
  rmdir(pattern);
}

}  // namespace
