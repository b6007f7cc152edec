// A slow disk's syncs, preloaded into the harness (LD_PRELOAD): fsync and
// fdatasync wait VEMLOX_BENCH_SYNC_MS milliseconds (default 200) before they
// do their work, on whichever thread calls them.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

namespace {

void waitAsADiskWould() {
  static const long ms = [] {
    const char* given = getenv("VEMLOX_BENCH_SYNC_MS");
    return given && *given ? atol(given) : 200L;
  }();
  timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  // A signal (the harness's ticks) cuts a sleep short; the rest is slept.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

using SyncCall = int (*)(int);

SyncCall next(const char* name) { return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" int fsync(int fd) {
  static const SyncCall real = next("fsync");
  waitAsADiskWould();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const SyncCall real = next("fdatasync");
  waitAsADiskWould();
  return real(fd);
}
