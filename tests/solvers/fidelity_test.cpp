// fidelity_test VEMLOX BURN MODE NO-EXEC-WRAPPER
//
// The harness's Cpu must be the tool's own user time. burn spends a given
// user time and prints what getrusage(RUSAGE_SELF) says (selfUser); the
// harness runs it, for a few durations, in one of three ways (MODE):
//   direct   burn is the tool
//   shell    a shell that does not exec stands between (burn is a grandchild,
//            counted only because the shell waits for it)
//   gnutime  GNU time is the tool, and reports burn's user time itself
//            (gnuUser) on the same run
// Checks: Cpu is never below selfUser and exceeds it by at most 10 ms; with
// GNU time, Cpu and gnuUser differ by at most 10 ms plus one clock tick.
// These compare two measures of one run, not a duration with a bound, so a
// loaded machine does not make them fail.
#include "run_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

const char* const kDurations[] = {"0.05", "0.1", "0.3", "1"};

// Cpu carries 3 decimals, so it may read up to half a millisecond below the
// microsecond figure burn printed although it counts more time.
const double kRounding = 0.0005;
const double kOverhead = 0.010;

const char* const kGnuTime = "/usr/bin/time";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fidelity_test VEMLOX BURN direct|shell|gnutime NO-EXEC-WRAPPER\n");
    return kFail;
  }
  std::string vemlox = argv[1], burn = argv[2], mode = argv[3], wrapper = argv[4];
  std::vector<std::string> tool;
  std::string parent = "vemlox";  // burn's parent process, by command name
  if (mode == "direct") {
    tool = {burn};
  } else if (mode == "shell") {
    tool = {wrapper, burn};
    parent = "no-exec-wrapper";
  } else if (mode == "gnutime") {
    if (access(kGnuTime, X_OK) != 0) {
      if (inCI()) {
        std::fprintf(stderr, "FAIL: %s is missing (CI must install Debian's time)\n", kGnuTime);
        return kFail;
      }
      std::printf("SKIPPED: %s not found; install Debian's time to run this test\n", kGnuTime);
      return kSkip;
    }
    tool = {kGnuTime, "-f", "VEMLOX_STAT gnuUser %U", burn};
    parent = "time";
  } else {
    std::fprintf(stderr, "fidelity_test: unknown mode '%s'\n", mode.c_str());
    return kFail;
  }

  TempDir scratch;
  std::string out = scratch / "out";
  std::vector<std::string> args = {
      vemlox, "--cpu", "10", "--out", out, "--format", "File:Status:Cpu:Sys:selfUser:selfSys:parent:gnuUser"};
  for (const char* seconds : kDurations) {
    std::string input = scratch / (std::string("burn-") + seconds);
    std::ofstream(input) << seconds << "\n";
    args.push_back(input);
  }
  args.push_back("--");
  args.insert(args.end(), tool.begin(), tool.end());

  Checks checks;
  Outcome run = runProgram(args);
  checks.expect(run.exitCode == 0, "the harness did not exit 0: " + run.err);
  Table table = readTable(out + "/stats");
  checks.expect(table.rows.size() == std::size(kDurations), "stats does not have one row per duration");
  double tick = 1.0 / sysconf(_SC_CLK_TCK);
  for (size_t i = 0; i < table.rows.size() && i < std::size(kDurations); i++) {
    std::map<std::string, std::string>& row = table.rows[i];
    std::string at = mode + " " + kDurations[i] + " s: ";
    double target = std::atof(kDurations[i]), cpu = 0, self = 0, gnu = 0;
    checks.expect(row["Status"] == "0", at + "Status " + row["Status"]);
    checks.expect(row["parent"] == parent, at + "burn ran under '" + row["parent"] + "', want '" + parent + "'");
    if (!parseNumber(row["Cpu"], cpu) || !parseNumber(row["selfUser"], self)) {
      checks.fail(at + "no Cpu or selfUser (Cpu '" + row["Cpu"] + "', selfUser '" + row["selfUser"] + "')");
      continue;
    }
    checks.expect(self >= target, at + "burn stopped early, at selfUser " + row["selfUser"]);
    double over = cpu - self;
    std::printf("%s Cpu %s selfUser %s Sys %s selfSys %s: Cpu - selfUser = %+.1f ms", at.c_str(), row["Cpu"].c_str(),
                row["selfUser"].c_str(), row["Sys"].c_str(), row["selfSys"].c_str(), over * 1000);
    checks.expect(over >= -kRounding, at + "Cpu " + row["Cpu"] + " is below selfUser " + row["selfUser"]);
    checks.expect(over <= kOverhead,
                  at + "Cpu " + row["Cpu"] + " exceeds selfUser " + row["selfUser"] + " by more than 10 ms");
    if (mode == "gnutime") {
      if (!parseNumber(row["gnuUser"], gnu)) {
        checks.fail(at + "no gnuUser record from GNU time");
      } else {
        std::printf(", Cpu - gnuUser = %+.1f ms", (cpu - gnu) * 1000);
        checks.expect(std::fabs(cpu - gnu) <= kOverhead + tick, at + "Cpu " + row["Cpu"] + " and gnuUser " +
                                                                    row["gnuUser"] +
                                                                    " differ by more than 10 ms plus a clock tick");
      }
    }
    std::printf("\n");
  }
  return checks.result();
}
