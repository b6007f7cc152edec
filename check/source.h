// An input file read once from its start to its end, through the system's
// decompressor when it is compressed (gzip, xz, bzip2, told by their magic
// bytes, not by the name), into a buffer of a fixed size.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

struct Source {
  std::string path;
  int fd = -1;             // the file, or the decompressor's output
  pid_t decompressor = -1;
  std::string program;     // the decompressor's name
  // data() + [pos, end) is what is read and not yet taken; a NUL byte always
  // stands at data() + end, so that a scan stops there without a bound.
  std::vector<char> buffer;
  size_t pos = 0, end = 0;
  bool eof = false;
};

// Opens `path`, starting the decompressor when its first bytes call for one.
std::string openSource(Source& source, const std::string& path);

// Moves the `keep` bytes before pos to the buffer's start, then reads more
// after what is left; at the end of the data sets eof (and adds nothing).
std::string refill(Source& source, size_t keep = 0);

// Everything that is left, appended to `text`.
std::string readAll(Source& source, std::string& text);

// Closes the source. With `complete`, the data was read to its end and a
// decompressor that failed is an error; otherwise the decompressor is killed.
std::string closeSource(Source& source, bool complete);
