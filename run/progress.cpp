#include "run/progress.h"

#include "resultdir/clock.h"
#include "resultdir/message.h"

#include <cstdio>
#include <unistd.h>

namespace {

// The progress line: static, as there is one standard error to draw it on,
// and the batch's end by a signal erases it.
bool shown = false;
size_t total = 0, done = 0, timeouts = 0;
double started = 0;
double drawn = 0;  // when the line was last drawn
std::string current;

void draw() {
  drawn = monotonicSeconds();
  double elapsed = drawn - started;
  char head[160];
  snprintf(head, sizeof head, "[%zu/%zu] %zu timeout%s, %s elapsed", done, total, timeouts, timeouts == 1 ? "" : "s",
           clockText(elapsed).c_str());
  std::string line = head;
  if (done > 0) line += ", about " + clockText(elapsed / done * (total - done)) + " left";
  line += ", running " + current;
  if (!drawStatusLine(line)) shown = false;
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
  if (!eraseStatusLine()) shown = false;
}
