// The per-run pipeline without the machine's cgroups: which backend a batch
// takes for what the machine offers, and the watch driven by a fake backend
// over a real child process, so that the looks are the test's own.
#include "run/backend.h"
#include "run/signals.h"
#include "run/watch.h"

#include <gtest/gtest.h>

#include <chrono>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The flags are positional, in the order of the assignments below. The reason is filled in every
// time, so a test can tell whether chooseBackend passes it on or leaves it out.
CgroupFacts facts(bool v2, bool v2Memory, bool v2StartInside, bool v1Cpu, bool v1Memory) {
  CgroupFacts f;
  f.v2 = v2;
  f.v2Memory = v2Memory;
  f.v2StartInside = v2StartInside;
  f.v1Cpu = v1Cpu;
  f.v1Memory = v1Memory;
  f.why = "the reason";
  return f;
}

// The default of 10 runs counts as a short batch, and the 500 of one case below as a long one.
BackendWish wish(bool cpu, bool memory, size_t runs = 10) {
  BackendWish w;
  w.cpu = cpu;
  w.memory = memory;
  w.runs = runs;
  return w;
}

TEST(Backend, TheChoiceForWhatTheMachineOffers) {
  const Measure proc = Measure::proc, v2 = Measure::cgroupV2, v1 = Measure::cgroupV1;
  // The column "memory" is proc where no memory cgroup is used. The last two cases show that a
  // memory wish is met together with the CPU measure or not at all: when either half is missing,
  // both fall back to /proc, although a cgroup for the other half exists.
  const struct {
    const char* what;
    BackendWish wish;
    CgroupFacts facts;
    Measure measure;
    Entry entry;
    Measure memory;
    bool why;  // the reason for /proc is kept
  } cases[] = {
      {"nothing asked (--cpu -1, no --applyMem)", wish(false, false), facts(true, true, true, true, true), proc,
       Entry::none, proc, false},
      {"a short batch starts its runs inside v2", wish(true, false), facts(true, false, true, true, false), v2,
       Entry::startInside, proc, false},
      {"a long batch keeps the harness inside", wish(true, false, 500), facts(true, false, true, true, false), v2,
       Entry::harnessInside, proc, false},
      {"no clone3 into the cgroup", wish(true, false), facts(true, false, false, false, false), v2,
       Entry::harnessInside, proc, false},
      {"v1 alone (this project's machines without v2)", wish(true, false), facts(false, false, false, true, false),
       v1, Entry::harnessInside, proc, false},
      {"no cgroup at all (an ordinary user)", wish(true, false), facts(false, false, false, false, false), proc,
       Entry::none, proc, true},
      {"memory in v2: each run joins a cgroup of its own", wish(true, true), facts(true, true, true, true, true), v2,
       Entry::join, v2, false},
      {"memory without a CPU limit", wish(false, true), facts(true, true, false, false, false), v2, Entry::join, v2,
       false},
      {"v2 without its memory controller, v1 memory (these machines)", wish(true, true),
       facts(true, false, true, true, true), v2, Entry::startInside, v1, false},
      {"v1 for both", wish(true, true), facts(false, false, false, true, true), v1, Entry::harnessInside, v1, false},
      {"no memory cgroup anywhere", wish(true, true), facts(true, false, true, true, false), proc, Entry::none, proc,
       true},
      {"a memory cgroup but none for the CPU time", wish(true, true), facts(false, false, false, false, true), proc,
       Entry::none, proc, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackendChoice choice = chooseBackend(c.wish, c.facts);
    EXPECT_EQ(choice.measure, c.measure);
    EXPECT_EQ(choice.entry, c.entry);
    EXPECT_EQ(choice.memoryCgroup, c.memory);
    // The reason is expected only where a limit was asked for and /proc had to be taken. With
    // nothing asked, /proc is the normal choice and the text stays empty, even though the facts
    // carry one.
    EXPECT_EQ(choice.why, c.why ? "the reason" : "");
  }
}

// A backend whose looks are given by the test. It kills for real: the
// child is a real process.
class FakeBackend : public Backend {
 public:
  std::vector<Sample> looks;  // one per sample, the last one repeated
  long memoryPeakKiB = 0;     // what endRun reports
  bool memoryEvent = false;
  size_t samples = 0, kills = 0, ends = 0;
  pid_t killedGroup = 0;
  double unwaitedUser = 0, unwaitedSys = 0;  // what runTimes adds to the waits'

  std::string startRun() override { return ""; }
  Placement placement() const override { return Placement(); }
  Sample sample(bool) override {
    Sample s = looks.empty() ? Sample() : looks[std::min(samples, looks.size() - 1)];
    samples++;
    return s;
  }
  // At the CPU limit: whether busy processes were found; `busyPid` is the
  // one killed as such (0: none).
  bool busy = false;
  pid_t busyPid = 0;
  size_t busyKills = 0;
  bool killBusy() override {
    busyKills++;
    if (busyPid > 0) kill(busyPid, SIGKILL);
    return busy;
  }
  long killAll(pid_t group) override {
    kills++;
    killedGroup = group;
    if (group > 0) kill(-group, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    return 7;
  }
  void runTimes(double& user, double& sys) override {
    user += unwaitedUser;
    sys += unwaitedSys;
  }
  long endRun(long largestProcessKiB, bool& event) override {
    ends++;
    event = memoryEvent;
    return std::max(largestProcessKiB, memoryPeakKiB);
  }
  void release() override {}
  std::string description() const override { return "fake"; }
  bool isCgroup() const override { return false; }
};

// A child in a group of its own that sleeps, or ends at once.
pid_t child(int sleepSeconds) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (sleepSeconds > 0) sleep(static_cast<unsigned>(sleepSeconds));
    // _exit leaves out the exit handlers and buffered output that the child inherited from the
    // test program. The first test expects this status 3.
    _exit(3);
  }
  // Parent and child both set the group, because either may run first after the fork. Without the
  // parent's call, a kill of the group could come before the group exists.
  setpgid(pid, pid);
  return pid;
}

