/*
 * Builds message texts and puts them on standard error. Errors and warnings pass through
 * plainText, so each comes out as one line behind the program's name. The status line skips stdio
 * and goes through writeAll, starting with a return and an erase so that it replaces the previous
 * one.
 */
#include "resultdir/message.h"

#include "resultdir/io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Only the pointer is kept: a string given to setProgramName must outlive the later messages.
const char* programName = "vemlox";

void print(const char* kind, const std::string& text) {
  std::string line = programName;
  line += ": ";
  line += kind;
  line += plainText(text);
  line += '\n';
  fflush(stdout);  // what the program printed before comes first on a shared terminal
  fputs(line.c_str(), stderr);
}
}  // namespace

void setProgramName(const char* name) { programName = name; }

void printError(const std::string& text) { print("", text); }

void printWarning(const std::string& text) { print("warning: ", text); }

std::string formatText(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  char small[256];
  int n = vsnprintf(small, sizeof small, pattern, args);
  va_end(args);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // n leaves out the final null, so 255 bytes still fit `small` and 256 come here. The first pass
  // used up `args`, hence the second va_start.
  std::string text(static_cast<size_t>(n), '\0');
  va_start(args, pattern);
  vsnprintf(text.data(), text.size() + 1, pattern, args);
  va_end(args);
  return text;
}

std::string cannot(const char* verb, const std::string& path, int error) {
  return std::string("cannot ") + verb + " '" + path + "': " + strerror(error);
}

std::string plainText(const std::string& text) {
  std::string out = text;
  // A two-byte control shrinks to one '?', so the size is read anew on each turn.
  for (size_t i = 0; i < out.size(); i++) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 || c == 0x7f) {
      out[i] = '?';
    } else if (c == 0xc2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(out[i + 1]) <= 0x9f) {
      // U+0080 to U+009F: C1 controls, which some terminals obey (CSI is U+009B).
      out.replace(i, 2, "?");
    }
  }
  return out;
}

std::string clockText(double seconds) {
  // Negative values and NaN count as 0, and fractions are dropped: 3725.9 gives 1:02:05.
  long s = seconds > 0 ? static_cast<long>(seconds) : 0;
  return formatText("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

bool drawStatusLine(std::string line) {
  struct winsize size{};
  // At 80 columns, 80 bytes or more are cut to 79, which keeps the line from wrapping to a second
  // row that the next erase would miss.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
    line.resize(size.ws_col - 1);
  return writeAll(STDERR_FILENO, "\r\033[K" + line) == 0;
}

bool eraseStatusLine() { return writeAll(STDERR_FILENO, "\r\033[K") == 0; }
