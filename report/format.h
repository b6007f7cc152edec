// The report on standard output: the wrong answers and the disagreements
// first, then the summary table, one row per configuration and one for the
// virtual best.
#pragma once

#include "report/report.h"
#include "report/score.h"
#include "report/significance.h"

#include <string>
#include <vector>

// Whether answers are checked against expected ones: the summary has a
// wrong column, and the wrong answers are listed.
bool checksAnswers(const ReportSettings& settings);

// The verdict column that the configuration's runs were read by.
const std::string& answerColumnOf(const Config& config, const ReportSettings& settings);

// Whether runs can be wrong: answers are checked, a table has Checked, or
// a configuration has repeats whose answers may contradict.
bool showsWrong(const ReportSettings& settings);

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
                         const ReportSettings& settings, const Significance& significance);
std::string formatReport(const Comparison& comparison, const std::vector<Config>& configs,
                         const ReportSettings& settings);

// The lines under the summary, shared by text, Markdown and the page: what
// was removed from the paths, the noise of the repeats, and one line per
// comparison ("cvc5 against z3: 1.52x faster ..."), '~' marking what is not
// significant at kLevel or within the noise band, '?' what is not resolved.
std::vector<std::string> pathLines(const std::vector<Config>& configs, const ReportSettings& settings);
std::vector<std::string> noiseLines(const std::vector<Config>& configs);
std::string comparisonLine(const PairStats& stats, const std::vector<Config>& configs);

// The mark of a comparison's verdict: "~", "?" or none; an end of an
// interval (three digits, more where they would read as 1); the interval,
// "(excluded)" after an end of 1 that it leaves out; the noise band
// with what set it.
const char* verdictMark(const PairStats& stats);
std::string boundText(double value);
std::string intervalText(const PairStats& stats);
std::string bandText(const PairStats& stats);

// "1.52x faster", "2.00x slower", with the interval in the same direction.
std::string speedText(double speedup);

// A p-value for a reader: "0.003", "< 0.0001".
std::string pText(double p);

// The A/B answer that opens the text report of a campaign's configurations
// (settings.campaign), and the json's "headline": per configuration
// against the baseline, one line of the speed-up's verdict with its
// interval and noise band and of the solved counts, and, where the keys
// fall in families, one of the families that differ (by speed beyond the
// noise, or by solved counts), the first few by name. Empty for any other
// report.
std::vector<std::string> headlineLines(const Significance& significance, const std::vector<Config>& configs,
                                       const ReportSettings& settings);

// The families as rows of cells, the header first, in the given order of
// families (indexes into significance.families).
std::vector<std::vector<std::string>> familyCells(const Significance& significance, const std::vector<Config>& configs,
                                                  const std::vector<size_t>& order);

// Whether any configuration has repeats.
bool anyRepeats(const std::vector<Config>& configs);
