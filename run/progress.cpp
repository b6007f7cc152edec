#include "run/progress.h"

#include "resultdir/message.h"
#include "run/clock.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The progress line: static, as there is one standard error to draw it on,
// and the batch's end by a signal erases it.
bool shown = false;
size_t total = 0, done = 0, timeouts = 0;
double started = 0;
double drawn = 0;  // when the line was last drawn
std::string current;

std::string clock(double seconds) {
  long s = static_cast<long>(seconds);
  char text[32];
  snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

void draw() {
  drawn = monotonicSeconds();
  double elapsed = drawn - started;
  char head[160];
  snprintf(head, sizeof head, "[%zu/%zu] %zu timeout%s, %s elapsed", done, total, timeouts, timeouts == 1 ? "" : "s",
           clock(elapsed).c_str());
  std::string line = head;
  if (done > 0) line += ", about " + clock(elapsed / done * (total - done)) + " left";
  line += ", running " + current;
  // A line longer than the terminal would wrap, and "\r" would no longer
  // return to its start.
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col) {
    line.resize(size.ws_col - 1);
  }
  line = "\r\033[K" + line;
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) shown = false;
}

}  // namespace

void progressStart(size_t count, bool verbose) {
  shown = !verbose && isatty(STDERR_FILENO);
  total = count;
  started = monotonicSeconds();
}

void progressRun(const std::string& file) {
  if (!shown) return;
  // A name may hold anything; none of it reaches the terminal as a control.
  current = plainText(file);
  draw();
}

void progressTick() {
  if (shown && monotonicSeconds() - drawn >= 1) draw();
}

void progressFinished(bool timedOut) {
  done++;
  if (timedOut) timeouts++;
}

void progressEnd() {
  if (!shown) return;
  const char erase[] = "\r\033[K";
  if (write(STDERR_FILENO, erase, sizeof erase - 1) < 0) shown = false;
}
