// One run's statistics: a map from name to value, both byte texts. The
// harness sets "Status", "File", "Cpu", "Sys", "Wall" and "Mem"; records that
// the tool prints into its output add or replace entries.
#pragma once

#include <map>
#include <string>

using StatMap = std::map<std::string, std::string>;
