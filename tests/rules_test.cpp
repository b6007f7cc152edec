// The rules that read a run's result: which limit stopped it, and whether it
// goes to the timeouts or the memouts list.
#include "run/rules.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Raw status words as wait() gives them.
int exited(int code) { return code << 8; }
int killedBy(int signal) { return signal; }
int dumpedCore(int signal) { return signal | 0x80; }

RunResult result(int status, double cpu, double sys = 0, Kill killed = Kill::none, bool memoryEvent = false) {
  RunResult run;
  run.waited = true;
  run.status = status;
  run.cpu = cpu;
  run.sys = sys;
  run.killed = killed;
  run.memoryEvent = memoryEvent;
  return run;
}

constexpr uint64_t noLimit = UINT64_MAX;  // --cpu -1

// A CPU limit as --cpu gives it, and no other.
RunLimits cpuOnly(uint64_t seconds) { return makeLimits(seconds, false, 0, false, 0); }

TEST(Rules, TheLimitThatStoppedTheRun) {
  const struct {
    const char* what;
    RunResult run;
    uint64_t cpuLimit;
    const char* limit;
  } cases[] = {
      // The run's CPU time reached the limit, whatever it ended with.
      {"user time at the limit", result(exited(0), 10), 10, "cpu"},
      {"user plus system time at the limit", result(exited(0), 6, 4), 10, "cpu"},
      {"over the limit, ended by a crash", result(killedBy(SIGSEGV), 10.5), 10, "cpu"},
      {"just below the limit, exit 0", result(exited(0), 9.99), 10, ""},
      // Killed by the limit's signals or reported so by a wrapper, below the
      // limit, with no clock of the kernel's limit that reached it: the
      // harness holds the limit itself and did not kill, so whoever killed
      // it, it was not the limit.
      {"SIGKILL at 90%", result(killedBy(SIGKILL), 9), 10, ""},
      {"SIGKILL at 99% of system time", result(killedBy(SIGKILL), 4, 5.9), 10, ""},
      {"SIGXCPU at 95%", result(killedBy(SIGXCPU), 9.5), 10, ""},
      {"SIGXCPU with a core dump", result(dumpedCore(SIGXCPU), 9.5), 10, ""},
      {"exit 137 at 95% (a wrapper whose child killed itself)", result(exited(137), 0.95), 1, ""},
      {"exit 152 at 95%", result(exited(152), 9.5), 10, ""},
      {"exit 137 at the limit", result(exited(137), 1), 1, "cpu"},
      // Other endings near the limit are not the limit's doing.
      {"SIGTERM at 99%", result(killedBy(SIGTERM), 9.9), 10, ""},
      {"SIGSEGV at 99%", result(killedBy(SIGSEGV), 9.9), 10, ""},
      {"exit 1 at 99%", result(exited(1), 9.9), 10, ""},
      {"exit 143 at 99%", result(exited(143), 9.9), 10, ""},
      {"exit 9 at 99% (the signal's number as an exit code)", result(exited(9), 9.9), 10, ""},
      // The harness's own kills name their limit, however little CPU the run used.
      {"killed at the CPU limit of the tree", result(killedBy(SIGKILL), 0.1, 0, Kill::cpu), 10, "cpu"},
      {"killed at the wall-clock limit", result(killedBy(SIGKILL), 0, 0, Kill::wall), 10, "wall"},
      {"killed at the memory limit", result(killedBy(SIGKILL), 0, 0, Kill::mem), 10, "mem"},
      {"killed at the wall-clock limit after 95% of the CPU limit", result(killedBy(SIGKILL), 9.5, 0, Kill::wall), 10,
       "wall"},
      {"killed at the memory limit over the CPU limit", result(killedBy(SIGKILL), 11, 0, Kill::mem), 10, "mem"},
      // A memory event comes before the CPU rules: the kernel's memory kill
      // is a SIGKILL too.
      {"memory event, SIGKILL at 95%", result(killedBy(SIGKILL), 9.5, 0, Kill::none, true), 10, "mem"},
      {"memory event over the CPU limit", result(exited(137), 12, 0, Kill::none, true), 10, "mem"},
      {"memory event, the tool went on to exit 0", result(exited(0), 0.2, 0, Kill::none, true), 10, "mem"},
      {"memory event, killed at the wall-clock limit", result(killedBy(SIGKILL), 1, 0, Kill::wall, true), 10, "wall"},
      // --cpu 0: every run has used its limit.
      {"limit 0, exit 0", result(exited(0), 0), 0, "cpu"},
      {"limit 0, a crash", result(killedBy(SIGSEGV), 0), 0, "cpu"},
      {"limit 0, wall-clock kill", result(killedBy(SIGKILL), 0, 0, Kill::wall), 0, "wall"},
      // --cpu -1: no CPU limit; only the harness's kills and memory events count.
      {"no limit, SIGKILL after a long run", result(killedBy(SIGKILL), 1e6, 1e6), noLimit, ""},
      {"no limit, exit 137 after a long run", result(exited(137), 1e9), noLimit, ""},
      {"no limit, exit 0", result(exited(0), 0), noLimit, ""},
      {"no limit, wall-clock kill", result(killedBy(SIGKILL), 1, 0, Kill::wall), noLimit, "wall"},
      {"no limit, memory kill", result(killedBy(SIGKILL), 1, 0, Kill::mem), noLimit, "mem"},
      {"no limit, memory event", result(killedBy(SIGKILL), 1, 0, Kill::none, true), noLimit, "mem"},
      {"limit read as negative (--cpu -2)", result(killedBy(SIGKILL), 1e6), UINT64_MAX - 1, ""},
      {"largest positive limit, killed early", result(killedBy(SIGKILL), 5), INT64_MAX, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(stoppingLimit(c.run, cpuOnly(c.cpuLimit))), c.limit) << c.what;
  }
}

