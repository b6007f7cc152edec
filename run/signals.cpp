#include "run/signals.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

bool pipeDefault = true;
int wakeup[2] = {-1, -1};
volatile sig_atomic_t interrupt = 0;

void onInterrupt(int signal) {
  interrupt = signal;
  char byte = 0;
  if (write(wakeup[1], &byte, 1) < 0) {}  // the pipe is full: a wakeup is pending already
}

}  // namespace

void prepareSignals() {
  signal(SIGCHLD, SIG_DFL);
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  pipeDefault = before.sa_handler != SIG_IGN;

  if (pipe2(wakeup, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction caught = {};
  caught.sa_handler = onInterrupt;  // no SA_RESTART: a wait returns to look
  sigemptyset(&caught.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaction(sig, &caught, nullptr);
  }
}

bool pipeWasDefault() { return pipeDefault; }

int interruptFd() { return wakeup[0]; }

int pendingInterrupt() { return interrupt; }

void endByInterrupt(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}
