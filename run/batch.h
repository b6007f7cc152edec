// The batch driver: prepares the result directory, then runs the tool once
// per input file, strictly one run after the other.
#pragma once

#include <string>

// One run's files: the input as given and the paths derived from its label.
struct RunFiles {
  std::string file;
  std::string label;
  std::string stdoutPath;
  std::string stderrPath;
};

// Removes outDir when it is a file or an empty directory, creates it, checks
// that it is a directory of our own, starts the table and empties the
// timeouts list. On failure prints why on stderr and returns false.
bool prepareResultDir();

// Runs every input file. Returns false when a result could not be kept, after
// printing why; the batch then stops at once.
bool runBatch();