TEST(Rules, TimeoutsAreTheCpuAndWallLimitsAndMemoutsTheMemoryLimit) {
  // Each limit puts the run on one list at most.
  const struct {
    const char* what;
    RunResult run;
    uint64_t cpuLimit;
    bool timeout;
    bool memout;
  } cases[] = {
      {"within every limit", result(exited(0), 1), 10, false, false},
      {"a crash", result(killedBy(SIGSEGV), 9.9), 10, false, false},
      {"the CPU limit's time used", result(killedBy(SIGKILL), 10), 10, true, false},
      {"a shell's report of a SIGKILL at 95%", result(exited(137), 9.5), 10, false, false},
      {"the tree's CPU limit", result(killedBy(SIGKILL), 0, 0, Kill::cpu), 10, true, false},
      {"the wall-clock limit", result(killedBy(SIGKILL), 0, 0, Kill::wall), 10, true, false},
      {"the wall-clock limit, no CPU limit", result(killedBy(SIGKILL), 0, 0, Kill::wall), noLimit, true, false},
      {"the harness's memory limit", result(killedBy(SIGKILL), 9.5, 0, Kill::mem), 10, false, true},
      {"a memory event at 95% of the CPU limit", result(killedBy(SIGKILL), 9.5, 0, Kill::none, true), 10, false, true},
      {"a memory event over the CPU limit", result(killedBy(SIGKILL), 20, 0, Kill::none, true), 10, false, true},
      {"limit 0", result(exited(0), 0), 0, true, false},
      {"limit 0, memory event", result(killedBy(SIGKILL), 0, 0, Kill::none, true), 0, false, true},
      {"no CPU limit, long run killed", result(killedBy(SIGKILL), 1e6), noLimit, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTimeout(c.run, cpuOnly(c.cpuLimit)), c.timeout) << c.what;
    EXPECT_EQ(isMemout(c.run, cpuOnly(c.cpuLimit)), c.memout) << c.what;
  }
}

// Whatever fraction of the limit a run used, a kill by the limit's signals
// (or a wrapper's report of one) below it is no timeout by itself; the
// limit's time used is, however the run ended.
TEST(Rules, NoFractionOfTheLimitMakesAKillATimeout) {
  for (uint64_t limit : {1ull, 2ull, 10ull, 60ull, 3600ull}) {
    double below = 0.999 * static_cast<double>(limit), at = static_cast<double>(limit);
    for (int status : {killedBy(SIGKILL), killedBy(SIGXCPU), exited(137), exited(152), exited(0)}) {
      EXPECT_STREQ(stoppingLimit(result(status, below), cpuOnly(limit)), "") << "status " << status << ", limit " << limit;
      EXPECT_STREQ(stoppingLimit(result(status, at), cpuOnly(limit)), "cpu")
          << "status " << status << ", limit " << limit;
      // The time may be all system time.
      EXPECT_STREQ(stoppingLimit(result(status, 0, at), cpuOnly(limit)), "cpu") << "status " << status << ", limit " << limit;
    }
  }
}

