// vemlox-report: reads result directories, prints the comparison, and with
// --plots draws it.
//
// Exit status:
//   0  the report was written and the configurations agree (also --help
//      and --version)
//   1  the report was written, and an answer is wrong (against its expected
//      answer or its check) or configurations disagree on an input
//   2  an error: a bad command line, a table that cannot be read, no
//      gnuplot for --plots, output that cannot be written
// 1 is an answer that scripts test for, as diff's 1 is, so an error is 2,
// as in vemlox-shard; vemlox's error is 1 (it has no answer to give) and
// vemlox-check's is 3 (its 1 and 2 are verdicts).
//
// Signals: none are caught, and a signal ends it at once; its one child,
// gnuplot for --plots, reads its script from a pipe that ends with it.
// SIGPIPE is ignored while it writes that script (report/plots.cpp).
#include "report/format.h"
#include "report/load.h"
#include "report/options.h"
#include "report/plots.h"
#include "report/score.h"
#include "report/significance.h"
#include "resultdir/message.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  setProgramName("vemlox-report");
#ifdef __GLIBC__
  // Blocks of a MiB and more go back to the system when freed (a read
  // meta.json, the tables' read buffers) rather than stay with the thread
  // that freed them while the others grow, which lowers the peak on large
  // tables (docs/performance.md).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  ReportSettings settings;
  bool done = false;
  std::string error = parseOptions(argc, argv, settings, done);
  if (!error.empty()) {
    printError(error);
    return 2;
  }
  if (done) return 0;

  // Checked before any output, so that a missing gnuplot costs nothing.
  std::string gnuplot;
  if (!settings.plotsDir.empty()) {
    gnuplot = findGnuplot();
    if (gnuplot.empty()) {
      printError("--plots needs gnuplot, and there is none on PATH (Debian package gnuplot-nox)");
      return 2;
    }
  }

  std::vector<std::string> warnings;
  std::vector<Config> configs;
  error = loadConfigs(settings, configs, warnings);
  // The columns that the tables brought may clash with --time.
  if (error.empty() && !repeatedSummaryName(settings).empty())
    error = "--time '" + settings.time + "' and the verdict columns would give the summary two columns named '" +
            repeatedSummaryName(settings) + "'";
  if (!error.empty()) {
    for (const std::string& warning : warnings) printWarning(warning);
    printError(error);
    return 2;
  }
  if (settings.common) keepCommon(configs, settings, warnings);
  settings.certificates = settings.certified || hasCertificates(configs);
  Comparison comparison = compare(configs, settings, warnings);
  for (const std::string& warning : warnings) printWarning(warning);
  const Significance tests = significance(comparison, configs, settings);

  if (!settings.plotsDir.empty() && settings.limit <= 0) {
    for (const Config& config : configs)
      for (const Run& run : config.runs)
        if (run.outcome != Outcome::Solved) {
          printError("--plots needs --limit to draw the unsolved runs at the limit (or a meta.json that records it)");
          return 2;
        }
  }

  // Loud on both streams: stdout carries the report, stderr reaches the
  // terminal when stdout goes to a file.
  for (const auto& [key, text] : settings.contradictions) printError("CONTRADICTION on '" + key + "': " + text);
  for (const WrongAnswer& w : comparison.wrong) printError("WRONG on '" + w.key + "': " + describeWrong(w, configs));
  for (const Disagreement& d : comparison.disagreements)
    printError("DISAGREEMENT on '" + d.key + "': " + describeDisagreement(d, configs));
  // The solvers are right there; the input's expected answer is not.
  for (const Mislabel& m : comparison.mislabelled)
    printWarning("MISLABELLED '" + m.key + "': " + describeMislabel(m, configs));

  // On a terminal the text keeps to its width; a file or a pipe gets the
  // lines whole.
  struct winsize window;
  if (settings.format == "text" && isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 &&
      window.ws_col > 0)
    settings.width = window.ws_col;
  std::string report = formatReport(comparison, configs, settings, tests);
  fwrite(report.data(), 1, report.size(), stdout);
  if (fflush(stdout) != 0) {
    printError(formatText("cannot write the report: %s", strerror(errno)));
    return 2;
  }

  if (!settings.plotsDir.empty()) {
    error = writePlots(settings.plotsDir, gnuplot, comparison, configs, settings, warnings, tests);
    if (!error.empty()) {
      printError(error);
      return 2;
    }
  }
  // exit() rather than return: the tables are not freed run by run on the
  // way out, which on large tables is much of the time (docs/performance.md).
  exit(comparison.disagreements.empty() && comparison.wrong.empty() && settings.contradictions.empty() ? 0 : 1);
}
