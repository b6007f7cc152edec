// vemlox-report --plots DIR writes only into a directory of its own, never
// through a link that another user planted: a real second user owns the
// links and the directories here, as on a shared /tmp.
#include "support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kReport = REPORT_BIN;
const std::string kData = DATA_DIR;

class PlotDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a second user";
    if (!haveProgram("gnuplot")) {
      if (inCI()) FAIL() << "gnuplot is not installed";
      GTEST_SKIP() << "gnuplot is not installed";
    }
    ensureOtherUser();
    struct passwd* other = getpwnam(otherUserName);
    ASSERT_NE(other, nullptr);
    uid = other->pw_uid;
    gid = other->pw_gid;
    victim = tmp / "victim";
    mkdir(victim.c_str(), 0700);
    for (const std::string& name : planted) writeFile(victim + "/" + name, "precious " + name);
  }
  // The other user's links in `dir`, one per file the report writes, each
  // to the victim's file of that name.
  void plantLinks(const std::string& dir) {
    for (const std::string& name : planted) {
      const std::string link = dir + "/" + name;
      ASSERT_EQ(symlink((victim + "/" + name).c_str(), link.c_str()), 0) << link;
      ASSERT_EQ(lchown(link.c_str(), uid, gid), 0);
    }
  }
  Outcome plots(const std::string& dir) {
    return runProgram({kReport, "--answer", "result", "--limit", "1", "--plots", dir, kData + "/fast", kData + "/slow"});
  }
  void expectVictimUntouched() {
    for (const std::string& name : planted)
      EXPECT_EQ(readFile(victim + "/" + name), "precious " + name) << name << " was written through a link";
  }
  TempDir tmp;
  std::string victim;
  uid_t uid = 0;
  gid_t gid = 0;
  const std::vector<std::string> planted = {"index.html", "cactus-0.dat", "scatter-0-1.dat", "plots.gp",
                                            "cactus.svg", "cactus.png",   "scatter-0-1.png", "gnuplot.log"};
};

TEST_F(PlotDir, LinksInADirectoryOfOurOwnAreReplacedNotFollowed) {
  const std::string dir = tmp / "plots";
  mkdir(dir.c_str(), 0755);
  plantLinks(dir);
  Outcome r = plots(dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectVictimUntouched();
  for (const std::string& name : planted) {
    struct stat st;
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is still a link";
    EXPECT_EQ(st.st_uid, 0u) << name;
  }
  EXPECT_NE(readFile(dir + "/index.html").find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_EQ(readFile(dir + "/cactus.png").substr(1, 3), "PNG");
}

// Directories that another user could plant links in after the report
// looked, or that lead elsewhere: refused before anything is written.
TEST_F(PlotDir, DirectoriesOthersCanWriteOrOwnAreRefused) {
  struct Case {
    const char* name;
    std::string dir;
    std::string err;  // a part of the one line on stderr
  };
  const std::string others = tmp / "others", open = tmp / "open", group = tmp / "group", link = tmp / "link";
  mkdir(others.c_str(), 0755);
  plantLinks(others);
  ASSERT_EQ(chown(others.c_str(), uid, gid), 0);
  mkdir(open.c_str(), 0755);
  chmod(open.c_str(), 01777);
  plantLinks(open);
  mkdir(group.c_str(), 0755);
  chmod(group.c_str(), 0775);
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), uid, gid), 0);
  const Case cases[] = {
      {"another user's directory", others,
       "vemlox-report: plot directory '" + others + "' belongs to another user (uid " + std::to_string(uid) + ")\n"},
      {"a directory every user may write into", open,
       "vemlox-report: plot directory '" + open + "' is writable by every user (mode 1777)"},
      {"a directory its group may write into", group,
       "vemlox-report: plot directory '" + group + "' is writable by its group (mode 0775)"},
      {"a link to another directory", link,
       "vemlox-report: plot directory '" + link + "' is not a directory (a symbolic link there is not followed)\n"},
      {"the same, with a slash after it", link + "/", "is not a directory"},
  };
  for (const Case& c : cases) {
    Outcome r = plots(c.dir);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    expectVictimUntouched();
  }
  EXPECT_FALSE(exists(group + "/index.html"));
}

}  // namespace
