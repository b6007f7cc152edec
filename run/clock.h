// The harness's one clock for runs and the progress line.
#pragma once

#include <ctime>

// Seconds on the monotonic clock.
inline double monotonicSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
