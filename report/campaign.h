// The configurations of a campaign planned by vemlox-shard plan, as the
// command line names them: a planned work directory stands for each of its
// groups (WORK/groups/NAME or NAME.R, each a work directory of its own, read
// as any), named by its configuration, so that the repeats of one are
// repeats; a result directory that merge --campaign made is named by the
// configuration its meta.json records.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Appends (configuration, directory) to `entries` for a planned work
// directory `dir` and returns true; false, and nothing appended, for any
// other directory. `error` is set when the plan cannot be read.
bool plannedConfigurations(const std::string& dir, std::vector<std::pair<std::string, std::string>>& entries,
                           std::string& error);

// The configuration that the meta.json of `dir` (a directory merge
// --campaign made) names and whether it has several repeats; false when it
// names none.
bool mergedConfiguration(const std::string& dir, std::string& name, bool& repeats);
