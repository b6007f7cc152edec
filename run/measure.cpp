#include "run/measure.h"

#include "resultdir/work.h"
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
    peakBytes_ = checkedResident_ = proportional_ = 0;
    checkedProcesses_ = 0;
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
      // The resident sets of a forked tree count the pages it shares (copy
      // on write, libraries) once per process: where their sum could raise
      // the peak or reach the limit, the proportional set sizes, which
      // count a shared page once, replace it; one process alone is held by
      // its own peak anyway. The sum is read again only when the resident
      // sets grew since.
      uint64_t sum = tree.residentBytes;
      if (tree.processes > 1 && sum > std::max(peakBytes_, tree.largestPeakBytes)) {
        if (sum > checkedResident_ || tree.processes != checkedProcesses_) {
          checkedResident_ = sum;
          checkedProcesses_ = tree.processes;
          // Read one process after another, the sum can count a page
          // twice while the tree forks (a process read before its child
          // shared the page, the child after): a sum that would raise the
          // peak is read again, and the smaller reading holds.
          proportional_ = proportionalBytes();
          if (proportional_ > peakBytes_) proportional_ = std::min(proportional_, proportionalBytes());
        }
        sum = std::min(sum, proportional_);
      }
      sample.memoryBytes = std::max(sum, tree.largestPeakBytes);
      peakBytes_ = std::max(peakBytes_, sample.memoryBytes);
    }
    return sample;
  }
  bool killBusy() override { return killBusiest(); }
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
  bool unwatched_;          // /proc cannot be read
  uint64_t peakBytes_ = 0;  // the largest sum seen during this run
  TreeSample last_;         // the last look
  // The resident sets' sum and process count when the proportional sum was
  // last read, and that sum.
  uint64_t checkedResident_ = 0, proportional_ = 0;
  size_t checkedProcesses_ = 0;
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
    // Sampled, the memory limit misses what falls between two looks, and
    // the tree's CPU time what a process the kernel reaped used after its
    // last; a CPU limit alone is as good as a cgroup's for every process
    // that is waited for, and gets no warning.
    else if (wish.memory)
      choice.warning = samplingWarning;
  }
  return std::make_unique<ProcBackend>(!unreadable.empty());
}
