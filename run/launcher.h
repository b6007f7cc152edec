// What the harness and the launcher (vemlox-launcher, run/launcher.cpp)
// say to each other over their socket pair (SOCK_SEQPACKET, one message a
// request or a report).
//
// The launcher is a small static program that the harness starts once per
// batch, as its child. It starts each run's first process with startChild
// from itself, as its sibling (run/child.h): so what the kernel carries
// into the tool's peak resident set at exec is the launcher's small peak,
// never the harness's, whatever the batch's size; and the tool is the
// harness's own child, which the harness waits for and measures as any.
//
// A request: LaunchRequest, then the argument vector's words, the stdout
// capture's name and, with `hasStderr`, the stderr capture's name, each
// ended by a null byte; with it the descriptors (SCM_RIGHTS): the result
// directory (`dirGiven`; else the one given last), the cgroup to start
// inside (`clone` given; else the one given last, or none), the
// cgroup.procs to join (`joins`), the descriptors to pass whose bit is set
// in `passMask`. The launcher answers each with a LaunchReport as soon as
// the child is started, and one with its own pid when it has started
// itself. The child leaves its failure, if any, in the Launch at the start
// of the page that the two share (a memfd); the harness reads it there
// once it has reaped the child.
#pragma once

#include <cstdint>

// The name of the launcher's program, beside vemlox or in the installed
// library directory (run/launch.cpp).
#define VEMLOX_LAUNCHER_NAME "vemlox-launcher"

// The largest request, in bytes: a tool's command of any sensible length,
// below what a socket pair takes in one message.
constexpr unsigned launchRequestMax = 128 * 1024;

struct LaunchRequest {
  uint64_t cpuLimit;
  uint32_t words;      // of the argument vector
  uint32_t passCount;  // descriptors 3, 4, ... of the tool
  uint32_t passMask;   // which of those are given (bit k: descriptor 3 + k)
  uint32_t joins;      // how many cgroup.procs to join
  uint8_t hasStderr;
  uint8_t dirGiven;
  uint8_t clone;  // cloneNone, cloneAsBefore, cloneGiven
  uint8_t defaultPipe;
  uint8_t ignoreAlarm;
};
enum : uint8_t { cloneNone, cloneAsBefore, cloneGiven };

// At most this many descriptors to pass, in passMask.
constexpr unsigned launchPassMax = 16;

// The size of the shared page.
constexpr unsigned launchSharedBytes = 4096;

struct LaunchReport {
  // The pid, or -1 with `error` (errno of the start).
  int32_t pid;
  int32_t error;
  // The launcher's own CPU time so far, in microseconds.
  int64_t selfUserMicros, selfSystemMicros;
};