// Drives a watch from start to end: watchStep is repeated for as long as it returns true, and only
// then does endWatch give the result.
RunResult watch(pid_t pid, const RunLimits& limits, FakeBackend& backend, size_t* steps = nullptr) {
  Watch w(pid, 0, limits, backend);
  size_t n = 0;
  while (watchStep(w)) n++;
  if (steps) *steps = n;
  return endWatch(w);
}

Sample busy(double cpu, size_t processes) {
  Sample s;
  s.cpuSeconds = cpu;
  s.processes = processes;
  return s;
}

class Watching : public testing::Test {
 protected:
  // This runs before a test forks its child. One test sends SIGTERM to its own process, which by
  // default would end the test program.
  void SetUp() override { prepareSignals(); }
};

TEST_F(Watching, AFirstProcessThatEndsIsReapedAndMeasured) {
  FakeBackend backend;
  // As used here, the arguments of makeLimits are the CPU limit in seconds, whether there is a
  // wall-clock limit and its seconds, and whether the memory limit is applied and its size in MB.
  RunResult result = watch(child(0), makeLimits(10, false, 0, false, 0), backend);
  EXPECT_TRUE(result.waited);
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 3);
  EXPECT_EQ(result.killed, Kill::none);
  EXPECT_EQ(result.limitClock, -1) << "read only for a kill by the limit's signals";
  EXPECT_EQ(backend.kills, 1u) << "what the run left is killed before it is measured";
  EXPECT_EQ(backend.ends, 1u);
  // At least the 7 that the fake killAll returned must have gone into the result.
  EXPECT_GE(result.rssKiB, 7);
}

// Cpu and Sys are the waits' figures together with what the backend saw
// that no wait did (processes that the kernel reaped).
TEST_F(Watching, TheRunsTimesCountWhatNoWaitSaw) {
  FakeBackend backend;
  RunResult waited = watch(child(0), makeLimits(10, false, 0, false, 0), backend);
  backend.unwaitedUser = 1.5;
  backend.unwaitedSys = 0.25;
  RunResult unwaited = watch(child(0), makeLimits(10, false, 0, false, 0), backend);
  EXPECT_NEAR(unwaited.cpu, waited.cpu + 1.5, 0.05);
  EXPECT_NEAR(unwaited.sys, waited.sys + 0.25, 0.05);
  EXPECT_STREQ(stoppingLimit(unwaited, makeLimits(1, false, 0, false, 0)), "cpu") << "the limit's time was used";
}

