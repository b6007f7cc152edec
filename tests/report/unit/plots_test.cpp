// The plot data and the gnuplot script: where each run is drawn, and that
// names reach the script only as escaped strings.
#include "report/plots.h"
#include "report/load.h"
#include "report/score.h"

#include <gtest/gtest.h>

namespace {

Config table(const std::string& name, const std::string& rows, const std::string& timeouts,
             const ReportSettings& settings) {
  Config config;
  config.name = name;
  config.dir = name;
  std::vector<std::string> warnings;
  EXPECT_EQ(parseStats("File,Status,Cpu,result\n" + rows, timeouts, name, settings, config, warnings), "");
  return config;
}

class Plots : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.answer = "result";
    settings.limit = 60;
    // a: both solved; b: x times out; c: y fails; d: only x has it; e: x
    // solved in no measurable time.
    configs.push_back(table("x", "a,0,2,sat\nb,9,60.1,\nd,0,1,sat\ne,0,0.000,sat\n", "b\n", settings));
    configs.push_back(
        table("it's \"y\"\n; system('touch z')", "a,0,3,sat\nb,0,4,unsat\nc,256,0,\ne,0,5,sat\n", "", settings));
    std::vector<std::string> warnings;
    comparison = compare(configs, settings, warnings);
  }
  ReportSettings settings;
  std::vector<Config> configs;
  Comparison comparison;
};

TEST_F(Plots, FilesAreNamedByIndex) {
  std::vector<PlotFile> files = plotFiles(configs);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].base, "cactus");
  EXPECT_EQ(files[1].base, "scatter-0-1");
}

TEST_F(Plots, DataPlacesUnsolvedRunsOnTheBorder) {
  auto data = plotData(comparison, configs, plotBorder(configs, settings));
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].first, "cactus-0.dat");
  // From zero at the fastest run, the sorted solved times with the zero
  // time raised to the floor, then carried on to the limit.
  EXPECT_EQ(data[0].second, "0.001 0\n0.001 1\n1 2\n2 3\n60 3\n");
  EXPECT_EQ(data[1].second, "3 0\n3 1\n4 2\n5 3\n60 3\n");
  EXPECT_EQ(data[2].first, "scatter-0-1.dat");
  EXPECT_EQ(data[2].second,
            "# x y kind count; kinds: 0 both solved, 1 unsolved: timeout or memory-out, 2 unsolved: error or no "
            "answer, 3 wrong answer\n"
            "2 3 0 1\n0.001 5 0 1\n"
            "60 4 1 1\n");
}

TEST_F(Plots, BorderIsTheLimitOrTheSlowestSolvedRun) {
  EXPECT_DOUBLE_EQ(plotBorder(configs, settings), 60);
  settings.limit = 0;
  EXPECT_DOUBLE_EQ(plotBorder(configs, settings), 5);
}

TEST_F(Plots, ScriptQuotesNamesAndSkipsEmptyBlocks) {
  std::string script = plotScript(comparison, configs, 60);
  EXPECT_NE(script.find("title 'it''s \"y\"?; system(''touch z'') 3/5'"), std::string::npos) << script;
  // No raw line break of a name may end a gnuplot command early.
  EXPECT_EQ(script.find("\n; system"), std::string::npos);
  EXPECT_NE(script.find("set output 'cactus.svg'"), std::string::npos);
  EXPECT_NE(script.find("set output 'scatter-0-1.png'"), std::string::npos);
  EXPECT_NE(script.find("'scatter-0-1.dat' using 1:($3 == 0 ? $2 : 1/0)"), std::string::npos);
  EXPECT_NE(script.find("'scatter-0-1.dat' using 1:($3 == 1 ? $2 : 1/0)"), std::string::npos);

  // When nothing is unsolved there are no border points to draw; gnuplot
  // would warn about a plot of none.
  configs = {table("x", "a,0,1,sat\n", "", settings), table("y", "a,0,2,sat\n", "", settings)};
  std::vector<std::string> warnings;
  comparison = compare(configs, settings, warnings);
  script = plotScript(comparison, configs, 60);
  EXPECT_NE(script.find("$3 == 0"), std::string::npos);
  EXPECT_EQ(script.find("$3 == 1"), std::string::npos);
}

TEST_F(Plots, CactusWithoutSolvedRunsStillPlots) {
  configs = {table("x", "a,256,1,\n", "", settings)};
  std::vector<std::string> warnings;
  comparison = compare(configs, settings, warnings);
  std::string script = plotScript(comparison, configs, 60);
  EXPECT_NE(script.find("plot -1 notitle"), std::string::npos) << script;
  EXPECT_EQ(script.find("cactus-0.dat"), std::string::npos);
}

