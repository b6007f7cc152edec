// Statistic records in a tool's captured output. The output is read as
// tokens: runs of non-white-space bytes of at most 200 bytes (a longer run
// is read as consecutive 200-byte pieces), each counting only up to its
// first NUL byte. A record is the marker token "VEMLOX_STAT" followed by a
// name token and a value token.
#pragma once

#include "resultdir/answer.h"
#include "results/statmap.h"

#include <string>

// Called once per record, in the order of the output, with NUL-terminated
// name and value of at most 200 bytes each.
using RecordSink = void (*)(const char* name, const char* value, void* context);

// Reads the descriptor to its end and reports every record. Memory use is one
// fixed buffer whatever the size of the output. With `answer`, also finds
// the solver's answer in the same pass: that of the last line that gives
// one (resultdir/answer.h), the last line counting without its '\n' too;
// Answer::None when no line does.
void scanRecords(int fd, RecordSink sink, void* context, Answer* answer = nullptr);

// Adds or replaces an entry for every record read from `fd` whose name is in
// `wanted`, the labels of "--format": only those can reach the row, so memory
// stays bounded by the table, however many names a tool prints. With
// `verbose`, prints "setting stat[NAME] = VALUE" for every record. A capture
// that could not be opened (`fd` -1) contributes nothing.
void mergeStatRecords(int fd, const StatNames& wanted, StatMap& stats, bool verbose, Answer* answer = nullptr);
