// vemlox: runs one tool over a list of inputs, one run at a time, and keeps
// every result in the result directory.
//
// Exit status:
//   0  the batch ran to its end, whatever the runs did; also after the usage
//      text (a bad command line prints it), --version, and a --resume that
//      finds nothing left to run
//   1  an error: --resume refuses, the result directory could not be
//      prepared, or a result could not be kept; the error is one line on
//      stderr
//   a signal: SIGINT, SIGTERM or SIGHUP ended the batch, and vemlox ends by
//      that signal
// The companions differ: vemlox-report and vemlox-shard give 2 for an
// error, since their 1 is an answer (a wrong answer, a stopped work), and
// vemlox-check gives 3, since its 1 and 2 are verdicts (vemlox --check
// reads 0/1/2/3 as held/failed/unchecked/error).
//
// Signals (run/signals.h): a handler that sets a flag, and SIGALRM ticks.
// The harness waits for one run at a time in a blocking wait, which a tick
// interrupts so that the watch looks at the run's tree and its limits, and
// which SIGINT, SIGTERM or SIGHUP interrupts so that the batch kills the
// run's tree and ends by that signal. The handler does nothing else, so
// nothing unsafe runs in it; vemlox-shard reads its signals from a
// signalfd and vemlox-check kills in its handler, each for its own reason.
#include "resultdir/message.h"
#include "run/batch.h"
#include "run/settings.h"
#include "run/signals.h"

int main(int argc, char** argv) {
  setProgramName("vemlox");
  prepareSignals();
  const RunSettings settings = parseCommandLine(argc, argv);
  warnAboutCommandLine(settings);
  BatchFiles files;
  std::string error = prepareResultDir(settings, files, argc, argv);
  if (error.empty()) error = runBatch(settings, files);
  if (error.empty()) return 0;
  printError(error);
  return 1;
}
