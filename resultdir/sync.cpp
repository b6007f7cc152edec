#include "resultdir/sync.h"

#include "resultdir/message.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Shared with the thread, under `lock`.
std::mutex lock;
std::condition_variable wake;
uint64_t written = 0;  // appends counted so far
uint64_t synced = 0;   // appends that a finished sync covers
bool idle = false;     // the thread waits for a write (not out a second)
bool stopping = false;
int failure = 0;       // errno of the first sync that failed
bool reported = false;

// Set before the thread starts, read only after.
std::thread* worker = nullptr;
int syncFd = -1;
std::string syncPath;

// Syncs the writes counted so far; `held` is `lock`, taken.
int syncNow(std::unique_lock<std::mutex>& held) {
  uint64_t upTo = written;
  held.unlock();
  int error = fdatasync(syncFd) == 0 ? 0 : errno;
  held.lock();
  if (!error && upTo > synced) synced = upTo;
  if (error && !failure) failure = error;
  return error;
}

void loop() {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    idle = true;
    wake.wait(held, [] { return written > synced || stopping; });
    idle = false;
    if (written > synced) syncNow(held);
    if (stopping && written <= synced) return;
    // At most one sync a second: writes of the second to come wait for its end.
    wake.wait_for(held, std::chrono::seconds(1), [] { return stopping; });
  }
}

std::string failureMessage() {
  if (!failure || reported) return "";
  reported = true;
  return cannot("sync", syncPath, failure);
}

}  // namespace

std::string startTableSync(const ResultDir& dir, const AppendedFile& file) {
  syncFd = file.held;
  syncPath = pathIn(dir, file.name);
  written = 1;
  synced = 0;
  stopping = false;
  failure = 0;
  reported = false;
  // Created with every signal blocked, which it keeps.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::string error;
  try {
    worker = new std::thread(loop);
  } catch (const std::system_error& e) {
    error = cannot("start the thread that syncs", syncPath, e.code().value());
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

std::string tableWritten() {
  std::lock_guard<std::mutex> held(lock);
  written++;
  if (idle) wake.notify_one();
  return failureMessage();
}

std::string syncTableNow() {
  std::unique_lock<std::mutex> held(lock);
  if (written > synced && syncFd >= 0) syncNow(held);
  return failureMessage();
}

std::string stopTableSync() {
  if (!worker) return "";
  {
    std::lock_guard<std::mutex> held(lock);
    stopping = true;
    wake.notify_one();
  }
  worker->join();
  delete worker;
  worker = nullptr;
  std::lock_guard<std::mutex> held(lock);
  return failureMessage();
}
