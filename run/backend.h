// How a run is measured and contained: through a cgroup v2, a cgroup v1, or
// by sampling /proc. One backend is chosen when the batch starts, and the
// watch talks to it alone, never knowing which one answers.
//
// Whatever the backend, the harness is the subreaper of every process a
// run starts, so the run's process tree, read from /proc, holds every one
// of them, also those that moved themselves to another cgroup: the CPU time
// of a look is the larger of the cgroup's figure and the tree's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// One look at the running run.
struct Sample {
  double cpuSeconds = 0;      // user plus system time of the run's processes so far
  size_t processes = 0;       // alive now
  uint64_t memoryBytes = 0;   // what the memory limit holds now (0 where the kernel holds it)
  bool memoryEvent = false;   // the kernel's memory limit struck
};

// Where a run's first process starts: inside a cgroup v2 directory (clone3),
// or where the harness is, joining the cgroups whose cgroup.procs it writes
// "0" into before it executes the tool.
struct Placement {
  int cloneFd = -1;
  int joinFds[2] = {-1, -1};
  // Nothing watches the tree (no cgroup, no readable /proc): each process's
  // RLIMIT_CPU is the CPU limit itself, not a backstop past the harness's.
  bool kernelAlone = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Before each launch (a fresh memory cgroup, say). Returns the error.
  virtual std::string startRun() = 0;
  virtual Placement placement() const = 0;
  // `memory`: the memory limit is to be looked at too.
  virtual Sample sample(bool memory) = 0;
  // At the CPU limit: kills the run's processes that were busy at the last
  // look, as the kernel's limit would kill the process that reached it,
  // so that a wrapper may end on its own; false when none was.
  virtual bool killBusy() = 0;
  // Kills every process of the run, the process group `group` included,
  // and reaps them; returns the largest peak resident set, in KiB, of those
  // it reaped.
  virtual long killAll(pid_t group) = 0;
  // After every process of the run is gone, given the user and system
  // seconds of the waits for its processes: the run's, which also count
  // what no wait saw (the cgroup's figure; processes that the kernel
  // reaped, as seen by the looks).
  virtual void runTimes(double& user, double& sys) = 0;
  // After every process of the run is gone: what the memory limit held at
  // its peak, in KiB, given the largest peak of one process; and whether the
  // kernel's memory limit struck. Removes what startRun made.
  virtual long endRun(long largestProcessKiB, bool& memoryEvent) = 0;
  // Removes the batch's cgroups; safe to call more than once.
  virtual void release() = 0;
  // For verbose mode and meta.json: "cgroup DIR", "cgroup DIR and DIR", or
  // "sampling /proc".
  virtual std::string description() const = 0;
  virtual bool isCgroup() const = 0;
};

// What the batch asks of its backend.
struct BackendWish {
  bool cpu = false;     // the CPU time of the whole tree (a CPU limit is set)
  bool memory = false;  // a memory limit over the whole tree (--applyMem)
  size_t runs = 0;      // how many runs the batch has
  uint64_t memoryLimitBytes = 0;
};

// What the machine offers the harness, found out when the batch starts.
struct CgroupFacts {
  bool v2 = false;              // a cgroup can be made below the harness's own in v2
  bool v2Memory = false;        // ... with the memory controller handed down to it
  bool v2StartInside = false;   // ... and runs can start inside it (clone3)
  bool v1Cpu = false;           // a cgroup can be made in v1 cpuacct
  bool v1Memory = false;        // ... and in v1 memory
  std::string why;              // why the first cgroup tried cannot be had
};

enum class Measure { proc, cgroupV2, cgroupV1 };

// How the runs enter the CPU cgroup.
enum class Entry {
  none,           // no cgroup
  startInside,    // each run's first process starts inside (clone3)
  harnessInside,  // the harness sits inside, its own time taken off
  join,           // each run joins before it executes the tool
};

struct BackendChoice {
  Measure measure = Measure::proc;
  Entry entry = Entry::none;
  // The memory limit is a cgroup's, of v2 or v1 (each run gets a fresh one).
  Measure memoryCgroup = Measure::proc;
  std::string why;            // why /proc is sampled, when it is
  std::string warning;        // what cannot be enforced at all, or is held only by sampling, when so
};

// Runs of a batch up to this count start inside the cgroup; see cgroup.cpp.
constexpr size_t startInsideUpTo = 128;

// The choice, from the wish and the facts: a plain function, tested as a
// table.
BackendChoice chooseBackend(const BackendWish& wish, const CgroupFacts& facts);
