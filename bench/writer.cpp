// A tool for the harness to run: writes solver-like output of a given size.
//
//   bench_writer STDOUT_BYTES STDERR_BYTES [INPUT]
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

int main(int argc, char** argv) {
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
