// Generated capture files for the benchmarks: what tools write into their
// standard output, in the three shapes that stress a record scanner
// differently. The same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <string>

enum CaptureKind {
  typicalOutput,  // solver log lines of words and numbers, tokens of 1-20 bytes
  oneLongLine,    // printable bytes without any white space, no line end
  mostlyBlank,    // long runs of spaces, tabs and line ends, a token now and then
};

// The kind's name as the benchmarks print it.
const char* captureKindName(CaptureKind kind);

// Exactly `bytes` bytes of the kind with `records` statistic records spread
// evenly through them, each "VEMLOX_STAT <name> <value>" with white space of
// the kind's own between the tokens. A line without white space cannot hold
// a record, so oneLongLine ignores `records`.
std::string makeCapture(CaptureKind kind, uint64_t bytes, unsigned records);