TEST_F(Watching, TheBackendsLooksDecideTheKill) {
  // The real child only sleeps, so the CPU time comes from the looks alone: 0.2 and 0.5 are below
  // the limit of 1 second, 1.2 is above it. In the memory case the CPU time stays far below 10
  // seconds, which leaves the event as the only cause. The wall-clock case has no looks and really
  // waits for its second to pass.
  const struct {
    const char* what;
    RunLimits limits;
    std::vector<Sample> looks;
    Kill killed;
  } cases[] = {
      {"two busy processes at the CPU limit", makeLimits(1, false, 0, false, 0),
       {busy(0.2, 2), busy(0.5, 2), busy(1.2, 2)}, Kill::cpu},
      {"the kernel's memory event", makeLimits(10, false, 0, true, 100),
       {busy(0.1, 1), [] {
          Sample s = busy(0.2, 1);
          s.memoryEvent = true;
          return s;
        }()},
       Kill::mem},
      {"the wall-clock limit", makeLimits(UINT64_MAX, true, 1, false, 0), {}, Kill::wall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBackend backend;
    backend.looks = c.looks;
    // Thirty seconds are far longer than any case needs, so the child ends by the kill and not by
    // itself.
    pid_t pid = child(30);
    RunResult result = watch(pid, c.limits, backend);
    EXPECT_EQ(result.killed, c.killed);
    EXPECT_TRUE(result.waited);
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGKILL);
    EXPECT_EQ(backend.killedGroup, pid) << "the run's process group goes with it";
    // Signal 0 only asks whether the process exists. A child that was killed but not reaped would
    // still be found, so -1 proves the reaping too.
    EXPECT_EQ(kill(pid, 0), -1) << "the first process is reaped";
  }
}

// At the CPU limit the busiest processes go first; the rest of the tree
// (the first process here, a wrapper that would report its solver's end)
// gets half a second to end on its own before it is killed, and either way
// the CPU limit stopped the run.
TEST_F(Watching, AtTheCpuLimitTheBusiestGoFirstAndTheRestAfterAGrace) {
  const RunLimits cpu1 = makeLimits(1, false, 0, false, 0);
  // The watch's own wall-clock time, from the first look on (at 0.1 s).
  auto timed = [&](pid_t pid, FakeBackend& backend, double& seconds) {
    auto start = std::chrono::steady_clock::now();
    RunResult result = watch(pid, cpu1, backend);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.1;
    return result;
  };
  double seconds = 0;
  {
    SCOPED_TRACE("the first process was the busy one");
    FakeBackend backend;
    backend.looks = {busy(1.01, 1)};
    backend.busy = true;
    pid_t pid = child(30);
    backend.busyPid = pid;
    RunResult result = timed(pid, backend, seconds);
    EXPECT_EQ(result.killed, Kill::cpu);
    EXPECT_EQ(backend.busyKills, 1u);
    EXPECT_LT(seconds, 0.4) << "it ended when killed, before the grace was over";
  }
  {
    SCOPED_TRACE("a first process that stays");
    FakeBackend backend;
    backend.looks = {busy(1.01, 2)};
    backend.busy = true;
    RunResult result = timed(child(30), backend, seconds);
    EXPECT_EQ(result.killed, Kill::cpu);
    EXPECT_GT(backend.busyKills, 1u) << "one the rest started again goes too";
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 1.5);
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGKILL);
  }
  {
    SCOPED_TRACE("the rest uses 0.15 s of CPU");
    FakeBackend backend;
    Sample over = busy(1.01, 2), beyond = busy(1.16, 2);
    backend.looks = {over, over, beyond};
    backend.busy = true;
    RunResult result = timed(child(30), backend, seconds);
    EXPECT_EQ(result.killed, Kill::cpu);
    EXPECT_LT(seconds, 0.45);
  }
}

TEST_F(Watching, TheMemoryTheBackendMeasuresIsMemOnlyUnderApplyMem) {
  for (bool applied : {true, false}) {
    FakeBackend backend;
    // 150 * 1024 = 153600 KiB is above the 100 MB limit. The child ends by itself, so "mem" comes
    // from the measured peak and not from a kill. Without the limit applied, the same peak is
    // ignored and memKiB equals rssKiB.
    backend.memoryPeakKiB = 150 * 1024;
    RunResult result = watch(child(0), makeLimits(10, false, 0, applied, 100), backend);
    EXPECT_EQ(result.memKiB, applied ? 150 * 1024 : result.rssKiB);
    EXPECT_STREQ(stoppingLimit(result, makeLimits(10, false, 0, applied, 100)), applied ? "mem" : "");
  }
}

TEST_F(Watching, ASignalToTheHarnessIsPartOfTheResult) {
  FakeBackend backend;
  pid_t pid = child(30);
  Watch w(pid, 0, makeLimits(10, false, 0, false, 0), backend);
  size_t steps = 0;
  // The signal is sent once, after the second step, when the watch is already under way. The child
  // would sleep for 30 seconds, so the loop ends early only because of the signal.
  while (watchStep(w))
    if (++steps == 2) kill(getpid(), SIGTERM);
  RunResult result = endWatch(w);
  EXPECT_EQ(result.interrupt, SIGTERM);
  // Kill names a limit that stopped the run. An interrupt is reported in its own field, although
  // the processes are killed here as well.
  EXPECT_EQ(result.killed, Kill::none);
  EXPECT_EQ(kill(pid, 0), -1) << "the run's tree is killed, the harness goes on to end the batch";
}

}  // namespace
