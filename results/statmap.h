// results/: from one run's statistics to the table's lines. It owns
// StatMap, the scanner of records and answers in a tool's output, and the
// table's content: which columns (the labels it is given) and which value
// each row holds (table.h). How a field or a record is spelled on disk is
// the result directory's format (resultdir/csv.h), which it writes through
// and never repeats; it never forks or waits and includes nothing of run/.
//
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
