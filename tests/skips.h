// Skipping a test that needs what this machine lacks: it is skipped where
// the thing is missing, except in CI, which provides everything and where a
// skip would hide a fault.
#pragma once

#include "support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#define SKIP_OR_FAIL_IN_CI(why)              \
  do {                                       \
    if (inCI()) FAIL() << why << " (in CI)"; \
    GTEST_SKIP() << why;                     \
  } while (0)

// Root alone can mount a file system or hand a file to another user; CI
// runs as root.
#define REQUIRE_ROOT()                                    \
  do {                                                    \
    if (geteuid() != 0) SKIP_OR_FAIL_IN_CI("needs root"); \
  } while (0)
