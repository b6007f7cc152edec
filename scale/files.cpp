/*
 * Moves whole files between disk and strings and splits text into lines. Both public read
 * functions go through readFile and differ only in whether a missing file is an error. The read
 * and write loops carry on after an interrupted or partial call, and failures are reported where
 * they occur, so the caller needs only the returned bool.
 */
#include "scale/files.h"

#include "scale/message.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Reads everything from `fd`; on failure returns errno, else 0.
static int readAll(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

static bool readFile(const std::string& path, std::string& text,
                     bool* missing) {
  text.clear();
  if (path == "-") {
    int error = readAll(STDIN_FILENO, text);
    if (error != 0)
      printShardError("cannot read standard input: %s", strerror(error));
    return error == 0;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as missing, and only when the caller passed the pointer; the text was
    // cleared above, so the file reads as empty.
    if (missing && errno == ENOENT) {
      *missing = true;
      return true;
    }
    printShardError("cannot open '%s' for reading: %s", path.c_str(),
                    strerror(errno));
    return false;
  }
  // The error comes back as a value because the close that follows may change errno before the
  // message is made.
  int error = readAll(fd, text);
  close(fd);
  if (error != 0)
    printShardError("cannot read '%s': %s", path.c_str(), strerror(error));
  return error == 0;
}

bool readWholeFile(const std::string& path, std::string& text) {
  return readFile(path, text, nullptr);
}

bool readFileIfPresent(const std::string& path, std::string& text,
                       bool& missing) {
  missing = false;
  return readFile(path, text, &missing);
}

bool writeWholeFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    printShardError("cannot open '%s' for writing: %s", path.c_str(),
                    strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      printShardError("cannot write '%s': %s", path.c_str(), strerror(errno));
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides success too.
  if (close(fd) != 0) {
    printShardError("cannot write '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// The text "a\nb" gives false with just "a" in the lines; an empty text gives true and no lines.
bool splitLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return true;
}
