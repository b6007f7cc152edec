// Repeats: a configuration named on several directories (A=run1 A=run2)
// ran every input more than once. Per input it counts as solved when more
// than half of its repeats solved it, at the median time of those that
// did; repeats that give contradicting answers, or one that gave a wrong
// answer or failed its check, make it wrong on that input: a majority never
// hides a soundness bug. Every two repeats are compared with each other as
// two configurations are (A/A, significance.h): the band that holds their
// intervals is the noise within which a difference between configurations
// is none.
#pragma once

#include "report/report.h"

#include <string>
#include <vector>

// Joins the directories of `perDir` (parallel to settings.dirs) into one
// configuration per name, in the order the names first appear. A repeat
// that lacks inputs other repeats of its configuration have is one warning.
std::vector<Config> mergeRepeats(std::vector<Config>& perDir, const ReportSettings& settings,
                                 std::vector<std::string>& warnings);

// The median of the values (the mean of the two middle ones for an even
// count); the values are reordered.
double median(std::vector<double>& values);
