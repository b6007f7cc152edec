// The command line of vemlox-report, read with getopt_long: --name VALUE and
// --name=VALUE, then one or more DIR or NAME=DIR arguments.
#pragma once

#include "report/report.h"

#include <string>

// Fills `settings`. Returns the message of a usage error, empty otherwise.
// Sets `done` after --help or --version, whose text it prints.
std::string parseOptions(int argc, char** argv, ReportSettings& settings, bool& done);

// Splits a configuration argument. An argument that names an existing
// directory is a directory even when it holds '='; otherwise the text
// before the first '=' is the name. Without a name, the name is the last
// component of the directory. Returns whether the name was given.
bool splitConfigArgument(const std::string& arg, std::string& name, std::string& dir);

// The last component of a path, trailing slashes ignored ("a/b/" gives "b").
std::string lastComponent(const std::string& path);
