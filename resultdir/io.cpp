/*
 * Moves bytes between descriptors, files and strings. The loops at the bottom work on an open
 * descriptor and return an errno; the whole-file functions open a path, run one of these loops,
 * close the descriptor and turn the errno into a message. The remaining functions cut up text
 * already in memory.
 */
#include "resultdir/io.h"

#include "resultdir/message.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Data is still left here, so going on after a zero return could loop for ever.
    if (n == 0) return ENOSPC;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// On an error, the bytes read before it stay in `text`.
int readAll(int fd, std::string& text) {
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    text.append(block, static_cast<size_t>(n));
  }
}

// Each block is written out whole before the next read reuses `buffer`. `size` must not be 0: read
// would then return 0, which passes for the end of `in`.
int copyBlocks(int in, int out, char* buffer, size_t size, bool& failedWrite) {
  failedWrite = false;
  for (;;) {
    ssize_t n = read(in, buffer, size);
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (int error = writeAll(out, std::string_view(buffer, static_cast<size_t>(n)))) {
      failedWrite = true;
      return error;
    }
  }
}

int closeChecked(int fd) {
  if (close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int syncData(int fd) {
  if (fdatasync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

int syncWhole(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

std::string readWholeFile(const std::string& path, std::string& text, bool* missing) {
  text.clear();
  if (missing) *missing = false;
  if (path == "-") {
    int error = readAll(STDIN_FILENO, text);
    return error ? formatText("cannot read standard input: %s", strerror(error)) : "";
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing && errno == ENOENT) {
      *missing = true;
      return "";
    }
    return cannot("open", path, errno);
  }
  int error = readAll(fd, text);
  close(fd);
  return error ? cannot("read", path, error) : "";
}

std::string writeWholeFile(const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return cannot("open", path, errno);
  int error = writeAll(fd, text);
  // Closed even after a failed write, so the descriptor does not leak; the write's error, being
  // the earlier, is the one reported.
  int closeError = closeChecked(fd);
  if (error || closeError) return cannot("write", path, error ? error : closeError);
  return "";
}

// "a\nb" gives the line "a" and false: the torn "b" is dropped. Empty text gives no lines and
// true.
bool splitLines(std::string_view text, std::vector<std::string>& lines) {
  lines.clear();
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return true;
}

std::string_view skipByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}
