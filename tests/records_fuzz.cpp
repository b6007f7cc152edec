// libFuzzer target: on every input, the harness's record scanner must report
// exactly the records that the fscanf loop reads, and, asked for the answer
// too, the same records and the answer of the last answer line, as a plain
// loop over the lines finds it.
#include "reference_scanner.h"
#include "results/records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

Answer lastAnswerLine(const uint8_t* data, size_t size) {
  Answer answer = Answer::None;
  const char* text = reinterpret_cast<const char*>(data);
  for (size_t start = 0; start < size;) {
    const char* newline = static_cast<const char*>(memchr(text + start, '\n', size - start));
    size_t end = newline ? static_cast<size_t>(newline - text) : size;
    Answer line = answerOfLine(text + start, end - start);
    if (line != Answer::None) answer = line;
    start = end + 1;
  }
  return answer;
}

void collect(const char* name, const char* value, void* context) {
  static_cast<Records*>(context)->emplace_back(name, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("capture", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  lseek(fd, 0, SEEK_SET);
  Records fast = fastRecords(fd);
  lseek(fd, 0, SEEK_SET);
  Records withAnswer;
  Answer answer;
  scanRecords(fd, collect, &withAnswer, &answer);
  lseek(fd, 0, SEEK_SET);
  FILE* f = fdopen(fd, "r");
  Records reference = referenceRecords(f);
  fclose(f);
  if (fast != reference || withAnswer != reference) abort();
  if (answer != lastAnswerLine(data, size)) abort();
  return 0;
}
