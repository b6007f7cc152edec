/*
 * Turns one launch of the checker into a verdict word: checkAnswer opens the capture, readies the
 * backend, launches, polls the watch to its end and passes the result to checkVerdict. A missing
 * capture or failing checker shows only in the verdict; the returned error comes from the backend
 * alone.
 */
#include "run/check.h"

#include "resultdir/io.h"
#include "run/clock.h"
#include "run/launch.h"
#include "run/progress.h"
#include "run/settings.h"
#include "run/watch.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

const char* checkVerdict(const RunResult& result) {
  // The exit status means something only after a normal exit, so this test must precede the
  // switch.
  if (!result.waited || result.killed != Kill::none || !WIFEXITED(result.status)) return "error";
  switch (WEXITSTATUS(result.status)) {
    case 0: return "ok";
    case 1: return "failed";
    case 2: return "unchecked";
    // Also a checker that could not be executed: childMain then exits with 127.
    default: return "error";
  }
}

std::string checkAnswer(const ResultDir& dir, const RunFiles& run, const std::string& checkName, Backend& backend,
                        const RunLimits& limits, std::string& verdict, int& interrupt) {
  interrupt = 0;
  if (settings.verbose) printf("checking the answer with %s\n", settings.checker.c_str());
  int capture = openIn(dir, run.stdoutName.c_str(), O_RDONLY);
  if (capture < 0) {
    verdict = "error";  // no capture to check
    return "";
  }
  if (std::string error = backend.startRun(); !error.empty()) {
    close(capture);
    // The verdict is left unset here.
    return error;
  }
  std::string file = run.file, device = "/dev/fd/3";
  char* argv[] = {const_cast<char*>(settings.checker.c_str()), file.data(), device.data(), nullptr};
  double wallStart = monotonicSeconds();
  pid_t pid = launchChecker(dir, argv, checkName, capture, backend.placement(), settings.cpuLimit);
  // The child has its own copy as descriptor 3, so closing ours takes nothing from it.
  close(capture);
  Watch watch(pid, wallStart, limits, backend);
  while (watchStep(watch)) progressTick();
  RunResult result = endWatch(watch);
  interrupt = result.interrupt;
  verdict = checkVerdict(result);
  if (settings.verbose) printf("checker %d exited with status %d: %s\n", pid, result.status, verdict.c_str());
  return "";
}
