// The plot data and the gnuplot script: where each run is drawn, and that
// names reach the script only as escaped strings.
#include "report/load.h"
#include "report/plots.h"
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
    configs.push_back(table("it's \"y\"\n; system('touch z')", "a,0,3,sat\nb,0,4,unsat\nc,256,0,\ne,0,5,sat\n", "", settings));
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
            "# both solved\n2 3\n0.001 5\n"
            "\n\n# unsolved by one or both\n60 4\n");
}

TEST_F(Plots, BorderIsTheLimitOrTheSlowestSolvedRun) {
  EXPECT_DOUBLE_EQ(plotBorder(configs, settings), 60);
  settings.limit = 0;
  EXPECT_DOUBLE_EQ(plotBorder(configs, settings), 5);
}

TEST_F(Plots, ScriptQuotesNamesAndSkipsEmptyBlocks) {
  std::string script = plotScript(comparison, configs, 60);
  EXPECT_NE(script.find("title 'it''s \"y\"?; system(''touch z'')'"), std::string::npos) << script;
  // No raw line break of a name may end a gnuplot command early.
  EXPECT_EQ(script.find("\n; system"), std::string::npos);
  EXPECT_NE(script.find("set output 'cactus.svg'"), std::string::npos);
  EXPECT_NE(script.find("set output 'scatter-0-1.png'"), std::string::npos);
  EXPECT_NE(script.find("'scatter-0-1.dat' index 0"), std::string::npos);
  EXPECT_NE(script.find("'scatter-0-1.dat' index 1"), std::string::npos);

  // When nothing is unsolved there is no border block to draw; gnuplot
  // would warn about an empty one.
  configs = {table("x", "a,0,1,sat\n", "", settings), table("y", "a,0,2,sat\n", "", settings)};
  std::vector<std::string> warnings;
  comparison = compare(configs, settings, warnings);
  script = plotScript(comparison, configs, 60);
  EXPECT_NE(script.find("index 0"), std::string::npos);
  EXPECT_EQ(script.find("index 1"), std::string::npos);
}

TEST_F(Plots, CactusWithoutSolvedRunsStillPlots) {
  configs = {table("x", "a,256,1,\n", "", settings)};
  std::vector<std::string> warnings;
  comparison = compare(configs, settings, warnings);
  std::string script = plotScript(comparison, configs, 60);
  EXPECT_NE(script.find("plot -1 notitle"), std::string::npos) << script;
  EXPECT_EQ(script.find("cactus-0.dat"), std::string::npos);
}

}  // namespace
