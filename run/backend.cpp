#include "run/backend.h"

BackendChoice chooseBackend(const BackendWish& wish, const CgroupFacts& facts) {
  BackendChoice choice;
  if (!wish.cpu && !wish.memory) return choice;  // nothing to measure over the tree: /proc, unasked
  // How the runs enter a CPU cgroup of the one hierarchy or the other.
  auto cpuEntry = [&](Measure measure) {
    choice.measure = measure;
    choice.entry = measure == Measure::cgroupV2 && facts.v2StartInside && wish.runs <= startInsideUpTo
                       ? Entry::startInside
                       : Entry::harnessInside;
  };
  if (wish.memory) {
    if (facts.v2 && facts.v2Memory) {
      // Each run joins a cgroup of its own, which counts its CPU time too.
      choice.measure = Measure::cgroupV2;
      choice.entry = Entry::join;
      choice.memoryCgroup = Measure::cgroupV2;
      return choice;
    }
    if ((facts.v2 || facts.v1Cpu) && facts.v1Memory) {
      cpuEntry(facts.v2 ? Measure::cgroupV2 : Measure::cgroupV1);
      choice.memoryCgroup = Measure::cgroupV1;
      return choice;
    }
  } else if (facts.v2 || facts.v1Cpu) {
    cpuEntry(facts.v2 ? Measure::cgroupV2 : Measure::cgroupV1);
    return choice;
  }
  choice.why = facts.why;
  return choice;
}
