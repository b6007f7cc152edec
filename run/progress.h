// The progress line: while a batch runs with standard error on a terminal
// and verbose mode off, one line on stderr, redrawn in place, tells how far
// the batch is. It never touches standard output or the result files.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

void progressStart(size_t total, bool verbose);
void progressRun(const std::string& file);
// A redraw while a run goes on, at most once a second (the elapsed time
// goes on).
void progressTick();
void progressFinished(bool timedOut);
// Erases the line.
void progressEnd();
