// The record scan in its plainest form, a loop of fscanf("%200s"): the
// definition that the harness's fast scanner must equal on every input.
#pragma once

#include "results/records.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Records = std::vector<std::pair<std::string, std::string>>;

inline Records referenceRecords(FILE* f) {
  Records records;
  char token[256], name[256], value[256];
  while (fscanf(f, "%200s", token) == 1) {
    if (strcmp(token, "VEMLOX_STAT") != 0) continue;
    if (fscanf(f, "%200s", name) != 1) break;
    if (fscanf(f, "%200s", value) != 1) break;
    records.emplace_back(name, value);
  }
  return records;
}

// The records as the harness's scanner reports them, read from `fd`.
inline Records fastRecords(int fd) {
  Records records;
  scanRecords(
      fd,
      [](const char* name, const char* value, void* context) {
        static_cast<Records*>(context)->emplace_back(name, value);
      },
      &records);
  return records;
}
