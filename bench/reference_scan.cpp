/*
 * Gives the benchmarks a slow but simple record scan and a bare read loop to compare against.
 */
#include "bench/reference_scan.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

unsigned referenceScan(const char* path, RecordSink sink, void* context) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  unsigned records = 0;
  char token[256], name[256], value[256];
  // A longer word arrives in pieces: 450 bytes give tokens of 200, 200 and 50.
  while (fscanf(f, "%200s", token) == 1) {
    if (strcmp(token, "VEMLOX_STAT") != 0) continue;
    // A marker cut off by the end of the file is not reported.
    if (fscanf(f, "%200s", name) != 1 || fscanf(f, "%200s", value) != 1) break;
    sink(name, value, context);
    records++;
  }
  fclose(f);
  return records;
}

uint64_t plainReadLoop(int fd) {
  static char buffer[64 * 1024];
  uint64_t sum = 0;
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    sum += static_cast<uint64_t>(got) + static_cast<unsigned char>(buffer[0]);
  return sum;
}
