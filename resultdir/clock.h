// The one clock of every vemlox command: the harness times its runs and
// draws its progress line on it, vemlox-shard times its workers and dates
// its claims, vemlox-check times its second solver.
#pragma once

#include <ctime>

// Seconds on `clock` (CLOCK_MONOTONIC for spans, CLOCK_REALTIME for dates,
// or the CPU clock of a process); -1 when it cannot be read.
inline double clockSeconds(clockid_t clock) {
  struct timespec now;
  if (clock_gettime(clock, &now) != 0) return -1;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Seconds on the monotonic clock.
inline double monotonicSeconds() { return clockSeconds(CLOCK_MONOTONIC); }