// The kernel's RLIMIT_CPU is a backstop past the limit the harness holds:
// half the limit further, at least a second; no limit stays none.
TEST(Rules, TheKernelsLimitIsABackstopPastTheHarnesss) {
  const struct {
    uint64_t limit, kernel;
  } cases[] = {{0, 1},
               {1, 2},
               {2, 3},
               {3, 5},
               {10, 15},
               {60, 90},
               {3600, 5400},
               {UINT64_MAX, UINT64_MAX},
               {UINT64_MAX - 1, UINT64_MAX - 1},
               {INT64_MAX, INT64_MAX}};
  for (const auto& c : cases) EXPECT_EQ(kernelCpuLimit(c.limit), c.kernel) << c.limit;
}

// The CPU time that the first process's own limit counted decides a kill
// by the limit's signals wherever it could be read: on a shared core the
// precise time of a run the limit stopped can be far below the limit.
TEST(Rules, TheLimitsOwnClockDecidesAKillByItsSignal) {
  // The first process under --cpu 1, its kernel limit the backstop of 2 s.
  auto clocked = [](int status, double cpu, double limitClock, double kernelLimit = 2) {
    RunResult run = result(status, cpu);
    run.limitClock = limitClock;
    run.kernelLimit = kernelLimit;
    return run;
  };
  const struct {
    const char* what;
    RunResult run;
    const char* limit;
  } cases[] = {
      {"SIGKILL, the clock at the backstop, 0.69 s precise", clocked(killedBy(SIGKILL), 0.69, 2.003), "cpu"},
      {"SIGKILL, the clock a tick short of it", clocked(killedBy(SIGKILL), 0.7, 1.991), "cpu"},
      {"SIGXCPU, the clock at it", clocked(killedBy(SIGXCPU), 0.5, 2.0), "cpu"},
      {"SIGKILL, the clock at the limit but not at the kernel's", clocked(killedBy(SIGKILL), 0.8, 1.1), ""},
      {"where the kernel's limit is the limit itself", clocked(killedBy(SIGKILL), 0.7, 1.003, 1), "cpu"},
      {"SIGKILL by someone else at 95% precise: the clock says 0.95", clocked(killedBy(SIGKILL), 0.95, 0.95), ""},
      {"SIGKILL early, the clock early", clocked(killedBy(SIGKILL), 0.2, 0.2), ""},
      {"a wrapper's 137: no clock of the solver", clocked(exited(137), 0.92, 0.004), ""},
      {"SIGKILL, no clock", clocked(killedBy(SIGKILL), 0.9, -1), ""},
      {"SIGKILL, the clock but no kernel limit known", clocked(killedBy(SIGKILL), 0.9, 2.1, -1), ""},
      {"precise time at the limit, whatever the clock", clocked(killedBy(SIGKILL), 1.0, 0.5), "cpu"},
  };
  for (const auto& c : cases) EXPECT_STREQ(stoppingLimit(c.run, cpuOnly(1)), c.limit) << c.what;
}

// Under --applyMem, Mem is the measure the memory limit holds: a run whose
// Mem exceeds it is a memout, also where its peak fell between two looks.
TEST(Rules, AMemOverTheAppliedLimitIsAMemout) {
  auto mem = [](long kib) {
    RunResult run = result(exited(0), 0.1);
    run.memKiB = kib;
    return run;
  };
  RunLimits applied = makeLimits(10, false, 0, true, 100), unapplied = makeLimits(10, false, 0, false, 100);
  EXPECT_STREQ(stoppingLimit(mem(100 * 1024 + 1), applied), "mem");
  EXPECT_STREQ(stoppingLimit(mem(100 * 1024), applied), "");
  EXPECT_STREQ(stoppingLimit(mem(1 << 30), unapplied), "");
  EXPECT_TRUE(isMemout(mem(200 * 1024), applied));
  EXPECT_STREQ(stoppingLimit(mem(1), makeLimits(10, false, 0, true, 0)), "mem");  // --mem 0
}

