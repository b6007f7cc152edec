// The files of a batch and of one run in the result directory.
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
  AppendedFile checks;  // with --check only; its name null without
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
  // With --proof: the name of its proof file in the result directory and
  // the absolute path the tool gets; whether the proof reached --proofMax.
  std::string proofName;
  std::string proofPath;
  bool proofStopped = false;
};
