// The two yardsticks of the record scanner: the formatted-read loop that
// defines what a record is, and a loop that only reads the bytes.
#pragma once

#include "results/records.h"

#include <cstdint>

// Reports every record of the file at `path` in the way of
//   while (fscanf(f, "%200s", token) == 1) ...
// with the marker, name and value read as three such tokens. Returns the
// number of records; a file that cannot be opened has none.
unsigned referenceScan(const char* path, RecordSink sink, void* context);

// Reads the descriptor to its end through a 64 KiB buffer and returns a sum
// over the bytes read, so that the reads cannot be left out.
uint64_t plainReadLoop(int fd);
