// The report as wide as where it is read: the text on a terminal keeps to
// the terminal's width (and in a file or a pipe stays as it was); the page
// in a window 1,400 px wide, measured in headless Chromium, has every
// column of the summary in sight, a table wider than its box scrolling
// inside it with its first column kept, and the marks beside the inputs'
// names. And the results per family, in every format that has them.
#include "page_links.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kReport = REPORT_BIN;
const std::string kData = DATA_DIR;

// Runs the command with its standard output on a pseudo-terminal of the
// width given, and returns what it wrote there (line ends as "\n").
const char kOnTerminal[] = R"PY(
import fcntl, os, pty, struct, subprocess, sys, termios
main, side = pty.openpty()
fcntl.ioctl(side, termios.TIOCSWINSZ, struct.pack('HHHH', 24, int(sys.argv[1]), 0, 0))
child = subprocess.Popen(sys.argv[2:], stdout=side, stderr=subprocess.DEVNULL)
os.close(side)
out = b''
while True:
    try:
        chunk = os.read(main, 65536)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
child.wait()
sys.stdout.write(out.decode().replace('\r\n', '\n'))
)PY";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST(TextLayout, OnATerminalTheTextKeepsToItsWidth) {
  const std::vector<std::string> args = {kReport,          "--answer",      "result",        "--limit",
                                         "1",              "--per-input",   kData + "/fast", kData + "/slow",
                                         kData + "/liar"};
  Outcome piped = runProgram(args);
  ASSERT_EQ(piped.exitCode, 1) << piped.err;
  size_t widest = 0;
  for (const std::string& line : lines(piped.out)) widest = std::max(widest, line.size());
  EXPECT_GT(widest, 60u) << "the pipe gets the lines whole";

  std::vector<std::string> narrow = {"/usr/bin/python3", "-c", kOnTerminal, "60"};
  narrow.insert(narrow.end(), args.begin(), args.end());
  Outcome terminal = runProgram(narrow);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
  for (const std::string& line : lines(terminal.out)) EXPECT_LE(line.size(), 60u) << line;
  // The summary cut into two tables, each with the configuration first.
  EXPECT_NE(terminal.out.find("configuration  runs  solved  sat  unsat  other  timeouts\n"
                              "fast              4       3    2      1      0         1\n"),
            std::string::npos)
      << terminal.out;
  EXPECT_NE(terminal.out.find("\nconfiguration  errors  missing    cpu   par2\n"
                              "fast                0        0  0.009  2.009\n"),
            std::string::npos)
      << terminal.out;
  EXPECT_NE(terminal.out.find("DISAGREEMENT on bits.smt2: fast says sat, slow says sat,\n  liar says unsat\n"),
            std::string::npos)
      << terminal.out;
  // A terminal wide enough shows the text as the pipe has it.
  narrow[3] = "400";
  EXPECT_EQ(runProgram(narrow).out, piped.out);
}

// Per family, one row per configuration, as competitions print them; for
// one configuration too, in text, JSON and LaTeX; LaTeX gives the rows
// per input where they are asked for.
TEST(TextLayout, ResultsPerFamilyAndLatexRowsPerInput) {
  TempDir tmp;
  const std::string dir = tmp / "one";
  mkdir(dir.c_str(), 0700);
  writeFile(dir + "/stats",
            "File,Path,Status,result,expected,Cpu\np.smt2,lia/p.smt2,0,sat,sat,1.0\nq.smt2,lia/q.smt2,0,unsat,sat,2.0\n"
            "r.smt2,bv/r.smt2,9,,,10.0\ns.smt2,bv/s.smt2,0,unsat,unsat,3.0\n");
  writeFile(dir + "/timeouts", "r.smt2\n");
  Outcome text = runProgram({kReport, "--limit", "10", dir});
  EXPECT_EQ(text.exitCode, 1) << text.err;
  EXPECT_NE(text.out.find("\nresults per family:\n"
                          "family  configuration  solved  sat  unsat  wrong  timeouts    par2\n"
                          "bv      one                 1    0      1      0         1  23.000\n"
                          "lia     one                 1    1      0      1         0  21.000\n"),
            std::string::npos)
      << text.out;
  Outcome json = runProgram({kReport, "--limit", "10", "--format", "json", dir});
  writeFile(tmp / "out.json", json.out);
  Outcome read = runProgram({"/usr/bin/python3", "-c",
                             "import json, sys\n"
                             "for f in json.load(open(sys.argv[1]))['family_results']:\n"
                             "    print(f['family'], f['configuration'], f['inputs'], f['solved'], f['verdicts'], "
                             "f['wrong'], f['timeouts'], f['par2'])\n",
                             tmp / "out.json"});
  EXPECT_EQ(read.out, "bv one 2 1 {'sat': 0, 'unsat': 1} 0 1 23.0\nlia one 2 1 {'sat': 1, 'unsat': 0} 1 0 21.0\n")
      << read.err << json.out;
  Outcome latex = runProgram({kReport, "--limit", "10", "--format", "latex", "--per-input", dir});
  EXPECT_NE(latex.out.find("% results per family:\n\\begin{tabular}{llrrrrrr}\n"), std::string::npos) << latex.out;
  EXPECT_NE(latex.out.find("bv & one & 1 & 0 & 1 & 0 & 1 & 23.000 \\\\\n"), std::string::npos) << latex.out;
  EXPECT_NE(latex.out.find("% rows per input\n"), std::string::npos) << latex.out;
  EXPECT_NE(latex.out.find("lia/q.smt2 & sat & unsat & 2.000 & - & wrong: one \\\\\n"), std::string::npos) << latex.out;
}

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
  var families = document.getElementById("family-results");
  out.familyRows = families ? families.rows.length : 0;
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
for key in ['width', 'pageWider', 'hiddenSummary', 'boxScrolls', 'scrolled', 'firstKept', 'secondMoved', 'familyRows']:
    print(key, m[key])
