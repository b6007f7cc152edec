// The batch driver: prepares the result directory, then runs the tool once
// per input file, strictly one run after the other.
#pragma once

#include "resultdir/dir.h"

#include <string>

// The result directory of the batch, held open from its start to its end,
// and the files in it that the batch only appends to.
struct BatchFiles {
  ResultDir dir;
  AppendedFile table;
  AppendedFile timeouts;
  AppendedFile memouts;
};

// One run's files: the input as given, its label, and its capture names in
// the result directory.
struct RunFiles {
  std::string file;
  std::string label;
  std::string stdoutName;
  std::string stderrName;
};

// Makes and locks the result directory (see makeResultDir), starts the
// table with its header and empties the timeouts and memouts lists. Returns the error.
std::string prepareResultDir(BatchFiles& files);

// Runs every input file. Returns the error that stopped the batch, empty
// when it ran to its end.
std::string runBatch(BatchFiles& files);
