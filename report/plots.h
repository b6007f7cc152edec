// The plots of --plots DIR: a cactus plot over all configurations (each
// one's solved count out of the inputs in its legend, the limit marked) and
// a scatter plot per pair (equal, 2x and 10x times as guides; unsolved runs
// on the border, drawn by kind: timeout or memory-out, error or no answer,
// wrong answer; a spot of several runs labelled with their count), each as
// SVG and PNG, and index.html, the campaign's page (html.h). Gnuplot draws them from data files and a script written
// into DIR; it is started with a fixed argument vector inside DIR, so no
// name from a table or a directory ever reaches a shell or a path.
#pragma once

#include "report/report.h"
#include "report/score.h"
#include "report/significance.h"

#include <string>
#include <vector>

// One plot: the base of its file names (fixed, made of indexes) and its title.
struct PlotFile {
  std::string base;
  std::string title;
};

// The titles name the time column.
std::vector<PlotFile> plotFiles(const std::vector<Config>& configs, const ReportSettings& settings = ReportSettings());

// The gnuplot executable found on PATH, as an absolute path; empty when
// there is none.
std::string findGnuplot();

// Seconds below this are drawn at it: log axes have no zero, and the
// harness writes times to the millisecond.
constexpr double kTimeFloor = 0.001;

// Where unsolved runs are drawn: at the limit, or without one (allowed only
// when every run is solved) at the largest solved time.
double plotBorder(const std::vector<Config>& configs, const ReportSettings& settings);

// The data file texts, by file name, and the script that reads them.
// A plot of more points than this is thinned to what the picture
// resolves; `captions` (per plot, in plotFiles order) say so.
inline constexpr size_t kThinAbove = 2000;
std::vector<std::pair<std::string, std::string>> plotData(const Comparison& comparison,
                                                          const std::vector<Config>& configs, double border,
                                                          std::vector<std::string>* captions = nullptr);
std::string plotScript(const Comparison& comparison, const std::vector<Config>& configs, double border,
                       const ReportSettings& settings = ReportSettings());

// Writes everything into `dir` (created when missing) and runs gnuplot,
// whose messages go to DIR/gnuplot.log. Returns the error, empty on success.
std::string writePlots(const std::string& dir, const std::string& gnuplot, const Comparison& comparison,
                       const std::vector<Config>& configs, const ReportSettings& settings,
                       const std::vector<std::string>& warnings, const Significance& tests);
