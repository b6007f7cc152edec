#include "resultdir/sync.h"

#include "resultdir/io.h"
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
const std::string* failedPath = nullptr;  // of the file it was on
bool reported = false;

// Set before the thread starts, read only after.
std::thread* worker = nullptr;
int syncFd = -1;
std::string syncPath;
// The first round's: each synced whole, those but the directory closed.
int parentFd = -1, firstFd = -1, dirFd = -1;
std::string dirPath;

// Syncs the writes counted so far; `held` is `lock`, taken.
int syncNow(std::unique_lock<std::mutex>& held) {
  uint64_t upTo = written;
  held.unlock();
  int error = syncData(syncFd);
  held.lock();
  if (!error && upTo > synced) synced = upTo;
  if (error && !failure) {
    failure = error;
    failedPath = &syncPath;
  }
  return error;
}

// What the batch made before its first run; a failure is the batch's
// error, as one of the table's is.
void firstRound() {
  int error = 0;
  for (int* fd : {&parentFd, &firstFd}) {
    if (*fd < 0) continue;
    if (int failed = syncWhole(*fd); failed && !error) error = failed;
    close(*fd);
    *fd = -1;
  }
  if (int failed = syncWhole(dirFd); failed && !error) error = failed;
  std::lock_guard<std::mutex> held(lock);
  if (error && !failure) {
    failure = error;
    failedPath = &dirPath;
  }
}

void loop() {
  firstRound();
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
  return cannot("sync", *failedPath, failure);
}

}  // namespace

std::string startTableSync(ResultDir& dir, const AppendedFile& file, int first) {
  syncFd = file.held;
  syncPath = pathIn(dir, file.name);
  parentFd = dir.parentFd;
  dir.parentFd = -1;
  firstFd = first;
  dirFd = dir.fd;
  dirPath = dir.path;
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

void endTableSync() {
  std::lock_guard<std::mutex> held(lock);
  stopping = true;
  wake.notify_one();
}

std::string stopTableSync() {
  if (!worker) return "";
  endTableSync();
  worker->join();
  delete worker;
  worker = nullptr;
  std::lock_guard<std::mutex> held(lock);
  return failureMessage();
}
