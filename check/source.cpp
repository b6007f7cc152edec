/*
 * Reads an input front to back through one fixed buffer, plain or compressed. openSource comes
 * first: it looks at the first bytes and either keeps them as data or puts a decompressor between
 * the file and source.fd. After that refill and readAll read source.fd without knowing which of
 * the two it is, and closeSource ends the child if there is one. Errors come back as text, an
 * empty string meaning success.
 */
#include "check/source.h"

#include "check/child.h"
#include "resultdir/message.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// openSource allocates one byte more than this, so that the NUL at end has room in a full buffer.
static const size_t kBufferSize = 1 << 20;

// The decompressor for the file whose first bytes are `magic`, or nullptr.
static const char* decompressorFor(const unsigned char* magic, size_t size) {
  if (size >= 2 && magic[0] == 0x1f && magic[1] == 0x8b) return "gzip";
  if (size >= 6 && memcmp(magic, "\xfd" "7zXZ\0", 6) == 0) return "xz";
  if (size >= 3 && memcmp(magic, "BZh", 3) == 0) return "bzip2";
  return nullptr;
}

static std::string readSome(Source& source, char* into, size_t room, size_t& got) {
  ssize_t n;
  do n = read(source.fd, into, room);
  while (n < 0 && errno == EINTR);
  if (n < 0) return cannot("read", source.path, errno);
  got = static_cast<size_t>(n);
  return "";
}

std::string openSource(Source& source, const std::string& path) {
  source.path = path;
  source.buffer.assign(kBufferSize + 1, '\0');
  source.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) return cannot("open", path, errno);
  // The first bytes tell whether the file is compressed; when it is not,
  // they are the start of the data.
  size_t got = 0, n = 1;
  // A read may return fewer bytes than asked for, so this goes on until six, the longest magic,
  // are there or a read gives 0.
  while (got < 6 && n > 0) {
    std::string error = readSome(source, source.buffer.data() + got, 6 - got, n);
    if (!error.empty()) return error;
    got += n;
  }
  source.end = got;
  source.buffer[got] = '\0';
  const char* program = decompressorFor(reinterpret_cast<unsigned char*>(source.buffer.data()), got);
  if (!program) return "";
  // The decompressor reads the file from its start on its standard input.
  if (lseek(source.fd, 0, SEEK_SET) != 0)
    return formatText("'%s' is compressed (%s) and cannot be read again from its start: %s", path.c_str(),
                      program, strerror(errno));
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return formatText("cannot make a pipe: %s", strerror(errno));
  std::string error = startChild({program, "-dc"}, source.fd, pipeFds[1], 2, 0, source.decompressor);
  // The decompressor must hold the only write end, or reading the pipe would not come to an end
  // when it exits.
  close(pipeFds[1]);
  close(source.fd);
  source.fd = pipeFds[0];
  source.program = program;
  source.pos = source.end = 0;
  source.buffer[0] = '\0';
  if (!error.empty()) return error + formatText(" (to decompress '%s')", path.c_str());
  return "";
}

std::string refill(Source& source, size_t keep) {
  char* data = source.buffer.data();
  // `keep` must not exceed pos. With pos 100, end 150 and keep 10, the 60 bytes from 90 on move to
  // the front, leaving pos 10 and end 60.
  size_t from = source.pos - keep;
  size_t left = source.end - from;
  if (from > 0 && left > 0) memmove(data, data + from, left);
  source.pos = keep;
  source.end = left;
  // A read with no room would return 0 and pass for the end of the data, so a full buffer returns
  // with eof unchanged.
  if (source.end >= kBufferSize) {
    data[source.end] = '\0';
    return "";
  }
  size_t got = 0;
  std::string error = readSome(source, data + source.end, kBufferSize - source.end, got);
  if (!error.empty()) return error;
  if (got == 0) source.eof = true;
  source.end += got;
  data[source.end] = '\0';
  return "";
}

std::string readAll(Source& source, std::string& text) {
  for (;;) {
    text.append(source.buffer.data() + source.pos, source.end - source.pos);
    source.pos = source.end;
    if (source.eof) return "";
    std::string error = refill(source);
    if (!error.empty()) return error;
  }
}

std::string closeSource(Source& source, bool complete) {
  if (source.fd >= 0) close(source.fd);
  source.fd = -1;
  if (source.decompressor <= 0) return "";
  pid_t pid = source.decompressor;
  source.decompressor = -1;
  if (!complete) {
    killChild(pid);
    return "";
  }
  int status = waitChild(pid);
  if (status != 0)
    return formatText("%s could not decompress '%s': %s", source.program.c_str(), source.path.c_str(),
                      describeStatus(status).c_str());
  return "";
}
