// The batch driver: prepares the result directory, then runs the tool once
// per input file, strictly one run after the other.
#pragma once

#include "run/files.h"
#include "run/settings.h"

#include <string>
#include <vector>

// Warns on stderr about what in the command line is most likely a mistake:
// a tool that is no executable file, inputs that do not exist or look like
// options. At most ten lines, then the count of the rest.
void warnAboutCommandLine(const RunSettings& settings);

// Makes and locks the result directory (see makeResultDir), starts the
// table with its header and empties the lists; with --resume, checks that
// the earlier batch had this command line and takes up its table and lists
// after their last whole row. Returns the error.
std::string prepareResultDir(const RunSettings& settings, BatchFiles& files, int argc, char** argv);

// Runs every input file. Returns the error that stopped the batch, empty
// when it ran to its end. A signal (SIGINT, SIGTERM, SIGHUP) ends the batch
// here: the running tree killed, no row for the cut run, the progress line
// erased, the cgroups removed, meta.json brought up to date, and the
// harness ended by that signal.
std::string runBatch(const RunSettings& settings, BatchFiles& files);
