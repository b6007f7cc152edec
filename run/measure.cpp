#include "run/measure.h"

#include "run/cgroup.h"
#include "run/rules.h"
#include "run/tree.h"

#include <algorithm>

namespace {

// The /proc path: the tree is sampled, and the memory limit is held over
// the sum of its resident sets, never less than the largest peak of one of
// its processes.
class ProcBackend : public Backend {
 public:
  explicit ProcBackend(bool unwatched) : unwatched_(unwatched) {}
  std::string startRun() override {
    peakBytes_ = 0;
    startTreeRun();
    last_ = TreeSample();
    return "";
  }
  Placement placement() const override {
    Placement place;
    place.kernelAlone = unwatched_;
    return place;
  }
  Sample sample(bool memory) override {
    TreeSample tree = sampleTree(memory);
    last_ = tree;
    Sample sample;
    sample.cpuSeconds = tree.cpuSeconds;
    sample.processes = tree.processes;
    if (memory) {
      sample.memoryBytes = std::max(tree.residentBytes, tree.largestPeakBytes);
      peakBytes_ = std::max(peakBytes_, sample.memoryBytes);
    }
    return sample;
  }
  long killAll(pid_t group) override { return killAndReapTree(group); }
  void runTimes(double& user, double& sys) override {
    user += last_.lostUser;
    sys += last_.lostSystem;
    takeLarger(user, sys, last_.userSeconds, last_.systemSeconds);
  }
  long endRun(long largestProcessKiB, bool& memoryEvent) override {
    memoryEvent = false;
    return std::max(largestProcessKiB, static_cast<long>(peakBytes_ / 1024));
  }
  void release() override {}
  std::string description() const override { return "sampling /proc"; }
  bool isCgroup() const override { return false; }

 private:
  bool unwatched_;           // /proc cannot be read
  uint64_t peakBytes_ = 0;  // the largest sum seen during this run
  TreeSample last_;         // the last look
};

}  // namespace

std::unique_ptr<Backend> makeBackend(const BackendWish& wish, BackendChoice& choice) {
  choice = chooseBackend(wish, findCgroupFacts(wish));
  if (choice.measure != Measure::proc) {
    std::string error;
    if (auto backend = makeCgroupBackend(wish, choice, error)) return backend;
    choice = BackendChoice();
    choice.why = error;
  }
  std::string unreadable;
  if (wish.cpu || wish.memory) {
    unreadable = procUnreadable();
    if (!unreadable.empty())
      choice.warning = unreadable + ": " +
                       (wish.memory ? "the memory limit is not applied, and the CPU limit holds for each process alone"
                                    : "the CPU limit holds for each process alone, not for the run's tree");
  }
  return std::make_unique<ProcBackend>(!unreadable.empty());
}
