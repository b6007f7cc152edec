#include "run/batch.h"
#include "run/settings.h"

int main(int argc, char** argv) {
  parseCommandLine(argc, argv);
  if (!prepareResultDir()) return 1;
  return runBatch() ? 0 : 1;
}
