#include "results/table.h"

#include "run/message.h"
#include "run/settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string tablePath() { return settings.outDir + "/stats"; }

// Writes all of `text` and closes `fd`; a short write, a failed write or a
// failed close (delayed errors of network file systems) is reported.
bool writeAndClose(int fd, const std::string& path, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      printError("cannot write '%s': %s", path.c_str(), strerror(n < 0 ? errno : ENOSPC));
      close(fd);
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    printError("cannot write '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, int flags, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) {
    printError("cannot open '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
  return writeAndClose(fd, path, text);
}

}  // namespace

bool appendToFile(const std::string& path, const std::string& text) {
  return writeFile(path, O_APPEND, text);
}

bool replaceFile(const std::string& path, const std::string& text) {
  return writeFile(path, O_TRUNC, text);
}

bool startStatsTable() {
  std::string header;
  for (size_t i = 0; i < settings.labels.size(); i++) {
    if (i > 0) header += ',';
    header += settings.labPref;
    header += settings.labels[i];
  }
  header += '\n';
  return replaceFile(tablePath(), header);
}

bool appendStatsRow(const StatMap& stats) {
  // The row goes out in one write; the buffer keeps its capacity between runs.
  static std::string row;
  row.clear();
  for (size_t i = 0; i < settings.labels.size(); i++) {
    if (i > 0) row += ',';
    auto entry = stats.find(settings.labels[i]);
    if (entry != stats.end()) row += entry->second;
  }
  row += '\n';
  return appendToFile(tablePath(), row);
}