// The kill rule over a run's looks, as a table of sequences: the index of
// the look at which it kills (-1: never), and for which limit.
TEST(Rules, TheKillRuleOverASequenceOfLooks) {
  auto look = [](double at, double cpu, size_t processes, double memory = -1, bool event = false) {
    Look l;
    l.at = at;
    l.cpuSeconds = cpu;
    l.processes = processes;
    l.memoryBytes = memory;
    l.memoryEvent = event;
    return l;
  };
  const double MB = 1024 * 1024;
  const RunLimits cpu2 = makeLimits(2, false, 0, false, 0);
  const struct {
    const char* what;
    RunLimits limits;
    std::vector<Look> looks;
    int killAt;
    Kill kill;
  } cases[] = {
      {"one busy process below the limit",
       cpu2,
       {look(0.1, 0.1, 1), look(1.0, 1.0, 1), look(1.9, 1.9, 1)},
       -1,
       Kill::none},
      {"one process at the limit: the harness kills it, not its backstop",
       cpu2,
       {look(1.0, 1.0, 1), look(1.99, 1.99, 1), look(2.0, 2.0, 1)},
       2,
       Kill::cpu},
      {"a wrapper and its busy solver at the limit", cpu2, {look(1.0, 1.0, 2), look(2.001, 2.001, 2)}, 1, Kill::cpu},
      {"0.15 s over the limit at once", cpu2, {look(1.0, 1.0, 1), look(1.1, 2.15, 1)}, 1, Kill::cpu},
      {"two busy processes reach the limit together", cpu2, {look(0.5, 1.0, 2), look(1.0, 2.0, 2)}, 1, Kill::cpu},
      {"two processes just short of the limit", cpu2, {look(1.5, 1.99, 2), look(1.6, 1.999, 2)}, -1, Kill::none},
      {"no CPU limit",
       makeLimits(UINT64_MAX, false, 0, false, 0),
       {look(1.0, 50, 8), look(2.0, 100, 8)},
       -1,
       Kill::none},
      {"--cpu 0: at the first look", makeLimits(0, false, 0, false, 0), {look(0.1, 0.01, 1)}, 0, Kill::cpu},
      {"the wall-clock limit, nothing sampled",
       makeLimits(UINT64_MAX, true, 3, false, 0),
       {look(1.0, -1, 0), look(2.9, -1, 0), look(3.0, -1, 0)},
       2,
       Kill::wall},
      {"the wall-clock limit comes before the CPU limit",
       makeLimits(2, true, 3, false, 0),
       {look(3.0, 5, 4)},
       0,
       Kill::wall},
      {"a sum of resident sets over the memory limit",
       makeLimits(10, false, 0, true, 100),
       {look(0.1, 0.1, 2, 90 * MB), look(0.2, 0.2, 2, 101 * MB)},
       1,
       Kill::mem},
      {"the kernel's memory event", makeLimits(10, false, 0, true, 100), {look(0.1, 0.1, 1, 0, true)}, 0, Kill::mem},
      {"memory not applied", makeLimits(10, false, 0, false, 100), {look(0.1, 0.1, 1, 900 * MB, true)}, -1, Kill::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KillState state;
    int killedAt = -1;
    Kill kill = Kill::none;
    for (size_t i = 0; i < c.looks.size() && killedAt < 0; i++) {
      kill = killNow(c.limits, c.looks[i], state);
      if (kill != Kill::none) killedAt = static_cast<int>(i);
    }
    EXPECT_EQ(killedAt, c.killAt);
    EXPECT_EQ(kill, c.kill);
  }
}

TEST(Rules, TheNextLookComesSoonerNearTheLimit) {
  const RunLimits cpu2 = makeLimits(2, false, 0, false, 0);
  KillState state;
  Look early;
  early.at = 0.5;
  early.cpuSeconds = 1.0;  // two CPUs' worth
  early.processes = 2;
  EXPECT_EQ(killNow(cpu2, early, state), Kill::none);
  EXPECT_DOUBLE_EQ(nextLookSeconds(cpu2, early, state), 0.1);
  Look near = early;
  near.at = 0.9;
  near.cpuSeconds = 1.9;
  EXPECT_EQ(killNow(cpu2, near, state), Kill::none);
  EXPECT_NEAR(nextLookSeconds(cpu2, near, state), 0.1 / state.rate + 0.001, 1e-9);
  EXPECT_LT(nextLookSeconds(cpu2, near, state), 0.1);
  near.cpuSeconds = 1.9999;
  EXPECT_DOUBLE_EQ(nextLookSeconds(cpu2, near, state), 0.005);
  EXPECT_DOUBLE_EQ(nextLookSeconds(makeLimits(UINT64_MAX, false, 0, false, 0), near, state), 0.1);
}

}  // namespace