for mark in m['marks']:
    print(mark)
)PY";

// The DOM of the page once its script has run, in a window 1,400 px wide;
// a fresh profile, nothing fetched in the background.
Outcome pageDom(const TempDir& tmp, const std::string& page) {
  const std::string profile = tmp / "profile";
  mkdir(profile.c_str(), 0700);
  std::vector<std::string> chromium = {"/usr/bin/env", "chromium",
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
  chromium.insert(chromium.end(), {"--dump-dom", "file://" + page});
  return runProgram(chromium);
}

#define REQUIRE_BROWSER()                                                    \
  do {                                                                       \
    if (!haveProgram("chromium") || !haveProgram("gnuplot")) {               \
      if (inCI()) FAIL() << "chromium and gnuplot are needed";               \
      GTEST_SKIP() << "chromium or gnuplot is not installed";                \
    }                                                                        \
  } while (0)

// Each run's links lead to its own captures, named as one batch over the
// table's File labels in row order names them: the second p.smt2 gets the
// next number that no other label of the table is (p.smt2.3, since a file
// is called p.smt2.2).
TEST(PageLayout, LinksFollowTheNamesOfTheWholeBatch) {
  REQUIRE_BROWSER();
  TempDir tmp;
  const std::string dir = tmp / "runs";
  mkdir(dir.c_str(), 0700);
  writeFile(dir + "/stats", "File,Path,Status,Cpu\np.smt2,a/p.smt2,0,1.0\np.smt2,b/p.smt2,0,1.0\n"
                            "p.smt2.2,c/p.smt2.2,0,1.0\n");
  writeFile(dir + "/timeouts", "");
  const std::map<std::string, std::string> names = {
      {"a/p.smt2", "p.smt2"}, {"b/p.smt2", "p.smt2.3"}, {"c/p.smt2.2", "p.smt2.2"}};
  for (const auto& [path, name] : names)
    for (const char* kind : {"stdout", "stderr"}) writeFile(dir + "/" + name + "." + kind, path + " " + kind + "\n");
  const std::string plots = tmp / "plots";
  Outcome r = runProgram({kReport, "--limit", "10", "--plots", plots, dir});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Outcome dom = pageDom(tmp, plots + "/index.html");
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  writeFile(tmp / "dom.html", dom.out);
  const std::string read = kInputsTableReader + R"PY(
for key, hrefs in page.rows:
    for href in hrefs:
        path = os.path.join(sys.argv[2], urllib.parse.unquote(href))
        print(key, os.path.basename(path), open(path).read().strip() if os.path.isfile(path) else 'MISSING')
)PY";
  Outcome links = runProgram({"/usr/bin/python3", "-c", read, tmp / "dom.html", plots});
  ASSERT_EQ(links.exitCode, 0) << links.err;
  EXPECT_EQ(links.out,
            "a/p.smt2 p.smt2.stdout a/p.smt2 stdout\na/p.smt2 p.smt2.stderr a/p.smt2 stderr\n"
            "b/p.smt2 p.smt2.3.stdout b/p.smt2 stdout\nb/p.smt2 p.smt2.3.stderr b/p.smt2 stderr\n"
            "c/p.smt2.2 p.smt2.2.stdout c/p.smt2.2 stdout\nc/p.smt2.2 p.smt2.2.stderr c/p.smt2.2 stderr\n");
}

TEST(PageLayout, SummaryFitsWideTablesScrollInTheirBoxAndMarksStandByTheName) {
  REQUIRE_BROWSER();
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

  Outcome dom = pageDom(tmp, plots + "/measure.html");
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  writeFile(tmp / "dom.html", dom.out);
  Outcome read = runProgram({"/usr/bin/python3", "-c", kRead, tmp / "dom.html"});
  ASSERT_EQ(read.exitCode, 0) << read.err << dom.out.substr(0, 2000);
  EXPECT_EQ(read.out,
            "width True\npageWider False\nhiddenSummary []\nboxScrolls True\nscrolled True\nfirstKept True\n"
            "secondMoved True\nfamilyRows 13\n"
            "fam1/r.cnf\" wrong, refuted\"\nfam1/w.cnf\" wrong\"\nfam2/d.cnf\" disagreement\"\nfam2/t.cnf\nfam2/m.cnf\n");
}

}  // namespace
