// One run's statistics: a map from name to value, both byte texts. The
// harness sets "Status", "File", "Cpu", "Sys", "Wall" and "Mem"; records that
// the tool prints into its output add or replace entries.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

using StatMap = std::map<std::string, std::string>;

// A set of statistic names, looked up without copying a name.
using StatNames = std::set<std::string, std::less<>>;
