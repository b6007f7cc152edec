// index.html of the plot directory: the disagreements, the summary table,
// the warnings and the plots, on one self-contained page.
#pragma once

#include "report/report.h"
#include "report/score.h"

#include <string>
#include <vector>

std::string htmlPage(const Comparison& comparison, const std::vector<Config>& configs,
                     const ReportSettings& settings, const std::vector<std::string>& warnings);
