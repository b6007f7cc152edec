// The batch driver: prepares the result directory, then runs the tool once
// per input file, strictly one run after the other.
#pragma once

#include "resultdir/dir.h"

#include <string>
#include <vector>

// The result directory of the batch, held open from its start to its end,
// and the files in it that the batch only appends to.
struct BatchFiles {
  ResultDir dir;
  AppendedFile table;
  AppendedFile timeouts;
  AppendedFile memouts;
  size_t firstRun = 0;    // inputs before it have their rows already (--resume)
  bool finished = false;  // --resume found nothing left to run
  int argc = 0;           // the command line, for meta.json
  char** argv = nullptr;
  std::vector<std::string> earlierParts;  // of a resumed batch, for meta.json
};

// One run's files: the input as given, its label, and its capture names in
// the result directory.
struct RunFiles {
  std::string file;
  std::string label;
  std::string stdoutName;
  std::string stderrName;
  bool outOfMemory = false;  // the tool could not be executed for want of memory
};

// Warns on stderr about what in the command line is most likely a mistake:
// a tool that is no executable file, inputs that do not exist or look like
// options. At most ten lines, then the count of the rest.
void warnAboutCommandLine();

// Makes and locks the result directory (see makeResultDir), starts the
// table with its header and empties the lists; with --resume, checks that
// the earlier batch had this command line and takes up its table and lists
// after their last whole row. Returns the error.
std::string prepareResultDir(BatchFiles& files, int argc, char** argv);

// Ends the batch by `signal`: erases the progress line, removes the cgroups,
// brings meta.json up to date, and ends the harness by that signal.
[[noreturn]] void stopByInterrupt(int signal);

// Runs every input file. Returns the error that stopped the batch, empty
// when it ran to its end.
std::string runBatch(BatchFiles& files);
