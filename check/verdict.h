// What vemlox-check found, as its exit status and one line that says why.
#pragma once

#include <string>

enum Status { kHolds = 0, kFails = 1, kUnchecked = 2, kError = 3 };

struct Verdict {
  Status status = kError;
  std::string text;  // for standard output, or the error for the message helper
};
