// The statistics table and the records that fill it, through the harness.
#include "batch.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The Cpu field of a row varies from run to run.
std::string maskCpu(const std::string& text) { return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]{3}"), "T"); }

TEST(Table, HeaderAndRowsFollowTheLabels) {
  Batch t;
  std::string a = t.input("a.smt", "sat\nVEMLOX_STAT conflicts 17\n");
  std::string b = t.input("b.smt", "sat\n");
  Outcome o = t.run({"--format", "File:Cpu:Status:conflicts", "--labPref", "x_"}, {a, b});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(maskCpu(t.stats()), "x_File,x_Cpu,x_Status,x_conflicts\na.smt,T,0,17\nb.smt,T,0,\n");
}

TEST(Table, LabelsAreTakenVerbatim) {
  const struct {
    const char* what;
    std::vector<std::string> format;
    const char* expected;
  } cases[] = {
      {"no format", {}, "\n\n"},
      {"empty label", {"--format", "File::Status", "--labPref", "p"}, "pFile,p,pStatus\na.smt,,0\n"},
      {"duplicate label", {"--format", "File:File"}, "File,File\na.smt,a.smt\n"},
      {"case-sensitive names", {"--format", "cpu:file:status"}, "cpu,file,status\n,,\n"},
  };
  for (const auto& c : cases) {
    Batch t;
    Outcome o = t.run(c.format, {t.input("a.smt", "")});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(t.stats(), c.expected) << c.what;
  }
}

TEST(Table, RecordsWinOverTheHarnessAndStderrOverStdout) {
  Batch t;
  std::string a = t.input("a.smt",
                          "VEMLOX_STAT Status 42 VEMLOX_STAT File other VEMLOX_STAT Cpu 9.9\n"
                          "VEMLOX_STAT both out VEMLOX_STAT twice 1 VEMLOX_STAT twice 2\n",
                          "VEMLOX_STAT both err\nVEMLOX_STAT  empty");
  Outcome o = t.run({"--format", "Status:File:Cpu:both:twice:empty"}, {a});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(t.stats(), "Status,File,Cpu,both,twice,empty\n42,other,9.9,err,2,\n");
}

TEST(Table, ATableThatIsALinkStopsTheBatchWithStatusOne) {
  // The table is a link to a device that is always full: it is never
  // written through, and nothing runs.
  Batch t;
  mkdir(t.out.c_str(), 0700);
  ASSERT_EQ(symlink("/dev/full", (t.out + "/stats").c_str()), 0);
  std::string ran = t.dir / "ran";
  Outcome o = t.run({"--format", "File"}, {t.input("a.smt", "")}, {"/bin/sh", "-c", "touch " + ran});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "vemlox: '" + t.out + "/stats' is a symbolic link; vemlox never writes through one\n");
  EXPECT_FALSE(exists(ran));
}

TEST(Table, ATableReplacedDuringTheBatchStopsItAndKeepsEarlierRows) {
  // The second run's tool turns the table into a link to a full device:
  // its row is not written through it, and the third input never runs.
  Batch t;
  std::string script = "case \"$0\" in *b.smt) ln -sf /dev/full " + t.out + "/stats;; esac";
  std::vector<std::string> inputs = {t.input("a.smt", ""), t.input("b.smt", ""), t.input("c.smt", "")};
  Outcome o = t.run({"--format", "File"}, inputs, {"/bin/sh", "-c", script});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "vemlox: '" + t.out + "/stats' was replaced during the batch\n");
  EXPECT_FALSE(exists(t.out + "/c.smt.stdout"));
}

TEST(Table, AnUnwritableTimeoutsListStopsTheBatch) {
  Batch t;
  // The tool turns the list into a directory, then runs into the limit.
  std::string script = "rm " + t.out + "/timeouts; mkdir " + t.out + "/timeouts; exec " + fakeToolPath + " spin";
  std::vector<std::string> inputs = {t.input("a.smt", ""), t.input("b.smt", "")};
  Outcome o = t.run({"--cpu", "1", "--format", "File"}, inputs, {"/bin/sh", "-c", script});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "vemlox: cannot open '" + t.out + "/timeouts': Is a directory\n");
  EXPECT_EQ(t.stats(), "File\n");  // the run whose result could not be kept has no row
  EXPECT_FALSE(exists(t.out + "/b.smt.stdout"));
}

}  // namespace
