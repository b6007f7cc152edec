// libFuzzer target: on every input, the harness's record scanner must report
// exactly the records that the fscanf loop reads.
#include "reference_scanner.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("capture", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  lseek(fd, 0, SEEK_SET);
  Records fast = fastRecords(fd);
  lseek(fd, 0, SEEK_SET);
  FILE* f = fdopen(fd, "r");
  Records reference = referenceRecords(f);
  fclose(f);
  if (fast != reference) abort();
  return 0;
}