// Unsolved runs are drawn on the border by kind, the worse of the pair's
// two deciding it; runs that share a spot are counted there.
TEST(PlotKinds, BorderPointsByKindWithCounts) {
  ReportSettings settings;
  settings.answer = "result";
  settings.expected = "expected";
  settings.limit = 10;
  auto config = [&](const std::string& name, const std::string& rows, const std::string& timeouts,
                    const std::string& memouts) {
    Config c;
    c.name = name;
    c.dir = name;
    std::vector<std::string> warnings;
    EXPECT_EQ(parseStats("File,Status,Cpu,result,expected\n" + rows, timeouts, name, settings, c, warnings, memouts),
              "");
    return c;
  };
  // a, b: both time out (one spot, two runs); c: x out of memory, y
  // solved; d: x fails, y times out; e: x wrong, y times out; f: both solved.
  std::vector<Config> configs = {
      config("x", "a,9,10,,\nb,9,10,,\nc,9,1,,\nd,256,1,,\ne,0,1,sat,unsat\nf,0,1,sat,sat\n", "a\nb\n", "c\n"),
      config("y", "a,9,10,,\nb,9,10,,\nc,0,2,sat,\nd,9,10,,\ne,9,10,,\nf,0,3,sat,sat\n", "a\nb\nd\ne\n", "")};
  std::vector<std::string> warnings;
  Comparison comparison = compare(configs, settings, warnings);
  auto data = plotData(comparison, configs, 10);
  EXPECT_EQ(data.at(2).second,
            "# x y kind count; kinds: 0 both solved, 1 unsolved: timeout or memory-out, 2 unsolved: error or no "
            "answer, 3 wrong answer\n"
            "1 3 0 1\n"
            "10 10 1 2\n10 2 1 1\n"
            "10 10 2 1\n"
            "10 10 3 1\n");
  std::string script = plotScript(comparison, configs, 10, settings);
  EXPECT_NE(script.find("using 1:($3 == 1 ? $2 : 1/0) with points pt 6 ps 1.2 lc rgb '#ff7f0e' title 'unsolved: "
                        "timeout or memory-out (3)'"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("using 1:($3 == 2 ? $2 : 1/0) with points pt 4"), std::string::npos);
  EXPECT_NE(script.find("using 1:($3 == 3 ? $2 : 1/0) with points pt 2 ps 1.6 lw 2 lc rgb '#d62728' title 'wrong "
                        "answer (1)'"),
            std::string::npos);
  // Only the spot of two runs has a count to show.
  EXPECT_NE(script.find("using 1:($3 == 1 ? $2 : 1/0):($4 > 1 ? sprintf('%d', $4) : '') with labels"),
            std::string::npos);
  EXPECT_EQ(script.find("using 1:($3 == 2 ? $2 : 1/0):($4"), std::string::npos);
  // The guides, and the legend under the plot.
  for (const char* guide :
       {"2*x with lines", "x/2 with lines", "10*x with lines", "x/10 with lines", "set key below horizontal"})
    EXPECT_NE(script.find(guide), std::string::npos) << guide;
  EXPECT_EQ(script.find("set size square"), std::string::npos);
}

// Both plots name the time column they plot; the cactus plot gives each
// configuration's solved count out of the inputs and marks the limit.
TEST(PlotKinds, TimeColumnCountsAndLimit) {
  for (const char* time : {"Cpu", "Wall"}) {
    ReportSettings settings;
    settings.limit = 60;
    std::vector<Config> configs = {table("z3", "a,0,1,sat\nb,0,2,sat\nc,9,60,\n", "c\n", settings),
                                   table("cvc5", "a,0,1,sat\nb,9,60,\nc,9,60,\n", "b\nc\n", settings)};
    std::vector<std::string> warnings;
    Comparison comparison = compare(configs, settings, warnings);
    settings.time = time;  // the tables' Cpu column, named otherwise
    std::string script = plotScript(comparison, configs, 60, settings);
    const std::string name = time;
    EXPECT_NE(script.find("set title 'Solved inputs against " + name + "'\nset xlabel '" + name + " (s)'"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("set title '" + name + ": z3 against cvc5'\nset xlabel 'z3 " + name +
                          " (s)'\nset ylabel 'cvc5 " + name + " (s)'"),
              std::string::npos)
        << script;
    EXPECT_EQ(script.find("CPU time"), std::string::npos);
    EXPECT_NE(script.find("title 'z3 2/3'"), std::string::npos);
    EXPECT_NE(script.find("title 'cvc5 1/3'"), std::string::npos);
    EXPECT_NE(script.find("set arrow from 60, graph 0 to 60, graph 1"), std::string::npos);
    EXPECT_NE(script.find("set label 'limit 60 s' at 60"), std::string::npos);
    EXPECT_EQ(plotFiles(configs, settings).at(1).title, name + ": z3 against cvc5");
  }
}

}  // namespace
