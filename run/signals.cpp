/*
 * Installs the harness's signal handling once and keeps what it inherited for later queries. The
 * handlers at most store a number; the real work happens outside them. Without SA_RESTART a
 * blocking wait fails with EINTR, and its caller can then poll pendingInterrupt.
 */
#include "run/signals.h"

#include <csignal>
#include <initializer_list>
#include <sys/time.h>
#include <unistd.h>

namespace {

// What the harness found at its start and what a handler saw: process-wide,
// as signal dispositions are.
bool pipeDefault = true;
bool alarmIgnored = false;
volatile sig_atomic_t interrupt = 0;

// A later signal overwrites an earlier one, so the last to arrive is reported.
void onInterrupt(int signal) { interrupt = signal; }

// A tick only has to interrupt the wait.
void onTick(int) {}

}  // namespace

void prepareSignals() {
  signal(SIGCHLD, SIG_DFL);
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  pipeDefault = before.sa_handler != SIG_IGN;

  struct sigaction caught = {};
  caught.sa_handler = onInterrupt;  // no SA_RESTART: a wait returns to look
  sigemptyset(&caught.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaction(sig, &caught, nullptr);
  }
  struct sigaction tick = {};
  tick.sa_handler = onTick;
  sigemptyset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, &before);
  alarmIgnored = before.sa_handler == SIG_IGN;
}

bool alarmWasIgnored() { return alarmIgnored; }

void armTicks(double seconds) {
  struct timeval every = {static_cast<time_t>(seconds),
                          static_cast<suseconds_t>((seconds - static_cast<time_t>(seconds)) * 1e6)};
  // An all-zero it_value would disarm the timer, so intervals under a microsecond become one; 0.25
  // gives 0 s and 250000 us.
  if (every.tv_sec == 0 && every.tv_usec == 0) every.tv_usec = 1;
  struct itimerval timer = {every, every};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void stopTicks() {
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

bool pipeWasDefault() { return pipeDefault; }

int pendingInterrupt() { return interrupt; }

void endByInterrupt(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  // If still blocked, the raised signal would stay pending and _exit would give a plain status
  // instead, 130 for SIGINT.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}
