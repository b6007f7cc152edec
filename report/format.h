// The report on standard output: the wrong answers and the disagreements
// first, then the summary table, one row per configuration and one for the
// virtual best.
#pragma once

#include "report/report.h"
#include "report/score.h"

#include <string>
#include <vector>

// Whether answers are checked against expected ones: the summary has a
// wrong column, and the wrong answers are listed.
bool checksAnswers(const ReportSettings& settings);

// The name of the summary's time column: the --time column's, in lower case
// ("cpu", "wall"), in every format.
std::string timeColumnName(const ReportSettings& settings);

// A name that two columns of the summary would share (a solved verdict and
// a fixed column, or the time column and either), empty when none does. A
// reader of the csv or the json output could not tell such columns apart.
std::string repeatedSummaryName(const ReportSettings& settings);

// The summary as rows of cells, the header row first, the virtual best last.
// Shared by every format, the HTML page included.
std::vector<std::vector<std::string>> summaryCells(const Comparison& comparison, const ReportSettings& settings);

// The whole report in settings.format. In csv the wrong answers and the
// disagreements are left out, so that the output stays one table; they
// still go to stderr.
std::string formatReport(const Comparison& comparison, const std::vector<Config>& configs,
                         const ReportSettings& settings);
