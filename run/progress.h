// The progress line: while a batch runs with standard error on a terminal
// and verbose mode off, one line on stderr, redrawn in place, tells how far
// the batch is. It never touches standard output or the result files.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

void progressStart(size_t total);
void progressRun(const std::string& file);
// Whether the line is shown, and a redraw (the elapsed time goes on).
bool progressShown();
void progressDraw();
void progressFinished(bool timedOut);
// Erases the line.
void progressEnd();
