// A tool for the harness to run: writes solver-like output of a given size.
//
//   bench_writer STDOUT_BYTES STDERR_BYTES [INPUT]
//   bench_writer records N [INPUT]     N records of distinct names on stdout
//
// The harness appends the input path, which is ignored. One 64 KiB block of
// typical output, without records, is made once and written over and over,
// so that the tool costs little besides the writes and stays small in memory
// (the memory benchmark reads the peak RSS of the harness and its tool
// together and needs the tool to be the smaller of the two).
#include "bench/capture_gen.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool writeBytes(int fd, const std::string& block, unsigned long long bytes) {
  while (bytes > 0) {
    size_t chunk = bytes < block.size() ? static_cast<size_t>(bytes) : block.size();
    ssize_t written = write(fd, block.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes -= static_cast<unsigned long long>(written);
  }
  return true;
}

// "VEMLOX_STAT name<i> <i>" for every i below `count`, in 64 KiB writes.
static bool writeRecords(unsigned long long count) {
  std::string block;
  for (unsigned long long i = 0; i < count; i++) {
    block += "VEMLOX_STAT name" + std::to_string(i) + " " + std::to_string(i) + "\n";
    if (block.size() >= (64 << 10) || i + 1 == count) {
      if (!writeBytes(1, block, block.size())) return false;
      block.clear();
    }
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "records") == 0) return writeRecords(strtoull(argv[2], nullptr, 10)) ? 0 : 1;
  if (argc < 3) {
    fprintf(stderr, "usage: bench_writer STDOUT_BYTES STDERR_BYTES [INPUT]\n");
    return 2;
  }
  unsigned long long outBytes = strtoull(argv[1], nullptr, 10);
  unsigned long long errBytes = strtoull(argv[2], nullptr, 10);
  std::string block = makeCapture(typicalOutput, 64 << 10, 0);
  if (!writeBytes(1, block, outBytes) || !writeBytes(2, block, errBytes)) {
    // Descriptor 2 may be the one that failed; the status tells in any case.
    fprintf(stderr, "bench_writer: write failed: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
