// The page as a reader sees it in a window 1,400 px wide, measured in
// headless Chromium: every column of the summary in sight, a table wider
// than its box scrolling inside it with its first column kept, and the
// marks beside the inputs' names.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kReport = REPORT_BIN;

// Measured in the page once its script has drawn the rows; the result as
// JSON in an element of its own.
const char kMeasure[] = R"JS(<script>
(function () {
  var out = {}, width = document.documentElement.clientWidth;
  out.width = width > 1350 && width <= 1400;
  out.pageWider = document.documentElement.scrollWidth > width;
  out.hiddenSummary = [];
  document.querySelectorAll("#summary th").forEach(function (th) {
    var r = th.getBoundingClientRect();
    if (r.right > width + 0.5 || r.left < -0.5) out.hiddenSummary.push(th.textContent);
  });
  var box = document.getElementById("inputs-box"), row = document.querySelector("#inputs tbody tr");
  out.boxScrolls = box.scrollWidth > box.clientWidth;
  var first = row.cells[0], second = row.cells[1], secondBefore = second.getBoundingClientRect().left;
  box.scrollLeft = 400;
  out.scrolled = box.scrollLeft > 0;
  out.firstKept = Math.abs(first.getBoundingClientRect().left - box.getBoundingClientRect().left) < 2;
  out.secondMoved = second.getBoundingClientRect().left < secondBefore - 100;
  out.marks = [];
  document.querySelectorAll("#inputs tbody tr").forEach(function (tr) {
    var td = tr.cells[0], after = getComputedStyle(td, "::after").content;
    var near = td.getBoundingClientRect().width < 400;
    out.marks.push(td.textContent + (after === "none" ? "" : after) + (near ? "" : " (far)"));
  });
  var pre = document.createElement("pre");
  pre.id = "measured";
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>
)JS";

const char kRead[] = R"PY(
import html.parser, json, sys
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside, self.text = False, ''
    def handle_starttag(self, tag, attrs):
        self.inside = dict(attrs).get('id') == 'measured'
    def handle_endtag(self, tag):
        self.inside = False
    def handle_data(self, data):
        if self.inside: self.text += data
page = Page()
page.feed(open(sys.argv[1], encoding='utf-8').read())
m = json.loads(page.text)
for key in ['width', 'pageWider', 'hiddenSummary', 'boxScrolls', 'scrolled', 'firstKept', 'secondMoved']:
    print(key, m[key])
for mark in m['marks']:
    print(mark)
)PY";

TEST(PageLayout, SummaryFitsWideTablesScrollInTheirBoxAndMarksStandByTheName) {
  if (!haveProgram("chromium") || !haveProgram("gnuplot")) {
    if (inCI()) FAIL() << "chromium and gnuplot are needed";
    GTEST_SKIP() << "chromium or gnuplot is not installed";
  }
  TempDir tmp;
  // Every column the summary can have: verdicts, wrong, checked, the two
  // kinds of timeouts, memouts; six configurations make the table of the
  // inputs wider than the window.
  const std::string header = "File,Path,Status,Answer,Checked,Limit,expected,Cpu\n";
  std::vector<std::string> dirs;
  for (int c = 0; c < 6; c++) {
    const std::string dir = tmp / ("configuration-with-a-long-name-" + std::to_string(c));
    mkdir(dir.c_str(), 0700);
    std::string stats = header;
    // r: c0's checked model refutes the others' unsat; w: wrong against the
    // label; d: a disagreement without a model; t, m: a timeout, a memout.
    stats += "r.cnf,fam1/r.cnf,0," + std::string(c == 0 ? "sat,ok" : "unsat,unchecked") + ",,,1.0\n";
    stats += "w.cnf,fam1/w.cnf,0," + std::string(c == 1 ? "unsat" : "sat") + ",unchecked,,sat,1.0\n";
    stats += "d.cnf,fam2/d.cnf,0," + std::string(c % 2 ? "unsat" : "sat") + ",unchecked,,,1.0\n";
    stats += "t.cnf,fam2/t.cnf,9,unknown,,cpu,,10.0\nm.cnf,fam2/m.cnf,9,unknown,,mem,,2.0\n";
    writeFile(dir + "/stats", stats);
    writeFile(dir + "/timeouts", "t.cnf\n");
    writeFile(dir + "/memouts", "m.cnf\n");
    dirs.push_back(dir);
  }
  const std::string plots = tmp / "plots";
  std::vector<std::string> args = {kReport, "--limit", "10", "--plots", plots};
  args.insert(args.end(), dirs.begin(), dirs.end());
  Outcome r = runProgram(args);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::string page = readFile(plots + "/index.html");
  page.insert(page.rfind("</body>"), kMeasure);
  writeFile(plots + "/measure.html", page);

  const std::string profile = tmp / "profile";
  mkdir(profile.c_str(), 0700);
  std::vector<std::string> chromium = {"/usr/bin/chromium",
                                       "--headless",
                                       "--disable-gpu",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--user-data-dir=" + profile,
                                       "--window-size=1400,1000",
                                       "--virtual-time-budget=2000"};
  if (geteuid() == 0) chromium.push_back("--no-sandbox");
  chromium.insert(chromium.end(), {"--dump-dom", "file://" + plots + "/measure.html"});
  Outcome dom = runProgram(chromium);
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  writeFile(tmp / "dom.html", dom.out);
  Outcome read = runProgram({"/usr/bin/python3", "-c", kRead, tmp / "dom.html"});
  ASSERT_EQ(read.exitCode, 0) << read.err << dom.out.substr(0, 2000);
  EXPECT_EQ(read.out,
            "width True\npageWider False\nhiddenSummary []\nboxScrolls True\nscrolled True\nfirstKept True\n"
            "secondMoved True\n"
            "fam1/r.cnf\" wrong, refuted\"\nfam1/w.cnf\" wrong\"\nfam2/d.cnf\" disagreement\"\nfam2/t.cnf\nfam2/m.cnf\n");
}

}  // namespace
