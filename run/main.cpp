// vemlox: runs one tool over a list of inputs, one run at a time, and keeps
// every result in the result directory. Exit status 0 when the batch ran to
// its end (or for the usage text), 1 when the result directory could not be
// prepared or a result could not be kept; the error is one line on stderr.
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
