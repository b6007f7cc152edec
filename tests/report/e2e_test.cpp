// vemlox-report driven from outside, as a user runs it: over hand-written
// result directories, over directories that the real harness writes with the
// demo tool, and with plots that must be valid images.
#include "page_links.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kReport = REPORT_BIN;
const std::string kData = DATA_DIR;
const std::string kExamples = EXAMPLES_DIR;
const std::string kTools = TOOLS_DIR;

struct Result {
  int status = -1;
  std::string out, err;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv[0] with the arguments, stdout and stderr captured; `path`, when
// given, replaces PATH in the child's environment.
Result run(const std::vector<std::string>& args, const char* path = nullptr) {
  char outName[] = "/tmp/report-e2e-out-XXXXXX", errName[] = "/tmp/report-e2e-err-XXXXXX";
  int out = mkstemp(outName), err = mkstemp(errName);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    if (path) setenv("PATH", path, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out);
  close(err);
  result.out = readAll(outName);
  result.err = readAll(errName);
  unlink(outName);
  unlink(errName);
  return result;
}

Result report(std::vector<std::string> args, const char* path = nullptr) {
  args.insert(args.begin(), kReport);
  return run(args, path);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The csv row of a configuration, found by its name.
std::string csvRow(const std::string& out, const std::string& name) {
  for (const std::string& line : lines(out))
    if (line.rfind(name + ",", 0) == 0) return line;
  return "(no row for " + name + ")";
}

// Each test program's own part of WORK_DIR: ctest runs the tests side by
// side, each in a process of its own, and two that make a directory of the
// same name must not take it from each other. Removed when the program ends.
std::string ownWorkDir() { return std::string(WORK_DIR) + "/" + std::to_string(getpid()); }

class OwnWorkDir : public ::testing::Environment {
 public:
  void TearDown() override { run({"/bin/rm", "-rf", ownWorkDir()}); }
};
[[maybe_unused]] ::testing::Environment* const ownWorkDirEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnWorkDir);

std::string freshDir(const std::string& name) {
  std::string dir = ownWorkDir() + "/" + name;
  run({"/bin/rm", "-rf", dir});
  run({"/bin/mkdir", "-p", dir});
  return dir;
}

bool haveProgram(const std::string& name) { return run({"/bin/sh", "-c", "command -v " + name}).status == 0; }

// Plot checks need gnuplot and xmllint; CI installs both, so there a missing
// one fails instead of skipping.
#define REQUIRE_PROGRAM(name)                                  \
  do {                                                         \
    if (!haveProgram(name)) {                                  \
      if (getenv("CI")) FAIL() << name << " is not installed"; \
      GTEST_SKIP() << name << " is not installed";             \
    }                                                          \
  } while (0)

// Runs a python3 program on `input`, which it finds as the file
// sys.argv[1]: the report's output read back by a real CSV or JSON parser.
Result python(const std::string& program, const std::string& input) {
  const std::string file = std::string(WORK_DIR) + "/python-input-" + std::to_string(getpid());
  std::ofstream(file, std::ios::binary) << input;
  Result r = run({"/usr/bin/env", "python3", "-c", program, file});
  unlink(file.c_str());
  return r;
}

// Writes a result directory by hand: its table and its timeouts list.
std::string resultDir(const std::string& name, const std::string& stats, const std::string& timeouts) {
  const std::string dir = freshDir(name);
  std::ofstream(dir + "/stats", std::ios::binary) << stats;
  std::ofstream(dir + "/timeouts", std::ios::binary) << timeouts;
  return dir;
}

// The width and height in a PNG's IHDR chunk, after checking the signature.
bool pngSize(const std::string& path, unsigned& width, unsigned& height) {
  std::string png = readAll(path);
  static const char signature[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
  if (png.size() < 24 || png.compare(0, 16, std::string(signature, 16)) != 0) return false;
  auto be32 = [&](size_t at) {
    unsigned value = 0;
    for (size_t i = 0; i < 4; i++) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  width = be32(16);
  height = be32(20);
  return true;
}

void expectValidPlots(const std::string& dir, const std::vector<std::string>& bases) {
  for (const std::string& base : bases) {
    unsigned width = 0, height = 0;
    EXPECT_TRUE(pngSize(dir + "/" + base + ".png", width, height)) << base << ".png is no PNG";
    EXPECT_EQ(width, 800u) << base;
    EXPECT_EQ(height, 600u) << base;
    Result xml = run({"/bin/sh", "-c", "xmllint --noout \"$1\"", "sh", dir + "/" + base + ".svg"});
    EXPECT_EQ(xml.status, 0) << base << ".svg: " << xml.err;
  }
}

// ------------------------------------------------------ hand-written ---

// `slow` also holds the .meta.json.spare that a harness killed outright
// leaves behind: the report passes over it (here and in the default report
// below, byte for byte).
TEST(Report, HandWrittenDirectories) {
  Result r = report(
      {"--answer", "result", "--limit", "1", "--format", "csv", kData + "/fast", kData + "/slow", kData + "/liar"});
  EXPECT_EQ(r.status, 1) << "the liar disagrees";
  EXPECT_EQ(csvRow(r.out, "fast"), "fast,4,3,2,1,0,1,0,0,0.009,2.009");
  EXPECT_EQ(csvRow(r.out, "slow"), "slow,4,2,1,1,0,1,1,0,0.370,4.370");
  EXPECT_EQ(csvRow(r.out, "liar"), "liar,3,2,1,1,1,0,0,1,0.002,4.002");
  EXPECT_EQ(csvRow(r.out, "virtual best"), "virtual best,4,3,1,2,0,1,0,0,0.005,2.005");
  EXPECT_NE(r.err.find("vemlox-report: DISAGREEMENT on 'bits.smt2': fast says sat, slow says sat, "
                       "liar says unsat\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vemlox-report: warning: '" + kData + "/liar' has no run for 1 input (File 'spin.smt2')"),
            std::string::npos)
      << r.err;
}

TEST(Report, DisagreementIsTheFirstLineOfTheTextReport) {
  Result r = report({"--answer=result", "--limit=1", kData + "/fast", kData + "/liar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out).at(0), "DISAGREEMENT on bits.smt2: fast says sat, liar says unsat");
}

TEST(Report, AgreementExitsZero) {
  Result r = report({"--answer", "result", "--limit", "1", kData + "/fast", kData + "/slow"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(0).rfind("configuration", 0), 0u) << r.out;
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;   // a substring of stderr
  std::string path;  // PATH for the command; empty: the test's own
};

// The default report: the summary as it always read, byte for byte, then
// one line per comparison with the first configuration.
TEST(Report, DefaultTextReportIsUnchanged) {
  Result r = report({"--answer", "result", "--limit", "1", kData + "/fast", kData + "/slow", kData + "/liar"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "DISAGREEMENT on bits.smt2: fast says sat, slow says sat, liar says unsat\n"
            "\n"
            "configuration  runs  solved  sat  unsat  other  timeouts  errors  missing    cpu   par2\n"
            "fast              4       3    2      1      0         1       0        0  0.009  2.009\n"
            "slow              4       2    1      1      0         1       1        0  0.370  4.370\n"
            "liar              3       2    1      1      1         0       0        1  0.002  4.002\n"
            "virtual best      4       3    1      2      0         1       0        0  0.005  2.005\n"
            "\n"
            "slow against fast: ~17.32x slower on the 2 inputs both solved (speed-up 0.0577, no 95% interval from 2 "
            "inputs, p = 0.5); solved ~2 against 3 (p = 1)\n"
            "liar against fast: ~1.00x faster on the 2 inputs both solved (speed-up 1, 95% interval 1 to 1, p = 1); "
            "solved ~2 against 3 (p = 1)\n");
}

// The harness quotes a label that holds a comma, a quote or a line break,
// in the table and in the timeouts list; an editor may have put a byte
// order mark before the header; and a solved run's time must be one that a
// run under the limit can have. Read back through a real JSON parser.
TEST(Report, QuotedLabelsAndFaultyTimes) {
  REQUIRE_PROGRAM("python3");
  const std::string dir = resultDir("quoted",
                                    "\xEF\xBB\xBF"
                                    "File,Status,Cpu,result\n"
                                    "\"a,b.smt2\",9,10.002,unknown\n"
                                    "\"say \"\"hi\"\".smt2\",9,10.001,unknown\n"
                                    "\"two\nlines.smt2\",9,10.003,unknown\n"
                                    "huge.smt2,0,1e308,sat\n"
                                    "inf.smt2,0,inf,unsat\n"
                                    "negative.smt2,0,-1,sat\n"
                                    "ok.smt2,0,2.5,sat\n",
                                    "\"a,b.smt2\"\n\"say \"\"hi\"\".smt2\"\n\"two\nlines.smt2\"\n");
  Result r = report({"--answer", "result", "--limit", "10", "--format", "json", dir});
  EXPECT_EQ(r.status, 0) << r.err;
  Result counts = python(
      "import json, sys\n"
      "c = json.load(open(sys.argv[1]))['configurations'][0]\n"
      "print(c['runs'], c['solved'], c['verdicts'], c['other'], c['timeouts'], c['errors'], c['missing'],\n"
      "      c['cpu'], c['par2'])\n",
      r.out);
  ASSERT_EQ(counts.status, 0) << counts.err;
  // Three labelled timeouts and the run above the limit; inf and -1 are
  // errors; PAR-2 is 2.5 + 6 x 2 x 10.
  EXPECT_EQ(counts.out, "7 1 {'sat': 1, 'unsat': 0} 0 4 2 0 2.5 122.5\n");
  EXPECT_EQ(lines(r.err),
            (std::vector<std::string>{
                "vemlox-report: warning: " + dir +
                    "/stats line 6 (File 'huge.smt2'): Cpu '1e308' is above the limit of 10 s; the solved run is "
                    "counted as a timeout",
                "vemlox-report: warning: " + dir +
                    "/stats line 7 (File 'inf.smt2'): Cpu 'inf' is not finite; the solved run is counted as an error",
                "vemlox-report: warning: " + dir +
                    "/stats line 8 (File 'negative.smt2'): Cpu '-1' is negative; the solved run is counted as an "
                    "error"}));
}

// The summary's time column is named after --time in every format; read
// back by Python's csv and json modules.
TEST(Report, TimeColumnIsNamedAfterTheTimeOption) {
  REQUIRE_PROGRAM("python3");
  const std::string dir = resultDir("wall", "File,Status,Cpu,Wall\na,0,1.25,2.5\nb,0,0.5,0.75\n", "");
  const struct {
    std::vector<std::string> option;
    std::string column, sum;
  } cases[] = {{{}, "cpu", "1.750"}, {{"--time", "Wall"}, "wall", "3.250"}, {{"--time=Cpu"}, "cpu", "1.750"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = c.option;
    args.insert(args.end(), {"--format", "csv", dir});
    Result csv = report(args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    Result table = python(
        "import csv, sys\n"
        "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
        "print(rows[0]['" +
            c.column + "'], rows[0]['par2'], len(rows))\n",
        csv.out);
    EXPECT_EQ(table.out, c.sum + " " + c.sum + " 2\n") << c.column << ": " << table.err;

    args = c.option;
    args.insert(args.end(), {"--format", "json", dir});
    Result json = report(args);
    ASSERT_EQ(json.status, 0) << json.err;
    Result members = python(
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "for s in d['configurations'] + [d['virtual_best']]:\n"
        "    print(list(s)[-2:], s['" +
            c.column + "'])\n",
        json.out);
    const std::string expected = "['" + c.column + "', 'par2'] " + c.sum.substr(0, c.sum.size() - 1) + "\n";
    EXPECT_EQ(members.out, expected + expected) << c.column << ": " << members.err;

    args = c.option;
    args.push_back(dir);
    Result text = report(args);
    std::istringstream header(lines(text.out).at(0));
    std::vector<std::string> names{std::istream_iterator<std::string>(header), {}};
    EXPECT_EQ(names.at(names.size() - 2), c.column) << text.out;
  }
}

// A run in the memouts list is a memory-out, counted beside the timeouts in
// every format; a directory of an older harness, without the list, reads as
// one with an empty list and no warning.
TEST(Report, MemoryOutsInEveryFormat) {
  REQUIRE_PROGRAM("python3");
  const std::string fresh = resultDir("memouts",
                                      "File,Status,Cpu,result\nbits.smt2,9,0.4,\nsmall-sat.smt2,0,0.003,sat\n"
                                      "small-unsat.smt2,0,0.005,unsat\nspin.smt2,9,1.002,unknown\n",
                                      "spin.smt2\n");
  std::ofstream(fresh + "/memouts") << "bits.smt2\n";
  Result csv = report({"--answer", "result", "--limit", "1", "--format", "csv", fresh, kData + "/fast"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  Result table = python(
      "import csv, sys\n"
      "for row in csv.DictReader(open(sys.argv[1], newline='')):\n"
      "    print(row['configuration'], row['solved'], row['timeouts'], row['memouts'], row['errors'], row['par2'])\n",
      csv.out);
  EXPECT_EQ(table.out, "memouts 2 1 1 0 4.008\nfast 3 1 0 0 2.009\nvirtual best 3 1 0 0 2.009\n") << table.err;

  Result json = report({"--answer", "result", "--limit", "1", "--format", "json", fresh, kData + "/fast"});
  ASSERT_EQ(json.status, 0) << json.err;
  Result members = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for s in d['configurations'] + [d['virtual_best']]: print(s['name'], s['timeouts'], s['memouts'])\n",
      json.out);
  EXPECT_EQ(members.out, "memouts 1 1\nfast 1 0\nvirtual best 1 0\n") << members.err;

  for (const char* format : {"text", "markdown"}) {
    Result r = report({"--answer", "result", "--limit", "1", "--format", format, fresh});
    EXPECT_NE(r.out.find("timeouts"), std::string::npos) << format;
    EXPECT_LT(r.out.find("timeouts"), r.out.find("memouts")) << format << ": " << r.out;
  }
}

TEST(Report, ExitStatusAndMessages) {
  const std::string missing = std::string(WORK_DIR) + "/no-such-dir";
  const std::string empty = freshDir("empty-result");
  const std::string statsDir = freshDir("stats-is-a-directory");
  ASSERT_EQ(mkdir((statsDir + "/stats").c_str(), 0777), 0) << strerror(errno);
  // The limit is checked before gnuplot runs; one that only fails stands in.
  const std::string fakeGnuplot = freshDir("fake-gnuplot");
  std::ofstream(fakeGnuplot + "/gnuplot") << "#!/bin/sh\nexit 1\n";
  ASSERT_EQ(chmod((fakeGnuplot + "/gnuplot").c_str(), 0755), 0) << strerror(errno);
  const ExitCase cases[] = {
      {"help", {"--help"}, 0, "", ""},
      {"version", {"--version"}, 0, "", ""},
      {"no directory", {}, 2, "no result directory", ""},
      {"bad option", {"--frobnicate", kData + "/fast"}, 2, "unknown option '--frobnicate'", ""},
      {"no such directory",
       {missing},
       2,
       "cannot open result directory '" + missing + "': No such file or directory",
       ""},
      {"no stats", {empty}, 2, "cannot open '" + empty + "/stats': No such file or directory", ""},
      {"stats is a directory", {statsDir}, 2, "cannot read '" + statsDir + "/stats': Is a directory", ""},
      {"missing answer column", {"--answer", "verdict", kData + "/fast"}, 2, "no column 'verdict'", ""},
      {"no file of expected answers",
       {"--expected-from", missing, kData + "/fast"},
       2,
       "cannot open '" + missing + "': No such file or directory (--expected-from)",
       ""},
      {"--expected-from without a file", {"--expected-from=", kData + "/fast"}, 2, "--expected-from needs a file", ""},
      {"--status names a column", {"--status", "Exit", kData + "/fast"}, 2, "no column 'Exit'", ""},
      {"plots without a limit", {"--plots", missing, kData + "/fast"}, 2, "--plots needs --limit", fakeGnuplot},
  };
  for (const ExitCase& c : cases) {
    Result r = report(c.args, c.path.empty() ? nullptr : c.path.c_str());
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    // Warnings may come first; the error is the last line, and every line
    // carries the prefix.
    std::vector<std::string> err = lines(r.err);
    if (c.status == 2) {
      ASSERT_FALSE(err.empty()) << c.name;
      EXPECT_NE(err.back().find(c.err), std::string::npos) << c.name << ": " << r.err;
    }
    for (const std::string& line : err) EXPECT_EQ(line.rfind("vemlox-report: ", 0), 0u) << c.name << ": " << line;
  }
}

TEST(Report, PlotsWithoutGnuplotFailCleanlyAndTheRestWorks) {
  const std::string empty = freshDir("no-gnuplot-path");
  const std::string plots = std::string(WORK_DIR) + "/no-gnuplot-plots";
  Result r = report({"--limit", "1", "--plots", plots, kData + "/fast"}, empty.c_str());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("gnuplot"), std::string::npos) << r.err;
  EXPECT_NE(access(plots.c_str(), F_OK), 0) << "nothing written";
  r = report({"--limit", "1", kData + "/fast"}, empty.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
}

// ------------------------------------------------------------- plots ---

TEST(Report, PlotsAreValidImagesAndThePageShowsThem) {
  REQUIRE_PROGRAM("gnuplot");
  REQUIRE_PROGRAM("xmllint");
  REQUIRE_PROGRAM("python3");
  const std::string plots = freshDir("plots-hand");
  Result r = report(
      {"--answer", "result", "--limit", "1", "--plots", plots, kData + "/fast", kData + "/slow", kData + "/liar"});
  EXPECT_EQ(r.status, 1) << r.err;
  expectValidPlots(plots, {"cactus", "scatter-0-1", "scatter-0-2", "scatter-1-2"});
  std::string page = readAll(plots + "/index.html");
  // Each plot is in the page itself, the PNG as a data: URL, linked to
  // its SVG; the page loads nothing else.
  EXPECT_NE(page.find("<a href=\"scatter-1-2.svg\"><img src=\"data:image/png;base64,"), std::string::npos);
  Result embedded =
      run({"/usr/bin/env", "python3", "-c",
           "import base64, re, sys\n"
           "page = open(sys.argv[1] + '/index.html', encoding='utf-8').read()\n"
           "images = re.findall(r'<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\"', page)\n"
           "for name, data in zip(['cactus', 'scatter-0-1', 'scatter-0-2', 'scatter-1-2'], images):\n"
           "    print(name, base64.b64decode(data) == open(sys.argv[1] + '/' + name + '.png', 'rb').read())\n"
           "print(len(images), re.search(r'(src|href)=\"(https?:)?//', page) is not None)\n",
           plots});
  EXPECT_EQ(embedded.out, "cactus True\nscatter-0-1 True\nscatter-0-2 True\nscatter-1-2 True\n4 False\n")
      << embedded.err;
  EXPECT_NE(page.find("bits.smt2: fast says sat, slow says sat, liar says unsat"), std::string::npos);
  EXPECT_EQ(readAll(plots + "/gnuplot.log"), "") << "gnuplot had something to say";
}

// A pair that solved no input together has only border points, of every
// kind; gnuplot draws them all and has nothing to warn about.
TEST(Report, PlotsOfOnlyUnsolvedPairs) {
  REQUIRE_PROGRAM("gnuplot");
  REQUIRE_PROGRAM("xmllint");
  const std::string x =
      resultDir("only-x", "File,Status,Cpu,result,expected\na,9,1,,\nb,0,0.5,sat,unsat\nc,256,0.1,,\n", "a\n");
  const std::string y =
      resultDir("only-y", "File,Status,Cpu,result,expected\na,0,0.2,sat,\nb,9,1,,\nc,9,1,,\n", "b\nc\n");
  const std::string plots = freshDir("plots-unsolved");
  Result r = report({"--limit", "1", "--plots", plots, x, y});
  EXPECT_EQ(r.status, 1) << r.err;  // b is wrong
  expectValidPlots(plots, {"cactus", "scatter-0-1"});
  EXPECT_EQ(readAll(plots + "/gnuplot.log"), "");
  std::string svg = readAll(plots + "/scatter-0-1.svg");
  for (const char* legend :
       {"unsolved: timeout or memory-out (1)", "unsolved: error or no answer (1)", "wrong answer (1)"})
    EXPECT_NE(svg.find(legend), std::string::npos) << legend;
}

// Directory names reach gnuplot, HTML and the file system; none of them
// may read a name as code or markup.
TEST(Report, HostileDirectoryNames) {
  REQUIRE_PROGRAM("gnuplot");
  REQUIRE_PROGRAM("xmllint");
  const std::string base = freshDir("hostile");
  const std::string odd[] = {"it's \"quoted\" $(touch pwned-shell) `touch pwned-tick`",
                             "<b>&amp; ') ; system('touch pwned-gnuplot') ; ('"};
  std::vector<std::string> args = {"--answer", "result", "--limit", "1", "--plots", base + "/plots"};
  for (const std::string& name : odd) {
    std::string dir = base + "/" + name;
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0) << strerror(errno);
    std::ofstream(dir + "/stats") << readAll(kData + "/fast/stats");
    std::ofstream(dir + "/timeouts") << readAll(kData + "/fast/timeouts");
    args.push_back(dir);
  }
  Result r = report(args);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* pwned : {"pwned-shell", "pwned-tick", "pwned-gnuplot"}) {
    EXPECT_NE(access((base + "/plots/" + pwned).c_str(), F_OK), 0) << pwned;
    EXPECT_NE(access(pwned, F_OK), 0) << pwned;
  }
  expectValidPlots(base + "/plots", {"cactus", "scatter-0-1"});
  std::string page = readAll(base + "/plots/index.html");
  EXPECT_NE(page.find("&lt;b&gt;&amp;amp; &#39;)"), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// Directories of different limits are scored under the lowest, with one
// warning; the version column's values are shown with the metadata.
TEST(Report, DifferentLimitsAndVersions) {
  auto meta = [](const char* cpu) {
    return std::string("{\n  \"vemlox\": \"0.1.0\",\n  \"limits\": {\"cpu\": {\"seconds\": ") + cpu +
           "}, \"wall\": {\"seconds\": null}, \"memory\": {\"megabytes\": 512, \"applied\": true}},\n"
           "  \"host\": {\"name\": \"n1\", \"kernel\": \"6.1.0\", \"cpuModel\": \"EPYC\", \"logicalCores\": 4, "
           "\"physicalCores\": 2, \"memoryBytes\": 8589934592},\n  \"started\": \"2026-12-01T10:00:00Z\"\n}\n";
  };
  const std::string a =
      resultDir("limit-10", "File,Status,Cpu,result,version\nx,0,8,sat,4.8.12\ny,0,1,sat,4.8.12\n", "");
  const std::string b = resultDir("limit-5", "File,Status,Cpu,result\nx,0,2,sat\ny,9,5.01,\n", "y\n");
  std::ofstream(a + "/meta.json") << meta("10");
  std::ofstream(b + "/meta.json") << meta("5");
  Result r = report({"--answer", "result", a, b});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines(r.err),
            (std::vector<std::string>{
                "vemlox-report: warning: the directories were made with different CPU limits (limit-10 10 s, "
                "limit-5 5 s); all are scored under the lowest, 5 s, which every run had",
                "vemlox-report: warning: " + a +
                    "/stats line 2 (File 'x'): Cpu '8' is above the limit of 5 s; the "
                    "solved run is counted as a timeout"}));
  EXPECT_NE(r.out.find("limit-10 (" + a +
                       "):\n  vemlox 0.1.0, started 2026-12-01T10:00:00Z\n"
                       "  host n1: Linux 6.1.0, EPYC, 4 logical cores, 2 physical, 8.0 GiB\n"
                       "  limits: CPU 10 s, wall none, memory 512 MB\n  version: 4.8.12\n"),
            std::string::npos)
      << r.out;
}

// --per-input: a row per input, read back by Python's csv and json modules.
TEST(Report, RowsPerInputInCsvAndJson) {
  REQUIRE_PROGRAM("python3");
  const std::vector<std::string> dirs = {kData + "/fast", kData + "/slow", kData + "/liar"};
  std::vector<std::string> args = {"--answer", "result", "--limit", "1", "--per-input", "--format", "csv"};
  args.insert(args.end(), dirs.begin(), dirs.end());
  Result csv = report(args);
  EXPECT_EQ(csv.status, 1);
  Result rows = python(
      "import csv, sys\n"
      "for r in csv.DictReader(open(sys.argv[1], newline='')):\n"
      "    print(r['input'], r['fast'], r['slow cpu'], r['liar'], r['best'] or '-', r['disagreement'] or '-')\n",
      csv.out);
  EXPECT_EQ(rows.out,
            "bits.smt2 sat 0.250 unsat liar yes\n"
            "small-sat.smt2 sat 0.010 sat liar -\n"
            "small-unsat.smt2 unsat 0.120 unknown fast -\n"
            "spin.smt2 timeout 1.002 missing - -\n")
      << rows.err;

  args[6] = "json";
  Result json = report(args);
  Result inputs = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for i in d['inputs']:\n"
      "    print(i['key'], i['runs']['slow']['outcome'], i['runs']['liar'] and i['runs']['liar']['time'], i['best'],\n"
      "          i['disagreement'])\n",
      json.out);
  EXPECT_EQ(inputs.out,
            "bits.smt2 solved 0.001 liar True\n"
            "small-sat.smt2 error 0.001 liar False\n"
            "small-unsat.smt2 solved 0.001 fast False\n"
            "spin.smt2 timeout None None False\n")
      << inputs.err;
}

// ------------------------------------------------- is B really better? ---

// A small generator of the tests' own, so that the tables are the same on
// every run.
struct Draw {
  unsigned long long state;
  double uniform() {  // in [0, 1)
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

std::string seconds(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Three configurations over the same 120 inputs of graded difficulty: the
// baseline, one twice as fast, and the baseline again with noise alone (each
// time by a factor from 0.9 to 1.1).
std::vector<std::string> plantedDirs() {
  Draw draw{42};
  std::string base = "File,Status,Cpu,result\n", fast = base, again = base;
  for (int i = 0; i < 120; i++) {
    double t = 0.05 * std::exp(4 * draw.uniform());
    std::string label = "in" + std::to_string(i) + ".smt2,0,";
    base += label + seconds(t) + ",sat\n";
    fast += label + seconds(t / 2 * (0.9 + 0.2 * draw.uniform())) + ",sat\n";
    again += label + seconds(t * (0.9 + 0.2 * draw.uniform())) + ",sat\n";
  }
  return {resultDir("planted-base", base, ""), resultDir("planted-fast", fast, ""),
          resultDir("planted-again", again, "")};
}

TEST(Significance, PlantedSpeedUpIsSignificantAndNoiseIsNot) {
  REQUIRE_PROGRAM("python3");
  std::vector<std::string> dirs = plantedDirs();
  Result json = report({"--limit", "60", "--format", "json", "base=" + dirs[0], "fast=" + dirs[1], "again=" + dirs[2]});
  ASSERT_EQ(json.status, 0) << json.err;
  Result read = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for c in d['comparisons']:\n"
      "    print(c['baseline'], c['config'], c['both_solved'], round(c['speedup'], 1), c['low'] <= c['speedup'] <= c['high'],\n"
      "          c['low'] <= 2 <= c['high'], c['low'] <= 1 <= c['high'], c['p'] < 0.05, c['solved_baseline'],\n"
      "          c['solved_config'], c['p_solved'])\n",
      json.out);
  EXPECT_EQ(read.out,
            "base fast 120 2.0 True True False True 120 120 1\n"
            "base again 120 1.0 True False True False 120 120 1\n")
      << read.err;

  Result text = report({"--limit", "60", "base=" + dirs[0], "fast=" + dirs[1], "again=" + dirs[2]});
  std::vector<std::string> out = lines(text.out);
  ASSERT_GE(out.size(), 8u) << text.out;
  EXPECT_EQ(out[6].rfind("fast against base: 2.0", 0), 0u) << "significant: no '~'\n" << text.out;
  EXPECT_EQ(out[7].rfind("again against base: ~1.0", 0), 0u) << "noise: '~'\n" << text.out;
  EXPECT_NE(out[6].find("solved ~120 against 120 (p = 1)"), std::string::npos) << out[6];

  // The same tables give the same intervals, however often they are read;
  // --resamples, of old scripts, changes nothing now that nothing is
  // resampled, and --baseline picks the configuration the others are
  // compared with.
  EXPECT_EQ(report({"--limit", "60", "--format", "json", "base=" + dirs[0], "fast=" + dirs[1], "again=" + dirs[2]}).out,
            json.out);
  Result none = report({"--limit", "60", "--format", "json", "--resamples", "0", "--baseline", "fast",
                        "base=" + dirs[0], "fast=" + dirs[1]});
  read = python(
      "import json, sys\n"
      "c = json.load(open(sys.argv[1]))['comparisons']\n"
      "print(len(c), c[0]['baseline'], c[0]['config'], c[0]['low'] < 0.5 < c[0]['high'], round(c[0]['speedup'], 1))\n",
      none.out);
  EXPECT_EQ(read.out, "1 fast base True 0.5\n") << read.err;
}

// The p-value of the report, read from its JSON, against SciPy's from the
// same tables: the whole way from the times to the test.
TEST(Significance, PValueOfTheReportAgreesWithScipy) {
  std::string scipy;
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (run({"/bin/sh", "-c", std::string(python) + " -c 'import scipy.stats' 2>/dev/null"}).status == 0) {
      scipy = python;
      break;
    }
  if (scipy.empty()) {
    if (getenv("CI")) FAIL() << "SciPy is not installed (python3-scipy)";
    GTEST_SKIP() << "SciPy is not installed (python3-scipy)";
  }
  std::vector<std::string> dirs = plantedDirs();
  Result json = report({"--limit", "60", "--format", "json", "base=" + dirs[0], "fast=" + dirs[1], "again=" + dirs[2]});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string file = std::string(WORK_DIR) + "/scipy-report.json";
  std::ofstream(file) << json.out;
  // The p-value is SciPy's; the estimate and the interval come from the
  // Walsh averages written out, at the ranks where the normal distribution
  // of the rank sum crosses 0.05. Without ties, at an end the test's own
  // count is a half one, and here it rejects: both ends are left out.
  Result check = run({scipy, "-c",
                      "import csv, json, math, sys\n"
                      "import numpy as np\n"
                      "from scipy import stats\n"
                      "def times(d): return [max(float(r['Cpu']), 0.01) for r in csv.DictReader(open(d + '/stats'))]\n"
                      "def grid(x): return math.copysign(math.floor(abs(x) * 2**32 + 0.5), x) / 2**32\n"
                      "base = times(sys.argv[2])\n"
                      "for c, other in zip(json.load(open(sys.argv[1]))['comparisons'], sys.argv[3:]):\n"
                      "    d = np.array([grid(math.log(x) - math.log(y)) for x, y in zip(base, times(other))])\n"
                      "    p = stats.wilcoxon(d, zero_method='pratt', correction=False, method='approx').pvalue\n"
                      "    n = len(d); N = n * (n + 1) // 2\n"
                      "    i, j = np.triu_indices(n)\n"
                      "    s = np.sort(d[i] + d[j])\n"
                      "    r = stats.rankdata(np.abs(d))[d != 0]\n"
                      "    sd = math.sqrt(np.sum(r ** 2) / 4)\n"
                      "    h = max(v for v in range(2 * N) if 2 * stats.norm.cdf((v / 2 - N / 2) / sd) < 0.05)\n"
                      "    k = h // 2 + 1\n"
                      "    low, high, hl = math.exp(s[k - 1] / 2), math.exp(s[N - k] / 2), math.exp(np.median(s) / 2)\n"
                      "    close = lambda x, y: abs(x - y) <= 1e-9 * abs(y)\n"
                      "    print(c['config'], close(c['p'], p), close(c['speedup'], hl), close(c['low'], low),\n"
                      "          close(c['high'], high), c['p'] >= 0.05, c['low_open'], c['high_open'], c['exact'])\n",
                      file, dirs[0], dirs[1], dirs[2]});
  EXPECT_EQ(check.out,
            "fast True True True True False True True False\n"
            "again True True True True True True True False\n")
      << check.err;
}

// Tables full of zeros and ties, as the harness writes them: times under
// the floor of 0.01 s, three decimals, ratios from a few values; several
// configurations whose shifts come near the edge of significance, in three
// folders (families). Every comparison, over all inputs and per family,
// must mark '~' exactly when its interval holds 1, and p must be below 0.05
// exactly then (the family's p Holm-corrected, its interval widened alike).
TEST(Significance, MarkAndIntervalAgreeOnTiesAndZeros) {
  REQUIRE_PROGRAM("python3");
  Draw draw{11};
  const int configs = 12, inputs = 90;
  std::vector<std::string> tables(configs + 1, "File,Path,Status,Cpu\n");
  const double factors[] = {0.5, 0.8, 1, 1, 1, 1, 1.25, 2};
  for (int i = 0; i < inputs; i++) {
    const std::string name = "in" + std::to_string(i) + ".smt2";
    const std::string path = "fam" + std::to_string(i % 3) + "/" + name;
    double t = draw.uniform() < 0.3 ? 0.001 * std::floor(10 * draw.uniform()) : 0.01 * std::floor(1 + 30 * draw.uniform());
    tables[0] += name + "," + path + ",0," + seconds(t) + "\n";
    for (int c = 1; c <= configs; c++) {
      // Configuration c is a little faster the larger c is.
      double f = factors[static_cast<int>(8 * draw.uniform())];
      if (draw.uniform() < 0.03 * c) f = 0.5;
      tables[c] += name + "," + path + ",0," + seconds(t * f) + "\n";
    }
  }
  std::vector<std::string> args = {"--format", "json"};
  for (int c = 0; c <= configs; c++)
    args.push_back("c" + std::to_string(c) + "=" + resultDir("ties-" + std::to_string(c), tables[c], ""));
  Result json = report(args);
  ASSERT_EQ(json.status, 0) << json.err;
  Result read = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "pairs = [('all', c) for c in d['comparisons']]\n"
      "for name, f in sorted(d['families'].items()):\n"
      "    pairs += [(name, c) for c in f['comparisons']]\n"
      "bad, kinds = [], set()\n"
      "for where, c in pairs:\n"
      "    holds = c['low'] is None or ((c['low'] < 1 or c['low'] == 1 and not c['low_open']) and\n"
      "                                 (1 < c['high'] or c['high'] == 1 and not c['high_open']))\n"
      "    kinds.add(holds)\n"
      "    if holds != (c['p'] >= 0.05):\n"
      "        bad.append((where, c['config'], c['low'], c['high'], c['p']))\n"
      "print(len(pairs), sorted(kinds), bad)\n",
      json.out);
  EXPECT_EQ(read.out, "48 [False, True] []\n") << read.err;

  // The text marks the same: '~' exactly where the interval holds 1.
  args.erase(args.begin(), args.begin() + 2);
  Result text = report(args);
  read = python(
      "import re, sys\n"
      "bad, lines, excluded = [], 0, 0\n"
      "for line in open(sys.argv[1]):\n"
      "    m = re.match(r'(c\\d+) against c0: (~?)[0-9.]+x \\w+ .*95% interval ([0-9.e-]+)( \\(excluded\\))? to '\n"
      "                 r'([0-9.e-]+)( \\(excluded\\))?, p', line)\n"
      "    if not m: continue\n"
      "    lines += 1\n"
      "    low, high = float(m.group(3)), float(m.group(5))\n"
      "    holds = (low < 1 or low == 1 and not m.group(4)) and (1 < high or high == 1 and not m.group(6))\n"
      "    excluded += bool(m.group(4) or m.group(6))\n"
      "    if (m.group(2) == '~') != holds: bad.append(line)\n"
      "print(lines, excluded > 0, bad)\n",
      text.out);
  EXPECT_EQ(read.out, "12 True []\n") << read.err << text.out;
}

// Re-runs of one solver differ by a few percent from batch to batch: with
// hundreds of inputs that is "significant", and no difference of the
// solver. base ran twice (its A/A comparison sets the noise band), again is
// a third batch of the same solver, fast is 1.2 times as fast; each batch
// has a shift of its own, every run a noise of +-5%.
std::vector<std::string> batchDirs() {
  Draw draw{5};
  const double shifts[] = {1.0, 1.03, 1.012, 1.0};  // base 1, base 2, again, fast (before its 1.2)
  std::vector<std::string> tables(4, "File,Status,Cpu\n");
  for (int i = 0; i < 400; i++) {
    double t = 0.05 * std::exp(4 * draw.uniform());
    for (int b = 0; b < 4; b++) {
      double time = t * shifts[b] * (0.95 + 0.1 * draw.uniform()) / (b == 3 ? 1.2 : 1);
      tables[b] += "in" + std::to_string(i) + ".smt2,0," + seconds(time) + "\n";
    }
  }
  return {resultDir("batch-base1", tables[0], ""), resultDir("batch-base2", tables[1], ""),
          resultDir("batch-again", tables[2], ""), resultDir("batch-fast", tables[3], "")};
}

TEST(Significance, NoiseBandOfRepeatsAndByHand) {
  REQUIRE_PROGRAM("python3");
  const std::vector<std::string> dirs = batchDirs();
  const std::string program =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for c in d['comparisons']:\n"
      "    print(c['config'], c['verdict'], c['significant'], c['band'] is not None, c['band_from'])\n";
  // One batch of base alone: no band, and the third batch is "faster".
  Result alone = report({"--limit", "60", "--format", "json", "base=" + dirs[0], "again=" + dirs[2], "fast=" + dirs[3]});
  ASSERT_EQ(alone.status, 0) << alone.err;
  Result read = python(program, alone.out);
  EXPECT_EQ(read.out, "again difference True False None\nfast difference True False None\n") << read.err;

  // With base's two batches the A/A comparison sets the band: again is
  // within noise, fast beyond it.
  const std::vector<std::string> repeats = {"--limit", "60", "base=" + dirs[0], "base=" + dirs[1], "again=" + dirs[2],
                                            "fast=" + dirs[3]};
  std::vector<std::string> args = repeats;
  args.insert(args.begin(), {"--format", "json"});
  Result json = report(args);
  ASSERT_EQ(json.status, 0) << json.err;
  read = python(program +
                    "n = d['noise']['base']\n"
                    "aa = n['aa'][0]\n"
                    "print(aa['earlier'], aa['later'], aa['both_solved'], aa['low'] < aa['speedup'] < aa['high'] < 1,\n"
                    "      abs(n['band'][1] - 1 / aa['low']) < 1e-9, abs(n['band'][0] * n['band'][1] - 1) < 1e-9,\n"
                    "      d['comparisons'][0]['band'] == n['band'], 'aa' in d['noise']['again'])\n",
                json.out);
  EXPECT_EQ(read.out,
            "again within_noise True True base's repeats\n"
            "fast difference True True base's repeats\n"
            "1 2 400 True True True True False\n")
      << read.err;
  Result text = report(repeats);
  EXPECT_NE(text.out.find("base: 2 repeats; 0 inputs solved in some and not in others; times spread by"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("; its A/A comparison, repeat 2 against 1: speed-up 0.9"), std::string::npos) << text.out;
  std::regex within("again against base: ~1\\.0\\dx (faster|slower) on the 400 inputs both solved \\(speed-up [0-9.]+, "
                    "95% interval [0-9.]+ to [0-9.]+, p [=<] [0-9.e-]+; within noise: the band 0\\.9[0-9]+ to "
                    "1\\.0[0-9]+ \\(base's repeats\\)\\); solved ~400 against 400 \\(p = 1\\)");
  EXPECT_TRUE(std::regex_search(text.out, within)) << text.out;
  std::regex beyond("fast against base: 1\\.2\\dx faster .*; beyond the noise band 0\\.9[0-9]+ to 1\\.0[0-9]+ "
                    "\\(base's repeats\\)\\)");
  EXPECT_TRUE(std::regex_search(text.out, beyond)) << text.out;

  // The page's comparisons say the same: the band, and again's speed-up
  // grey with its '~'.
  if (haveProgram("gnuplot")) {
    const std::string plots = freshDir("noise-page");
    args = repeats;
    args.insert(args.begin(), {"--plots", plots});
    ASSERT_EQ(report(args).status, 0);
    read = python(
        "import re, sys\n"
        "page = open(sys.argv[1], encoding='utf-8').read()\n"
        "table = re.search(r'<table id=\"comparisons\">(.*?)</table>', page, re.S).group(1)\n"
        "print('<th>noise band</th>' in table)\n"
        "for row in re.findall(r'<tr>(.*?)</tr>', table)[1:]:\n"
        "    cells = re.findall(r'<td( class=\"notsig\")?>(.*?)</td>', row)\n"
        "    print(cells[0][1], cells[2][0] != '', cells[2][1][:1], cells[5][1])\n",
        readAll(plots + "/index.html"));
    EXPECT_EQ(read.out,
              "True\nagain True ~ 0.964 to 1.04 (base&#39;s repeats)\nfast False 1 0.964 to 1.04 (base&#39;s repeats)\n")
        << read.err;
  }

  // --noise P sets the band by hand, over the repeats' own: fast's
  // interval lies beyond a band below its low end, across one between its
  // ends, inside one above its high end.
  read = python(
      "import json, sys\n"
      "c = json.load(open(sys.argv[1]))['comparisons'][1]\n"
      "print('%.6f %.6f %.6f' % ((c['low'] - 1) * 50, (c['low'] + c['high'] - 2) * 50, (c['high'] - 1) * 110))\n",
      json.out);
  std::istringstream edges(read.out);
  std::string below, between, above;
  edges >> below >> between >> above;
  ASSERT_FALSE(above.empty()) << read.err;
  const struct {
    std::string noise, verdict, text;
  } hands[] = {{below, "difference", "; beyond the noise band "},
               {between, "not_resolved", "; not resolved, more repeats or inputs needed: the interval crosses the edge "
                                          "of the noise band "},
               {above, "within_noise", "; within noise: the band "}};
  for (const auto& hand : hands) {
    args = repeats;
    args.insert(args.begin(), {"--noise", hand.noise});
    Result byHand = report(args);
    EXPECT_NE(byHand.out.find(hand.text), std::string::npos) << hand.noise << "\n" << byHand.out;
    EXPECT_NE(byHand.out.find("(--noise " + hand.noise.substr(0, 3)), std::string::npos) << byHand.out;
    args.insert(args.begin(), {"--format", "json"});
    read = python("import json, sys\nc = json.load(open(sys.argv[1]))['comparisons'][1]\n"
                  "print(c['verdict'], c['band_from'][:7])\n",
                  report(args).out);
    EXPECT_EQ(read.out, hand.verdict + " --noise\n") << hand.noise;
  }
  // Three inputs give no interval: the A/A comparison bounds no noise, and
  // nothing against it is resolved.
  const std::string few1 = resultDir("few-1", "File,Status,Cpu\na,0,1\nb,0,2\nc,0,3\n", ""),
                    few2 = resultDir("few-2", "File,Status,Cpu\na,0,1.1\nb,0,2.1\nc,0,2.9\n", ""),
                    few3 = resultDir("few-3", "File,Status,Cpu\na,0,0.5\nb,0,1\nc,0,1.5\n", "");
  Result few = report({"--format", "json", "A=" + few1, "A=" + few2, "C=" + few3});
  read = python("import json, sys\nd = json.load(open(sys.argv[1]))\nc = d['comparisons'][0]\n"
                "print(c['verdict'], c['band'], c['low'], d['noise']['A']['band'], d['noise']['A']['aa'][0]['low'])\n",
                few.out);
  EXPECT_EQ(read.out, "not_resolved [0, None] None [0, None] None\n") << read.err << few.out;
  few = report({"A=" + few1, "A=" + few2, "C=" + few3});
  EXPECT_NE(few.out.find("C against A: ?2.04x faster on the 3 inputs both solved (speed-up 2.04, no 95% interval from 3 "
                         "inputs, p = 0.25; not resolved, more repeats or inputs needed: the noise band is unbounded: "
                         "A's repeats are too few to bound it)"),
            std::string::npos)
      << few.out;

  for (const char* bad : {"0", "-3", "x", "5%"}) {
    Result r = report({"--noise", bad, dirs[0]});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--noise '" + std::string(bad) + "' is not a positive percentage"), std::string::npos) << r.err;
  }
}

// A=r1 A=r2 A=r3: per input solved by a majority at the median time; a flip
// is an input solved in some repeats and not in others; contradicting
// answers or a failed check make the configuration wrong there.
TEST(Significance, RepeatsWithKnownFlips) {
  REQUIRE_PROGRAM("python3");
  const std::string header = "File,Status,Cpu,result\n";
  // a: 1, 2, 3 s (spread 1); b: 1, 1.5, 2 (spread 2/3); c: solved twice; d:
  // once; e: sat, unsat, sat; f: its check failed in r2 (the only table with
  // a Checked column).
  std::string r1 = resultDir("rep1", header + "a,0,1,sat\nb,0,1,sat\nc,0,0.5,sat\nd,0,0.4,sat\ne,0,1,sat\nf,0,1,sat\n", "");
  std::string r2 = resultDir("rep2",
                             "File,Status,Cpu,result,Checked\na,0,2,sat,ok\nb,0,1.5,sat,ok\nc,0,0.7,sat,ok\n"
                             "d,9,10,,\ne,0,1,unsat,ok\nf,0,1,sat,failed\n",
                             "d\n");
  std::string r3 = resultDir("rep3", header + "a,0,3,sat\nb,0,2,sat\nc,9,10,,\nd,9,10,,\ne,0,1,sat\nf,0,1,sat\n", "c\nd\n");
  std::string other = resultDir("rep-other", header + "a,0,1,sat\nb,0,1,sat\nc,0,1,sat\nd,0,1,sat\ne,0,1,sat\nf,0,1,sat\n", "");
  Result r = report({"--answer", "result", "--limit", "10", "--format", "json", "--per-input", "A=" + r1, "A=" + r2,
                     "A=" + r3, "B=" + other});
  EXPECT_EQ(r.status, 1) << "wrong answers: " << r.err;
  EXPECT_NE(r.err.find("WRONG on 'e': A says sat/unsat in its repeats"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("WRONG on 'f': A says sat and its check failed"), std::string::npos) << r.err;
  Result read = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "a = d['configurations'][0]\n"
      "print(a['name'], a['runs'], a['solved'], a['wrong'], a['timeouts'], len(a['dirs']))\n"
      "print(d['noise']['A']['repeats'], d['noise']['A']['flips'], round(d['noise']['A']['spread'], 4), d['noise']['B'])\n"
      "print([(i['key'], i['runs']['A']['outcome'], i['runs']['A']['time']) for i in d['inputs']])\n",
      r.out);
  EXPECT_EQ(read.out,
            "A 6 3 2 1 3\n"
            "3 3 0.6667 {'repeats': 1, 'flips': 0, 'spread': None}\n"
            "[('a', 'solved', 2.0), ('b', 'solved', 1.5), ('c', 'solved', 0.6), ('d', 'timeout', 10.0), "
            "('e', 'wrong', 1.0), ('f', 'wrong', 1.0)]\n")
      << read.err << r.out;

  Result text = report({"--answer", "result", "--limit", "10", "A=" + r1, "A=" + r2, "A=" + r3, "B=" + other});
  EXPECT_NE(text.out.find("A: 3 repeats; 3 inputs solved in some and not in others; times spread by 66.7%"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("B: one run per input, no repeats"), std::string::npos) << text.out;

  // Only a name given explicitly makes repeats.
  Result twice = report({r1, "rep1=" + r2});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("two configurations are named 'rep1'"), std::string::npos) << twice.err;
}

// Tables that hold Path: it is the key, so that two inputs of one name in
// two folders stay two; the folders that all of a configuration's paths
// share are removed, so that campaigns started in different directories
// meet; and the folders make the families.
TEST(Significance, FamiliesFromPaths) {
  REQUIRE_PROGRAM("python3");
  std::string z3 = "File,Path,Status,Cpu,result\n", cvc5 = z3, z3Timeouts, cvc5Timeouts;
  Draw draw{7};
  for (int i = 0; i < 30; i++) {
    // lia/easy: z3 twice as fast. bv/x: z3 solves 20 of 30, cvc5 all.
    double t = 0.1 + draw.uniform();
    std::string name = i == 0 ? "p.smt2" : "e" + std::to_string(i) + ".smt2";
    z3 += name + ",/somewhere/runs/lia/easy/" + name + ",0," + seconds(t) + ",sat\n";
    cvc5 += name + ",runs/lia/easy/" + name + ",0," + seconds(2 * t) + ",sat\n";
    name = i == 0 ? "p.smt2" : "b" + std::to_string(i) + ".smt2";
    if (i % 3 == 1) {
      z3 += name + ",/somewhere/runs/bv/x/" + name + ",9,10.002,\n";
      z3Timeouts += name + "\n";
    } else {
      z3 += name + ",/somewhere/runs/bv/x/" + name + ",0," + seconds(t) + ",sat\n";
    }
    cvc5 += name + ",runs/bv/x/" + name + ",0," + seconds(t) + ",sat\n";
  }
  z3 += "h.smt2,/somewhere/runs/lia/hard/h.smt2,0,1.0,sat\n";
  cvc5 += "h.smt2,runs/lia/hard/h.smt2,0,1.0,sat\n";
  const std::string a = resultDir("fam-z3", z3, z3Timeouts), b = resultDir("fam-cvc5", cvc5, cvc5Timeouts);
  Result r = report({"--answer", "result", "--limit", "10", "--format", "json", "z3=" + a, "cvc5=" + b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "every input matched";
  Result read = python(
      "import json, math, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "print([(c['name'], c['runs'], c['missing'], c['path_prefix']) for c in d['configurations']])\n"
      "f = d['families']\n"
      "print(sorted(f), f['x']['z3'], f['x']['cvc5']['solved'], f['easy']['cvc5']['solved'])\n"
      "e, x, h = f['easy']['comparisons'][0], f['x']['comparisons'][0], f['hard']['comparisons'][0]\n"
      "print(round(e['speedup'], 2), e['p'] < 0.05, x['p_solved_raw'] == 2 / 1024, math.isclose(x['p_solved'], 3 * x['p_solved_raw']),\n"
      "      math.isclose(e['p'], 3 * e['p_raw']), h['p'], h['p_raw'])\n",
      r.out);
  std::vector<std::string> out = lines(read.out);
  ASSERT_EQ(out.size(), 3u) << read.err << r.out;
  EXPECT_EQ(out[0], "[('z3', 61, 0, '/somewhere/runs/'), ('cvc5', 61, 0, 'runs/')]");
  EXPECT_EQ(out[1].rfind("['easy', 'hard', 'x'] {'runs': 30, 'solved': 20, 'par2': ", 0), 0u) << out[1];
  EXPECT_EQ(out[1].substr(out[1].size() - 6), " 30 30") << out[1];
  // Holm over the three families of the one comparison: the smallest p
  // times 3; the families without a difference (every ratio 1) keep p 1.
  EXPECT_EQ(out[2], "0.5 True True True True 1 1");

  Result deeper = report({"--answer", "result", "--limit", "10", "--format", "json", "--family-depth", "2", "z3=" + a,
                          "cvc5=" + b});
  read = python("import json, sys\nprint(sorted(json.load(open(sys.argv[1]))['families']))\n", deeper.out);
  EXPECT_EQ(read.out, "['bv/x', 'lia/easy', 'lia/hard']\n") << read.err;

  Result text = report({"--answer", "result", "--limit", "10", "z3=" + a, "cvc5=" + b});
  EXPECT_NE(text.out.find("z3: '/somewhere/runs/' removed from the front of every Path, which all of its inputs share"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("per family (p-values Holm-corrected within each comparison"), std::string::npos) << text.out;

  // --key File, given on the command line, wins: the two p.smt2 are one.
  Result byFile = report({"--answer", "result", "--limit", "10", "--key", "File", "--format", "csv", "z3=" + a,
                          "cvc5=" + b});
  EXPECT_EQ(csvRow(byFile.out, "z3").substr(0, 6), "z3,60,") << byFile.out << byFile.err;
  EXPECT_NE(byFile.err.find("repeats the key of line 2"), std::string::npos) << byFile.err;
}

// X and ./X are one input: a list entry that starts with '-' comes to the
// table as ./-x.smt2.
TEST(Significance, DotSlashIsTheSameInput) {
  const std::string a = resultDir("dot-a", "File,Path,Status,Cpu\n-x.smt2,./-x.smt2,0,1\ny.smt2,y.smt2,0,1\n", "");
  const std::string b = resultDir("dot-b", "File,Path,Status,Cpu\n-x.smt2,-x.smt2,0,2\ny.smt2,./y.smt2,0,2\n", "");
  Result r = report({"--limit", "10", "--format", "csv", a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(csvRow(r.out, "dot-a"), "dot-a,2,2,0,0,0,2.000,2.000");
}

// Inputs that only some configurations ran: at most one warning per
// configuration, with a count and the first few names; with --common only
// the inputs that all ran count, and one warning says what was left out.
TEST(Significance, CommonInputs) {
  std::string left = "File,Status,Cpu\nb,0,1\nc,0,1\n", right = left;
  for (int i = 0; i < 300; i++) left += "only" + std::to_string(i) + ",0,1\n";
  right += "d,0,1\n";
  const std::string a = resultDir("common-a", left, ""), b = resultDir("common-b", right, "");
  Result r = report({"--limit", "10", "--format", "csv", a, b});
  std::vector<std::string> err = lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_NE(err[0].find("'" + a + "' has no run for 1 input (File 'd') that other configurations have"),
            std::string::npos)
      << err[0];
  EXPECT_NE(err[1].find("has no run for 300 inputs (File 'only0', 'only1', 'only2' and 297 more)"), std::string::npos)
      << err[1];
  EXPECT_EQ(csvRow(r.out, "common-b"), "common-b,3,3,0,0,300,3.000,6003.000") << "missing inputs score as unsolved";

  r = report({"--limit", "10", "--format", "csv", "--common", a, b});
  err = lines(r.err);
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_NE(err[0].find("--common: compared on the inputs that every configuration ran; left out: common-a had 300 "
                        "inputs (File 'only0', 'only1', 'only2' and 297 more); common-b had 1 input (File 'd')"),
            std::string::npos)
      << err[0];
  EXPECT_EQ(csvRow(r.out, "common-a"), "common-a,2,2,0,0,0,2.000,2.000");
  EXPECT_EQ(csvRow(r.out, "common-b"), "common-b,2,2,0,0,0,2.000,2.000");
}

// The Limit column counts CPU and wall timeouts apart; --columns shows the
// tables' other columns per input.
TEST(Significance, TimeoutsByLimitAndColumnsPerInput) {
  REQUIRE_PROGRAM("python3");
  const std::string dir = resultDir("limits",
                                    "File,Status,Cpu,Wall,Mem,Limit,result\na,0,0.5,0.6,12.5,,sat\n"
                                    "b,9,10.01,10.2,3.0,cpu,\nc,9,2.0,20.0,3.1,wall,\nd,9,0.3,0.4,512.0,mem,\n",
                                    "b\nc\n");
  std::ofstream(dir + "/memouts") << "d\n";
  Result csv = report({"--answer", "result", "--limit", "10", "--format", "csv", dir});
  Result read = python(
      "import csv, sys\n"
      "r = next(csv.DictReader(open(sys.argv[1], newline='')))\n"
      "print(r['timeouts'], r['cpu_timeouts'], r['wall_timeouts'], r['memouts'])\n",
      csv.out);
  EXPECT_EQ(read.out, "2 1 1 1\n") << read.err << csv.out;

  Result text = report({"--answer", "result", "--limit", "10", "--per-input", "--columns", "Cpu:Mem:Wall", dir});
  EXPECT_NE(text.out.find("limits cpu  limits mem  limits wall"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("d      memout        0.300       512.0          0.4"), std::string::npos) << text.out;
  Result json = report({"--answer", "result", "--limit", "10", "--per-input", "--format", "json", "--columns", "Mem",
                        dir});
  read = python("import json, sys\nprint(json.load(open(sys.argv[1]))['inputs'][3]['runs']['limits'])\n", json.out);
  EXPECT_EQ(read.out, "{'outcome': 'memout', 'answer': '', 'time': 0.3, 'columns': {'Mem': '512.0'}}\n") << read.err;
}

TEST(Significance, OptionsAndLatex) {
  const std::vector<std::string> dirs = plantedDirs();
  const ExitCase cases[] = {
      {"unknown baseline", {"--baseline", "nobody", dirs[0], dirs[1]}, 2, "--baseline 'nobody' is none of", ""},
      {"bad resamples", {"--resamples", "-1", dirs[0]}, 2, "--resamples '-1' is not a whole number", ""},
      {"bad depth", {"--family-depth", "0", dirs[0]}, 2, "--family-depth '0' is not a whole number, 1 or more", ""},
      {"no columns", {"--columns", ":", dirs[0]}, 2, "--columns needs at least one column", ""},
  };
  for (const ExitCase& c : cases) {
    Result r = report(c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
  }
  Result latex = report({"--limit", "60", "--format", "latex", "a_b&c=" + dirs[0], dirs[1]});
  EXPECT_EQ(latex.status, 0) << latex.err;
  std::vector<std::string> out = lines(latex.out);
  ASSERT_EQ(out.size(), 11u) << latex.out;
  EXPECT_EQ(out[1], "\\begin{tabular}{lrrrrrrr}");
  EXPECT_EQ(out[2], "\\toprule");
  EXPECT_EQ(out[3], "configuration & runs & solved & timeouts & errors & missing & cpu & par2 \\\\");
  EXPECT_EQ(out[4], "\\midrule");
  EXPECT_EQ(out[5].rfind("a\\_b\\&c & 120 & 120 & 0 & 0 & 0 & ", 0), 0u) << out[5];
  EXPECT_EQ(out[7], "\\midrule");
  EXPECT_EQ(out[8].rfind("virtual best & 120", 0), 0u) << out[8];
  EXPECT_EQ(out[9], "\\bottomrule");
}

// A table whose last row was cut short inside a quoted field: one warning
// naming the file and the line, and no run for it.
TEST(Significance, UnterminatedQuoteIsNoRun) {
  const std::string dir = resultDir("torn", "File,Status,Cpu\na,0,1\n\"b\nc,0,1\n", "");
  Result r = report({"--limit", "10", "--format", "csv", dir});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vemlox-report: warning: " + dir +
                       "/stats line 3: a quoted field opens here and is not closed before the end of the table (a row "
                       "cut short); not counted as a run\n");
  EXPECT_EQ(csvRow(r.out, "torn"), "torn,1,1,0,0,0,1.000,1.000");
}

// The page shows the comparisons and the families, the largest difference
// first; memory-outs and wrong answers have colours of their own; plots of
// more points than the picture resolves are thinned, and say so.
TEST(Report, PageShowsComparisonsFamiliesAndThinnedPlots) {
  REQUIRE_PROGRAM("gnuplot");
  REQUIRE_PROGRAM("python3");
  std::string a = "File,Path,Status,Cpu,result\n", b = a, bTimeouts;
  Draw draw{3};
  for (int i = 0; i < 3000; i++) {
    const char* family = i % 3 == 0 ? "same" : i % 3 == 1 ? "faster" : "fewer";
    double t = 0.01 + 5 * draw.uniform();
    std::string name = "i" + std::to_string(i) + ".smt2", path = std::string("runs/") + family + "/" + name;
    a += name + "," + path + ",0," + seconds(t) + ",sat\n";
    if (i % 3 == 2 && i < 300) {
      b += name + "," + path + ",9,10.001,\n";
      bTimeouts += name + "\n";
    } else {
      b += name + "," + path + ",0," + seconds(i % 3 == 1 ? t / 2 : t) + ",sat\n";
    }
  }
  const std::string first = resultDir("page-a", a, ""), second = resultDir("page-b", b, bTimeouts);
  const std::string plots = freshDir("page-families");
  Result r = report({"--answer", "result", "--limit", "10", "--plots", plots, "A=" + first, "B=" + second});
  ASSERT_EQ(r.status, 0) << r.err;
  Result read = python(
      "import re, sys\n"
      "page = open(sys.argv[1], encoding='utf-8').read()\n"
      "print('id=\"comparisons\"' in page, re.findall(r'<tr><td class=\"left\">(\\w+)</td>', page))\n"
      "style = re.search(r'<style>(.*?)</style>', page, re.S).group(1)\n"
      "colour = lambda o: re.search(r'td\\.' + o + r' \\{ color: (#\\w+)', style).group(1)\n"
      "print(len({colour('o1'), colour('o2'), colour('o3')}))\n"
      "print(re.findall(r'<figcaption>Drawn: (\\d+) of (\\d+) ([a-z ]+),', page))\n",
      readAll(plots + "/index.html"));
  std::vector<std::string> out = lines(read.out);
  ASSERT_EQ(out.size(), 3u) << read.err;
  EXPECT_EQ(out[0], "True ['fewer', 'faster', 'same']") << "the largest difference first";
  EXPECT_EQ(out[1], "3") << "wrong, timeout and memout apart";
  // Both curves are thinned (5900 steps in all), and the scatter plot.
  std::smatch counts;
  ASSERT_TRUE(std::regex_match(out[2], counts,
                               std::regex(R"(\[\('(\d+)', '5900', 'steps'\), \('(\d+)', '2900', 'points of inputs both solved'\)\])")))
      << out[2];
  EXPECT_LT(std::stoi(counts[1]), 5900);
  EXPECT_LT(std::stoi(counts[2]), 2900);
  expectValidPlots(plots, {"cactus", "scatter-0-1"});
  // The legends still count every run.
  const std::string script = readAll(plots + "/plots.gp");
  EXPECT_NE(script.find("title 'A 3000/3000'"), std::string::npos);
  EXPECT_NE(script.find("title 'B 2900/3000'"), std::string::npos);
}

// ------------------------------------------------------------ the page ---

// Loads the page in headless Chromium and returns the DOM after its script
// has run. A fresh profile each time, nothing fetched in the background.
Result browserDom(const std::string& url) {
  char profile[] = "/tmp/report-chromium-XXXXXX";
  if (!mkdtemp(profile)) return Result();
  std::vector<std::string> args = {"/usr/bin/env",
                                   "chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   std::string("--user-data-dir=") + profile,
                                   "--virtual-time-budget=2000"};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium's sandbox refuses root
  args.insert(args.end(), {"--dump-dom", url});
  Result r = run(args);
  run({"/bin/rm", "-rf", profile});
  return r;
}

// What a reader of the page sees in the table of the inputs: the status
// line, the input of each row, the marks of each, and the captures its
// links lead to, each read from the file that the link names (relative to
// the page).
const char kReadTable[] = R"PY(
import html.parser, os, sys, urllib.parse
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.links, self.status, self.ids = [], [], '', []
        self.body = self.cell = self.in_status = self.inputs = False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if 'id' in a: self.ids.append(a['id'])
        if tag == 'table': self.inputs = a.get('id') == 'inputs'
        if tag == 'tbody' and self.inputs: self.body = True
        if self.body and tag == 'tr': self.rows.append([])
        if self.body and tag == 'td': self.rows[-1].append(''); self.cell = True
        if self.body and tag == 'a': self.links.append(a['href'])
        if a.get('id') == 'status': self.in_status = True
    def handle_endtag(self, tag):
        if tag == 'tbody': self.body = False
        if tag == 'td': self.cell = False
        if tag == 'span': self.in_status = False
    def handle_data(self, data):
        if self.cell: self.rows[-1][-1] += data
        if self.in_status: self.status += data
page = Page()
page.feed(open(sys.argv[1], encoding='utf-8').read())
print(page.status)
print(' | '.join(row[0] for row in page.rows))
print(' | '.join(row[-1] for row in page.rows))
base = os.environ['PAGE_DIR']
for href in page.links:
    path = os.path.join(base, urllib.parse.unquote(href))
    print(open(path, encoding='utf-8').read().strip() if os.path.isfile(path) else 'no file for ' + href)
print('pwned' if 'pwned' in page.ids else 'clean')
)PY";

#define REQUIRE_BROWSER()        \
  do {                           \
    REQUIRE_PROGRAM("chromium"); \
    REQUIRE_PROGRAM("gnuplot");  \
    REQUIRE_PROGRAM("python3");  \
  } while (0)

class Page : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base = freshDir("page-" + std::to_string(getpid()));
    // Names that a URL must encode: a space, '#', '?', '%', a non-ASCII
    // letter; and a configuration named as markup.
    x = base + "/runs/x y#1";
    y = base + "/runs/<b id=\"pwned\">y";
    const std::string header = "File,Status,Cpu,result,expected\n";
    writeDir(x,
             header +
                 "a b#?.smt2,0,0.5,sat,sat\nc%d.smt2,0,2.0,unsat,unsat\n\xc3\xa9.smt2,0,1.0,sat,unsat\n"
                 "plain.smt2,9,10,,\nfast.smt2,0,0.1,sat,\ng.smt2,0,3.0,sat,sat\n",
             "plain.smt2\n");
    writeDir(y,
             header +
                 "a b#?.smt2,0,0.7,sat,sat\nc%d.smt2,9,10,,\n\xc3\xa9.smt2,0,0.3,unsat,unsat\n"
                 "plain.smt2,0,4,unsat,unsat\nfast.smt2,0,0.2,sat,\ng.smt2,256,0.1,,\n",
             "c%d.smt2\n");
    plots = base + "/out/plots";
    run({"/bin/mkdir", "-p", base + "/out"});
  }
  static void writeDir(const std::string& dir, const std::string& stats, const std::string& timeouts) {
    run({"/bin/mkdir", "-p", dir});
    std::ofstream(dir + "/stats") << stats;
    std::ofstream(dir + "/timeouts") << timeouts;
    std::istringstream rows(stats);
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row)) {
      std::string label = row.substr(0, row.find(','));
      std::ofstream(dir + "/" + label + ".stdout") << lastComponent(dir) << " out " << label << "\n";
      std::ofstream(dir + "/" + label + ".stderr") << lastComponent(dir) << " err " << label << "\n";
    }
  }
  static std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  // The table as the browser shows it under the fragment.
  static Result table(const std::string& fragment) {
    Result dom = browserDom("file://" + plots + "/index.html" + fragment);
    if (dom.status != 0) return dom;
    setenv("PAGE_DIR", plots.c_str(), 1);
    Result read = python(kReadTable, dom.out);
    unsetenv("PAGE_DIR");
    return read;
  }
  static std::string base, x, y, plots;
};
std::string Page::base, Page::x, Page::y, Page::plots;

TEST_F(Page, SortAndFilterFromTheFragment) {
  REQUIRE_BROWSER();
  Result r = report({"--limit", "10", "--plots", plots, x, y});
  ASSERT_EQ(r.status, 1) << r.err;  // é.smt2 is wrong
  const struct {
    const char* fragment;
    std::vector<std::string> lines;  // status, inputs, marks
  } cases[] = {
      {"", {"6 of 6 inputs", "a b#?.smt2 | c%d.smt2 | \xc3\xa9.smt2 | plain.smt2 | fast.smt2 | g.smt2"}},
      // By x's time, slowest first; the text filter ignores case.
      {"#sort=t0&desc=1&q=.SMT2",
       {"6 of 6 inputs", "plain.smt2 | g.smt2 | c%d.smt2 | \xc3\xa9.smt2 | a b#?.smt2 | fast.smt2"}},
      // Solved by x but not by y.
      {"#a=0&b=1", {"2 of 6 inputs", "c%d.smt2 | g.smt2", "only x y#1 | only x y#1"}},
      {"#mark=wrong", {"1 of 6 inputs", "\xc3\xa9.smt2", "wrong: x y#1; only <b id=\"pwned\">y"}},
      // By y's verdict: solved (sat before unsat), a timeout, an error;
      // ties in the report's order.
      {"#sort=v1", {"6 of 6 inputs", "a b#?.smt2 | fast.smt2 | \xc3\xa9.smt2 | plain.smt2 | c%d.smt2 | g.smt2"}},
      {"#q=%C3%A9", {"1 of 6 inputs", "\xc3\xa9.smt2"}},
      // A fragment that names nothing there leaves the table whole.
      {"#sort=v9&a=7&mark=bogus",
       {"6 of 6 inputs", "a b#?.smt2 | c%d.smt2 | \xc3\xa9.smt2 | plain.smt2 | fast.smt2 | g.smt2"}},
  };
  for (const auto& c : cases) {
    Result t = table(c.fragment);
    ASSERT_EQ(t.status, 0) << c.fragment << ": " << t.err;
    std::vector<std::string> out = lines(t.out);
    ASSERT_GE(out.size(), 3u) << c.fragment << ": " << t.out;
    for (size_t i = 0; i < c.lines.size(); i++) EXPECT_EQ(out[i], c.lines[i]) << c.fragment;
    EXPECT_EQ(out.back(), "clean") << c.fragment << ": a name became markup";
  }
}

// Every run links to its stdout and stderr, by a path relative to the page
// that the browser resolves to the capture itself.
TEST_F(Page, LinksLeadToTheCaptures) {
  REQUIRE_BROWSER();
  Result r = report({"--limit", "10", "--plots", plots, x, y});
  ASSERT_EQ(r.status, 1) << r.err;
  Result t = table("#q=c%25d");
  ASSERT_EQ(t.status, 0) << t.err;
  std::vector<std::string> out = lines(t.out);
  ASSERT_EQ(out.size(), 3u + 4 + 1) << t.out;
  EXPECT_EQ(out[1], "c%d.smt2");
  EXPECT_EQ(std::vector<std::string>(out.begin() + 3, out.end() - 1),
            (std::vector<std::string>{"x y#1 out c%d.smt2", "x y#1 err c%d.smt2", "<b id=\"pwned\">y out c%d.smt2",
                                      "<b id=\"pwned\">y err c%d.smt2"}));
  t = table("");
  out = lines(t.out);
  ASSERT_EQ(out.size(), 3u + 6 * 4 + 1) << t.out;
  for (size_t i = 3; i + 1 < out.size(); i++) EXPECT_EQ(out[i].find("no file"), std::string::npos) << out[i];
}

// Rows come a chunk at a time as the table's end scrolls into view: a page
// of many inputs starts with the first chunk alone.
TEST_F(Page, RowsAreRenderedInChunks) {
  REQUIRE_BROWSER();
  std::string stats = "File,Status,Cpu\n";
  for (int i = 0; i < 1000; i++) stats += "input-" + std::to_string(i) + ".smt2,0," + std::to_string(i % 50) + ".5\n";
  const std::string many = resultDir("page-many", stats, "");
  const std::string out = freshDir("page-many-plots");
  ASSERT_EQ(report({"--limit", "60", "--plots", out, many}).status, 0);
  Result dom = browserDom("file://" + out + "/index.html#sort=t0");
  ASSERT_EQ(dom.status, 0) << dom.err;
  size_t rows = 0;
  const size_t table = dom.out.find("<table id=\"inputs\">");
  ASSERT_NE(table, std::string::npos);
  const size_t body = dom.out.find("<tbody>", table), end = dom.out.find("</tbody>", body);
  for (size_t at = body; (at = dom.out.find("<tr", at + 1)) < end;) rows++;
  EXPECT_EQ(rows, 200u);
  EXPECT_NE(dom.out.find("<span id=\"status\">1000 of 1000 inputs</span>"), std::string::npos);
  EXPECT_NE(dom.out.find("showing 200 of 1000; more below"), std::string::npos);
}

// ------------------------------------------------------- the harness ---

#ifdef VEMLOX_BIN
// Runs the harness over the inputs (by default every example input) into
// DIR, with the tool.
void harness(const std::string& dir, const std::string& tool, std::vector<std::string> inputs = {}) {
  std::vector<std::string> args = {
      VEMLOX_BIN, "--cpu", "1", "--out", dir, "--format", "File:Status:Cpu:result:conflicts:decisions"};
  if (inputs.empty())
    for (const char* input : {"bits.smt2", "small-sat.smt2", "small-unsat.smt2", "spin.smt2"})
      inputs.push_back(kExamples + "/inputs/" + input);
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.push_back("--");
  args.push_back(tool);
  Result r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
}

// The batches that the ReportOnHarnessRuns tests read: the demo tool twice
// and the liar, into WORK.
void makeHarnessRuns(const std::string& work) {
  harness(work + "/demo", kExamples + "/demo-tool");
  harness(work + "/again", kExamples + "/demo-tool");
  harness(work + "/liar", kTools + "/liar-tool");
}

// Under ctest the batches are made once, by this test, which runs alone
// since it judges a CPU limit, into the directory that
// VEMLOX_TEST_HARNESS_RUNS names; the tests that read them then run side by
// side. Without that variable (the program run by hand) it does nothing.
TEST(HarnessRunsSetUp, Make) {
  const char* dir = getenv("VEMLOX_TEST_HARNESS_RUNS");
  if (!dir || !*dir) GTEST_SKIP() << "VEMLOX_TEST_HARNESS_RUNS is not set";
  run({"/bin/rm", "-rf", dir});
  ASSERT_EQ(run({"/bin/mkdir", "-p", dir}).status, 0);
  makeHarnessRuns(dir);
}

class ReportOnHarnessRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* made = getenv("VEMLOX_TEST_HARNESS_RUNS");
    if (made && *made) {
      work = made;
      return;
    }
    // One per process: the program may run side by side with itself.
    work = freshDir("harness-" + std::to_string(getpid()));
    makeHarnessRuns(work);
  }
  void SetUp() override { ASSERT_EQ(access((work + "/liar/stats").c_str(), F_OK), 0) << "the batches in '" << work << "' were not made"; }
  static std::string work;
};
std::string ReportOnHarnessRuns::work;

TEST_F(ReportOnHarnessRuns, DemoToolTwiceAgrees) {
  Result r = report({"--answer", "result", "--limit", "1", "--format", "csv", work + "/demo", work + "/again"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // runs, solved, sat, unsat, other, timeouts, errors, missing: spin.smt2 is
  // the one timeout.
  for (const char* name : {"demo", "again", "virtual best"})
    EXPECT_EQ(csvRow(r.out, name).substr(0, csvRow(r.out, name).find(",", strlen(name) + 16)),
              std::string(name) + ",4,3,2,1,0,1,0,0")
        << r.out;
}

TEST_F(ReportOnHarnessRuns, LiarDisagreesOnEveryAnsweredInput) {
  Result r =
      report({"--answer", "result", "--limit", "1", "--format", "json", work + "/demo", "bad=" + work + "/liar"});
  EXPECT_EQ(r.status, 1);
  for (const char* input : {"bits.smt2", "small-sat.smt2", "small-unsat.smt2"})
    EXPECT_NE(r.err.find(std::string("DISAGREEMENT on '") + input + "'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("{\n  \"disagreements\": [\n    {\"key\": \"bits.smt2\", \"verdicts\": "
                       "{\"demo\": \"sat\", \"bad\": \"unsat\"}},"),
            0u)
      << r.out;
  // The liar exits cleanly on spin.smt2 with "unknown": other, no timeout.
  EXPECT_NE(r.out.find("{\"name\": \"bad\", \"dir\": \"" + work +
                       "/liar\", \"runs\": 4, \"solved\": 3, "
                       "\"verdicts\": {\"sat\": 1, \"unsat\": 2}, \"other\": 1, \"timeouts\": 0"),
            std::string::npos)
      << r.out;
}

// Labels that the harness quotes in its table and its timeouts list: the
// runs must match across configurations and the timeout its entry, and the
// keys come back whole in the JSON output.
TEST(ReportOnQuotedHarnessRuns, LabelsWithCommasQuotesAndLineBreaks) {
  REQUIRE_PROGRAM("python3");
  const std::string work = freshDir("harness-quoted-" + std::to_string(getpid()));
  const std::string inputs = freshDir("harness-quoted-" + std::to_string(getpid()) + "/inputs");
  const std::pair<const char*, const char*> copies[] = {
      {"small-sat.smt2", "a,b.smt2"}, {"small-unsat.smt2", "say \"hi\".smt2"}, {"spin.smt2", "two\nlines.smt2"}};
  std::vector<std::string> paths;
  for (const auto& [from, to] : copies) {
    std::ofstream(inputs + "/" + to) << readAll(kExamples + "/inputs/" + from);
    paths.push_back(inputs + "/" + to);
  }
  harness(work + "/demo", kExamples + "/demo-tool", paths);
  harness(work + "/liar", kTools + "/liar-tool", paths);
  ASSERT_NE(readAll(work + "/demo/stats").find("\"two\nlines.smt2\""), std::string::npos) << "the harness quotes";

  Result r = report({"--answer", "result", "--limit", "1", "--format", "json", work + "/demo", work + "/liar"});
  EXPECT_EQ(r.status, 1);
  Result read = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for x in d['disagreements']: print(repr(x['key']), x['verdicts'])\n"
      "for c in d['configurations']: print(c['runs'], c['solved'], c['other'], c['timeouts'], c['missing'])\n",
      r.out);
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out,
            "'a,b.smt2' {'demo': 'sat', 'liar': 'unsat'}\n"
            "'say \"hi\".smt2' {'demo': 'unsat', 'liar': 'sat'}\n"
            "3 2 0 1 0\n"
            "3 2 1 0 0\n");
  // Nothing unmatched: no label without a row, no key that one lacks.
  for (const std::string& line : lines(r.err)) EXPECT_EQ(line.find("warning"), std::string::npos) << line;
  run({"/bin/rm", "-rf", work});
}

// Tables with an expected column, as the solver wrappers write them: the
// answers are checked without a word on the command line, a wrong one is
// listed first and on stderr, counted in its own column, and gives exit
// status 1.
TEST(ReportOnExpectedAnswers, WrongAnswersAreCaught) {
  REQUIRE_PROGRAM("python3");
  const std::string work = freshDir("harness-expected-" + std::to_string(getpid()));
  harness(work + "/right", kTools + "/expecting-tool");
  std::vector<std::string> args = {
      VEMLOX_BIN, "--cpu", "1", "--out", work + "/wrong", "--format", "File:Status:Cpu:result:expected"};
  for (const char* input : {"bits.smt2", "small-sat.smt2", "small-unsat.smt2", "spin.smt2"})
    args.push_back(kExamples + "/inputs/" + input);
  args.insert(args.end(), {"--", kTools + "/expecting-tool", "lie"});
  ASSERT_EQ(run(args).status, 0);

  Result text = report({"--limit", "1", work + "/right", work + "/wrong"});
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(lines(text.out).at(0), "WRONG on bits.smt2: wrong says unsat, expected sat");
  EXPECT_NE(text.err.find("vemlox-report: WRONG on 'small-unsat.smt2': wrong says sat, expected unsat\n"),
            std::string::npos)
      << text.err;
  EXPECT_EQ(text.err.find("DISAGREEMENT"), std::string::npos) << "a wrong answer is no verdict to disagree with";

  Result csv = report({"--limit", "1", "--format", "csv", work + "/right", work + "/wrong"});
  EXPECT_EQ(csv.status, 1);
  Result table = python(
      "import csv, sys\n"
      "for row in csv.DictReader(open(sys.argv[1], newline='')):\n"
      "    print(row['configuration'], row['solved'], row['wrong'], row['errors'], row['other'])\n",
      csv.out);
  // spin.smt2 expects nothing (unknown): the right tool's "unknown" is other,
  // and the liar's too.
  EXPECT_EQ(table.out, "right 3 0 0 1\nwrong 0 3 0 1\nvirtual best 3 0 0 1\n") << table.err;

  Result json = report({"--limit", "1", "--format", "json", work + "/right", work + "/wrong"});
  Result list = python(
      "import json, sys\n"
      "for w in json.load(open(sys.argv[1]))['wrong']: print(w['key'], w['expected'], w['answers'])\n",
      json.out);
  EXPECT_EQ(list.out,
            "bits.smt2 sat {'wrong': 'unsat'}\nsmall-sat.smt2 sat {'wrong': 'unsat'}\n"
            "small-unsat.smt2 unsat {'wrong': 'sat'}\n")
      << list.err;

  // --expected= checks nothing: the liar's aborts are mere errors then.
  Result unchecked = report(
      {"--limit", "1", "--answer", "result", "--expected=", "--format", "csv", work + "/right", work + "/wrong"});
  EXPECT_EQ(unchecked.status, 0) << unchecked.err;
  EXPECT_EQ(unchecked.err.find("WRONG"), std::string::npos) << unchecked.err;
  EXPECT_EQ(csvRow(unchecked.out, "wrong"), "wrong,4,0,0,0,1,0,0,3,0,0.000,8.000");
  run({"/bin/rm", "-rf", work});
}

// The harness records its limit in meta.json: no --limit is needed, the
// report says what made each configuration under its summary, and a
// --limit that contradicts the recorded one is one warning.
TEST_F(ReportOnHarnessRuns, LimitAndMetadataFromMetaJson) {
  REQUIRE_PROGRAM("python3");
  Result given = report({"--answer", "result", "--limit", "1", "--format", "csv", work + "/demo", work + "/again"});
  Result recorded = report({"--answer", "result", "--format", "csv", work + "/demo", work + "/again"});
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(recorded.err, "");
  EXPECT_EQ(recorded.out, given.out) << "scored under the recorded limit of 1 s";

  Result text = report({"--answer", "result", work + "/demo", work + "/again"});
  std::vector<std::string> out = lines(text.out);
  // The summary (header, two configurations, the virtual best) and the
  // comparison, then per configuration its name and directory and three
  // lines of metadata.
  ASSERT_EQ(out.size(), 4u + 2 + 2 * 5) << text.out;
  EXPECT_EQ(out[5].rfind("again against demo: ", 0), 0u) << out[5];
  out.erase(out.begin() + 4, out.begin() + 6);
  EXPECT_EQ(out[4], "");
  EXPECT_EQ(out[5], "demo (" + work + "/demo):");
  EXPECT_EQ(out[6].rfind("  vemlox ", 0), 0u) << out[6];
  EXPECT_NE(out[6].find(", started 20"), std::string::npos) << out[6];
  EXPECT_EQ(out[7].rfind("  host ", 0), 0u) << out[7];
  EXPECT_EQ(out[8], "  limits: CPU 1 s, wall none, memory 512 MB (not applied)");
  EXPECT_EQ(out[10], "again (" + work + "/again):");

  Result above = report({"--answer", "result", "--limit", "2", "--format", "csv", work + "/demo", work + "/again"});
  EXPECT_EQ(above.out, given.out);
  EXPECT_EQ(lines(above.err),
            std::vector<std::string>{"vemlox-report: warning: --limit 2 is above the CPU limit the runs had, 1 s "
                                     "(meta.json): a run that it stopped cannot be scored as if it had more time; "
                                     "scored under 1 s"});

  Result json = report({"--answer", "result", "--format", "json", work + "/demo", work + "/again"});
  Result meta = python(
      "import json, os, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "m = d['configurations'][0]['meta']\n"
      "print(d['limit'], m['limits']['cpu'], m['limits']['wall'], m['host']['name'] == os.uname().nodename,\n"
      "      m['host']['logicalCores'] == os.cpu_count(), m['versions'], 'meta' in d['virtual_best'])\n",
      json.out);
  EXPECT_EQ(meta.out, "1.0 1 None True True [] False\n") << meta.err;
}

#ifdef CHECK_BIN
// A SAT campaign as the README runs it: cadical as it is, every model
// checked by vemlox-check, and a cadical that flips a literal of its
// models. The report reads Answer without a word, counts exit 10 and 20 as
// the clean ends they are, and says wrong for the broken solver only.
class ReportOnCheckedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("/usr/bin/cadical");
    REQUIRE_PROGRAM("python3");
    work = freshDir("checked-" + std::to_string(getpid()));
  }
  void TearDown() override { run({"/bin/rm", "-rf", work}); }
  // Runs the harness with --check over the inputs into DIR.
  void campaign(const std::string& dir, const std::string& format, const std::string& tool,
                const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {VEMLOX_BIN, "--cpu", "10", "--out", dir, "--format", format, "--check", CHECK_BIN};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--", tool});
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static std::vector<std::string> dimacs() {
    std::vector<std::string> inputs;
    std::istringstream answers(readAll(kExamples + "/dimacs/answers"));
    for (std::string name, answer; answers >> name >> answer;) inputs.push_back(kExamples + "/dimacs/" + name);
    return inputs;
  }
  std::string work;
};

TEST_F(ReportOnCheckedRuns, TheBrokenSolverIsWrong) {
  const std::vector<std::string> inputs = dimacs();
  ASSERT_EQ(inputs.size(), 24u);
  campaign(work + "/cadical", "File:Status:Answer:Checked:Cpu", "/usr/bin/cadical", inputs);
  // As the README's campaign: no Status column, the report reads Exit.
  campaign(work + "/broken", "File:Exit:Answer:Checked:Cpu", BROKEN_CADICAL, inputs);
  const std::string answers = kExamples + "/dimacs/answers";
  Result json = report({"--expected-from", answers, "--format", "json", work + "/cadical", work + "/broken"});
  EXPECT_EQ(json.status, 1) << json.err;
  Result read = python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for c in d['configurations'] + [d['virtual_best']]:\n"
      "    print(c['name'], c['runs'], c['solved'], c['verdicts'], c['wrong'], c['checked'], c['unchecked'], "
      "c['errors'])\n"
      "print(sorted(set(n for w in d['wrong'] for n in w['answers'])), len(d['wrong']), d['mislabelled'])\n",
      json.out);
  ASSERT_EQ(read.status, 0) << read.err;
  std::vector<std::string> out = lines(read.out);
  ASSERT_EQ(out.size(), 4u) << read.out;
  // 16 planted sat files, 8 unsat ones (pigeonhole, Tseitin): every sat model checked,
  // no unsat answer checkable without a proof.
  EXPECT_EQ(out[0], "cadical 24 24 {'sat': 16, 'unsat': 8} 0 16 8 0");
  EXPECT_EQ(out[2], "virtual best 24 24 {'sat': 16, 'unsat': 8} 0 16 8 0");
  std::smatch broken;
  ASSERT_TRUE(
      std::regex_match(out[1], broken, std::regex(R"(broken 24 (\d+) \{'sat': (\d+), 'unsat': 8\} (\d+) (\d+) 8 0)")))
      << out[1];
  const int wrong = std::stoi(broken[3]);
  EXPECT_GE(wrong, 1);
  EXPECT_EQ(std::stoi(broken[1]) + wrong, 24);
  EXPECT_EQ(std::stoi(broken[2]), std::stoi(broken[4])) << "its sat answers that stand are those whose models hold";
  EXPECT_EQ(out[3], "['broken'] " + std::to_string(wrong) + " []");
  // On stderr at once, whatever the format; the same without the answers.
  Result text = report({work + "/cadical", work + "/broken"});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("vemlox-report: WRONG on '"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("': broken says sat and its check failed\n"), std::string::npos) << text.err;
  EXPECT_EQ(text.err.find("cadical says"), std::string::npos) << text.err;
  EXPECT_NE(text.out.find("  wrong  checked  unchecked  "), std::string::npos) << text.out;

  // A label that a checked model contradicts is the input's fault: listed
  // apart, and not wrong for cadical; a label that every solver contradicts
  // unchecked is said to be so.
  std::string relabelled = readAll(answers);
  relabelled.replace(relabelled.find("planted-50-400-1.cnf sat"), 24, "planted-50-400-1.cnf unsat");
  relabelled.replace(relabelled.find("php-3.cnf unsat"), 15, "php-3.cnf sat");
  std::ofstream(work + "/answers") << relabelled;
  Result labels = report({"--expected-from", work + "/answers", work + "/cadical", work + "/broken"});
  EXPECT_EQ(labels.status, 1);
  EXPECT_NE(labels.err.find("vemlox-report: warning: MISLABELLED 'planted-50-400-1.cnf': expected unsat, contradicted "
                            "by a checked model (cadical says sat"),
            std::string::npos)
      << labels.err;
  EXPECT_NE(labels.err.find("vemlox-report: WRONG on 'php-3.cnf': cadical says unsat, broken says unsat, expected sat; "
                            "every configuration says unsat\n"),
            std::string::npos)
      << labels.err;
  EXPECT_EQ(labels.err.find("WRONG on 'planted-50-400-1.cnf': cadical"), std::string::npos) << labels.err;
}

// The page links each run's captures by the names the harness gave them,
// and the checker's output beside them: two families hold an input of the
// same name, and each row's links lead to that row's own run.
TEST_F(ReportOnCheckedRuns, ThePageLinksTheRealCaptures) {
  REQUIRE_BROWSER();
  std::vector<std::string> inputs;
  for (const char* family : {"fam1", "fam2"}) {
    freshDir("checked-" + std::to_string(getpid()) + "/" + family);
    const std::string from = std::string(family) == "fam1" ? "planted-50-400-1.cnf" : "php-3.cnf";
    inputs.push_back(work + "/" + family + "/x.cnf");
    std::ofstream(inputs.back()) << readAll(kExamples + "/dimacs/" + from);
  }
  campaign(work + "/cadical", "File:Path:Status:Answer:Checked:Cpu", "/usr/bin/cadical", inputs);
  ASSERT_NE(readAll(work + "/cadical/x.cnf.2.stdout"), "") << "the harness names the second run apart";
  const std::string plots = work + "/plots";
  Result r = report({"--plots", plots, work + "/cadical"});
  ASSERT_EQ(r.status, 0) << r.err;
  Result dom = browserDom("file://" + plots + "/index.html");
  ASSERT_EQ(dom.status, 0) << dom.err;
  setenv("PAGE_DIR", plots.c_str(), 1);
  Result links = python(kInputsTableReader + R"PY(
for key, hrefs in page.rows:
    for href in hrefs:
        path = os.path.join(os.environ['PAGE_DIR'], urllib.parse.unquote(href))
        text = open(path, encoding='utf-8').read() if os.path.isfile(path) else None
        kind = href.rsplit('.', 1)[1]
        own = text is not None and (kind != 'stdout' or '/' + key + "'" in text)
        print(key, os.path.basename(path), 'its own' if own else 'NOT ITS OWN' if text is not None else 'MISSING')
)PY",
                        dom.out);
  unsetenv("PAGE_DIR");
  ASSERT_EQ(links.status, 0) << links.err;
  EXPECT_EQ(links.out,
            "fam1/x.cnf x.cnf.stdout its own\nfam1/x.cnf x.cnf.stderr its own\nfam1/x.cnf x.cnf.check its own\n"
            "fam2/x.cnf x.cnf.2.stdout its own\nfam2/x.cnf x.cnf.2.stderr its own\nfam2/x.cnf x.cnf.2.check its own\n");
}
#endif

// The page marks each certified answer and links the proofs that a batch
// kept (a failed check's, or every one with --keepProofs) beside the
// captures.
TEST(CertifiedAnswers, ThePageMarksThemAndLinksTheKeptProofs) {
  REQUIRE_BROWSER();
  const std::string dir = resultDir("certified-page",
                                    "File,Status,Answer,Checked,Cpu\nu1.cnf,0,unsat,ok,1\nu2.cnf,0,unsat,failed,1\n"
                                    "s1.cnf,0,sat,unchecked,1\n",
                                    "");
  for (const char* label : {"u1.cnf", "u2.cnf", "s1.cnf"})
    for (const char* suffix : {".stdout", ".stderr", ".check"}) std::ofstream(dir + "/" + label + suffix) << label;
  std::ofstream(dir + "/u1.cnf.proof") << "proof";
  std::ofstream(dir + "/u1.cnf.lrat") << "lrat";
  std::ofstream(dir + "/u2.cnf.proof") << "proof";
  const std::string plots = freshDir("certified-page-plots") + "/plots";
  Result r = report({"--plots", plots, "--limit", "10", dir});
  ASSERT_EQ(r.status, 1) << r.err;
  Result dom = browserDom("file://" + plots + "/index.html");
  ASSERT_EQ(dom.status, 0) << dom.err;
  Result cells = python(R"PY(
import html.parser, sys
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.body, self.inputs, self.mark = [], False, False, False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'table': self.inputs = a.get('id') == 'inputs'
        if tag == 'tbody' and self.inputs: self.body = True
        if self.body and tag == 'tr': self.rows.append([])
        if self.body and tag == 'a': self.rows[-1].append(a['href'].rsplit('.', 1)[1])
        if self.body and tag == 'span' and a.get('class') == 'certified': self.rows[-1].append('certified')
    def handle_endtag(self, tag):
        if tag == 'tbody': self.body = False
page = Page()
page.feed(open(sys.argv[1], encoding='utf-8').read())
for row in sorted(page.rows): print(' '.join(row))
)PY",
                        dom.out);
  ASSERT_EQ(cells.status, 0) << cells.err;
  EXPECT_EQ(cells.out, "certified stdout stderr check proof lrat\nstdout stderr check\nstdout stderr check proof\n");
}

TEST_F(ReportOnHarnessRuns, PlotsOfTheDemoRuns) {
  REQUIRE_PROGRAM("gnuplot");
  REQUIRE_PROGRAM("xmllint");
  const std::string plots = freshDir("harness-plots");
  Result r =
      report({"--answer", "result", "--limit", "1", "--plots", plots, work + "/demo", work + "/again", work + "/liar"});
  EXPECT_EQ(r.status, 1);
  expectValidPlots(plots, {"cactus", "scatter-0-1", "scatter-0-2", "scatter-1-2"});
}
#endif

}  // namespace

// Checked proofs: an unsat whose check failed is wrong, an answer whose
// check held is certified, counted per configuration and per answer; with
// --certified only certified answers count as solved, as the competitions
// score, and the header says so. A report whose tables certify no unsat
// answer has no certified columns, as before.
TEST(CertifiedAnswers, CountedPerConfigurationAndScoredWithCertified) {
  const std::string header = "File,Status,Answer,Checked,Cpu\n";
  const std::string a = resultDir("certified-a",
                                  header +
                                      "s1.cnf,0,sat,ok,1\ns2.cnf,0,sat,unchecked,1\nu1.cnf,0,unsat,ok,1\n"
                                      "u2.cnf,0,unsat,unchecked,1\nu3.cnf,0,unsat,failed,1\n",
                                  "");
  const std::string b = resultDir("certified-b",
                                  header +
                                      "s1.cnf,0,sat,ok,1\ns2.cnf,0,sat,ok,1\nu1.cnf,0,unsat,unchecked,1\n"
                                      "u2.cnf,0,unsat,ok,1\nu3.cnf,0,unsat,ok,1\n",
                                  "");
  const std::string models = resultDir("models-only", header + "s1.cnf,0,sat,ok,1\nu1.cnf,0,unsat,unchecked,1\n", "");
  const std::string program =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "print(d.get('certified', False))\n"
      "for c in d['configurations']:\n"
      "    print(c['name'], c['solved'], c['wrong'], c.get('certified_sat'), c.get('certified_unsat'))\n";
  Result json = report({"--format", "json", "A=" + a, "B=" + b});
  EXPECT_EQ(json.status, 1) << "u3 of A is wrong: " << json.err;
  EXPECT_NE(json.err.find("WRONG on 'u3.cnf': A says unsat and its check failed"), std::string::npos) << json.err;
  Result read = python(program, json.out);
  EXPECT_EQ(read.out, "False\nA 4 1 1 1\nB 5 0 2 2\n") << read.err;

  json = report({"--certified", "--format", "json", "A=" + a, "B=" + b});
  read = python(program, json.out);
  EXPECT_EQ(read.out, "True\nA 2 1 1 1\nB 4 0 2 2\n") << read.err;
  Result text = report({"--certified", "A=" + a, "B=" + b});
  EXPECT_NE(text.out.find("Certified answers only (--certified): a sat or unsat answer counts as solved only when its "
                          "check held.\nconfiguration "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  certified_sat  certified_unsat  "), std::string::npos) << text.out;

  Result plain = report({"--format", "json", models});
  read = python(program, plain.out);
  EXPECT_EQ(read.out, "False\nmodels-only 2 0 None None\n") << read.err;
}
