#include "scale/work.h"

#include "options/harness.h"
#include "resultdir/clock.h"
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/message.h"
#include "resultdir/work.h"
#include "scale/figures.h"
#include "scale/merge.h"
#include "scale/split.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <cstddef>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char logHeader[] = "Chunk\tWorker\tStarttime\tJobRuntime\tExitval\tSignal\tHost\n";


std::string hostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

// The signals that stop the work, and SIGCHLD: blocked all along and read
// from a signalfd, so that no handler runs between a fork and its wait. A
// stop signal ignored when the work began stays ignored, as it does for
// vemlox and the tool.
struct Signals {
  sigset_t wait;      // what the signalfd takes
  sigset_t original;  // the mask to give vemlox
  int fd = -1;        // a child that inherits it reads its own signals there
};

std::string takeSignals(Signals& signals) {
  sigemptyset(&signals.wait);
  sigaddset(&signals.wait, SIGCHLD);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old{};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&signals.wait, s);
  }
  // With SIGCHLD ignored the kernel would reap the children itself.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  if (sigaction(SIGCHLD, &dfl, nullptr) != 0 || sigprocmask(SIG_BLOCK, &signals.wait, &signals.original) != 0)
    return formatText("cannot set up the signals: %s", strerror(errno));
  signals.fd = signalfd(-1, &signals.wait, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals.fd < 0) return formatText("cannot set up the signals: %s", strerror(errno));
  return "";
}

// The progress line of a work on a terminal: the campaign's figures, read
// from the chunks' tables and lists, redrawn at most four times a second.
class Progress {
 public:
  // Shown only when standard error is a terminal.
  void start(const WorkSettings& settings, int dirFd, bool countMarks) {
    if (!isatty(STDERR_FILENO)) return;
    std::vector<std::string> places;
    for (size_t i = 0; settings.plan && i < settings.chunks; ++i) places.push_back(plannedChunkDir(*settings.plan, i));
    if (!reader_.open(dirFd, settings.dir, settings.chunks, settings.plan ? &places : nullptr).empty()) return;
    shown_ = true;
    dirFd_ = dirFd;
    countMarks_ = countMarks;
    started_ = monotonicSeconds();
    next_ = started_;
  }
  bool shown() const { return shown_; }
  // Seconds until the next redraw is due.
  double due(double now) const { return next_ - now; }
  void setWorkers(size_t workers) { workers_ = workers; }
  // Reads what the chunks appended and redraws when it is time.
  void tick(double now) {
    if (!shown_ || now < next_) return;
    next_ = now + 0.25;
    double real = clockSeconds(CLOCK_REALTIME);
    reader_.update(real);
    if (countMarks_ && now >= nextCount_) {
      workers_ = countAlive(dirFd_, real);
      nextCount_ = now + 2;
    }
    Figures figures = reader_.figures();
    figures.workers = workers_;
    figures.elapsed = now - started_;
    figures.eta = estimateLeft(figures.total, figures.done, reader_.busySeconds(real), workers_);
    line_ = figuresLine(figures);
    draw();
  }
  void erase() {
    if (!shown_ || !drawn_) return;
    eraseStatusLine();
    drawn_ = false;
  }
  void draw() {
    if (!shown_ || line_.empty()) return;
    if (!drawStatusLine(line_)) shown_ = false;
    drawn_ = true;
  }

 private:
  CampaignReader reader_;
  bool shown_ = false, drawn_ = false, countMarks_ = false;
  int dirFd_ = -1;
  size_t workers_ = 0;
  double started_ = 0, next_ = 0, nextCount_ = 0;
  std::string line_;
};

// The standard error of a worker or of a chunk's vemlox: a pipe whose lines
// are passed on whole to work's standard error, so that nothing the chunks
// write there draws on a terminal or cuts another's line in two.
struct Passed {
  int fd = -1;  // the read end, non-blocking; -1 once it ended
  std::string partial;
};

// What a process does while it waits for its children besides waiting:
// passes their lines on, keeps its alive mark fresh and draws the progress
// line.
struct Waiting {
  std::vector<Passed> pipes;
  Progress* progress = nullptr;
  int aliveFd = -1;           // the worker's alive mark, which holds its name (see holdName)
  int dirFd = -1;             // WORK, where the mark is
  std::string worker;         // the worker's name
  double touchEvery = 5, touched = 0;
};

// Writes `text` to standard error under the progress line.
void passOn(Waiting& watch, std::string_view text) {
  if (text.empty()) return;
  if (watch.progress) watch.progress->erase();
  writeAll(STDERR_FILENO, text);
  if (watch.progress) watch.progress->draw();
}

// Whether this work passed vemlox's sampling warning on already: a campaign
// says it once, however many chunks do.
bool samplingPassed = false;

// Passes on the whole lines of `text` but the repeats of the sampling
// warning.
void passLines(Waiting& watch, std::string_view text) {
  static const std::string warning = std::string("vemlox: warning: ") + samplingWarning + "\n";
  if (text.find(warning) == std::string_view::npos) return passOn(watch, text);
  std::string kept;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, end - pos);
    if (line != warning || !samplingPassed) kept += line;
    if (line == warning) samplingPassed = true;
    pos = end;
  }
  passOn(watch, kept);
}

// Reads what `passed` holds and passes on its whole lines; with `ending`,
// reads until nothing is left and passes on a last unfinished line too.
void readPassed(Waiting& watch, Passed& passed, bool ending) {
  if (passed.fd < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(passed.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      passed.partial.append(buffer, static_cast<size_t>(got));
      size_t end = passed.partial.rfind('\n');
      // A line without end that grows past a megabyte goes as it is.
      if (end == std::string::npos && passed.partial.size() > (1u << 20)) end = passed.partial.size() - 1;
      if (end != std::string::npos) {
        passLines(watch, std::string_view(passed.partial).substr(0, end + 1));
        passed.partial.erase(0, end + 1);
      }
      if (ending || static_cast<size_t>(got) == sizeof buffer) continue;
      return;
    }
    if (got == 0 || ending || errno != EAGAIN) {
      if (!passed.partial.empty()) passLines(watch, passed.partial + "\n");
      passed.partial.clear();
      if (got == 0 || errno != EAGAIN) {
        close(passed.fd);
        passed.fd = -1;
      }
    }
    return;
  }
}

// How long a worker waits for its name, or a chunk for the lock of its
// result directory, that an earlier worker or its vemlox still holds while
// it ends (one killed just now, whose vemlox kills its run's processes on
// the death signal).
constexpr double lockWait = 5;

// Whether `name` in WORK (open as `dirFd`) is still the file open as `fd`.
bool stillNamed(int dirFd, const std::string& name, int fd) {
  struct stat held{}, there{};
  return fstat(fd, &held) == 0 && fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// A worker's name is held by an open file description lock (F_OFD_SETLK,
// the whole file) on its alive mark, WORK/alive.NAME. The kernel drops the
// lock when the last descriptor of that open goes, however its holders end
// (SIGKILL too), so the name is free the moment its worker dies, and a
// worker that finds it held knows a live one has it. Only a holder removes
// the mark, and only while the name is still the file it holds, so that a
// worker that ends never removes the mark of one that took the name after
// it.
//
// Returns the mark, open, locked and touched: made, or taken over from a
// worker of that name that died. A name that stays held for `lockWait`
// seconds (one that is ending lets it go at once) is refused: -1, and
// `error` says so. Where the file system has no such locks the mark is
// taken unlocked, with a warning.
int holdName(int dirFd, const std::string& dir, const std::string& worker, std::string& error) {
  std::string name = aliveName(worker);
  double until = monotonicSeconds() + lockWait;
  for (;;) {
    int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = cannot("open", dir + "/" + name, errno);
      return -1;
    }
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int failed = fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
    if (failed != 0 && failed != EAGAIN && failed != EACCES && failed != EINTR) {
      printWarning(formatText("cannot lock '%s/%s': %s; a second live worker named %s is not refused here",
                              dir.c_str(), name.c_str(), strerror(failed), worker.c_str()));
      futimens(fd, nullptr);
      return fd;
    }
    // Locked, but its holder removed it meanwhile as it ended: the name is
    // free, under a new mark.
    bool held = failed == 0 && stillNamed(dirFd, name, fd);
    if (held) {
      futimens(fd, nullptr);
      return fd;
    }
    close(fd);
    if (monotonicSeconds() >= until) {
      error = formatText("work: worker %s is at work already: a live process holds the lock on '%s/%s'; give "
                         "each worker a name of its own",
                         worker.c_str(), dir.c_str(), name.c_str());
      return -1;
    }
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Lets the name go: removes the mark when it is still the one held, and
// closes it.
void releaseName(int dirFd, const std::string& worker, int& fd) {
  if (fd < 0) return;
  std::string name = aliveName(worker);
  if (stillNamed(dirFd, name, fd)) unlinkat(dirFd, name.c_str(), 0);
  close(fd);
  fd = -1;
}

void touchAlive(Waiting& watch, double now) {
  if (watch.aliveFd < 0 || now - watch.touched < watch.touchEvery) return;
  futimens(watch.aliveFd, nullptr);
  watch.touched = now;
}

// Waits until one of `pids` ends; returns its pid and wait status. The
// first stop signal is passed on to every pid as SIGTERM and kept in
// `signal`; the wait goes on until a child ends. Meanwhile `watch` is kept.
pid_t waitOne(const std::vector<pid_t>& pids, const Signals& signals, Waiting& watch, int& signal, int& status) {
  std::vector<pollfd> fds;
  for (;;) {
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0 && std::find(pids.begin(), pids.end(), done) != pids.end()) return done;
    if (done > 0) continue;  // not ours: a child of an earlier exec
    if (done < 0 && errno != EINTR) return -1;
    double now = monotonicSeconds(), timeout = -1;
    if (watch.aliveFd >= 0) timeout = std::max(0.0, watch.touched + watch.touchEvery - now);
    if (watch.progress && watch.progress->shown()) {
      double due = std::max(0.0, watch.progress->due(now));
      timeout = timeout < 0 ? due : std::min(timeout, due);
    }
    fds.assign(1, pollfd{signals.fd, POLLIN, 0});
    for (const Passed& passed : watch.pipes)
      if (passed.fd >= 0) fds.push_back(pollfd{passed.fd, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), timeout < 0 ? -1 : static_cast<int>(timeout * 1000) + 1);
    if (ready < 0 && errno != EINTR) return -1;
    for (Passed& passed : watch.pipes) {
      if (passed.fd < 0) continue;
      for (const pollfd& p : fds)
        if (p.fd == passed.fd && p.revents) readPassed(watch, passed, false);
    }
    now = monotonicSeconds();
    touchAlive(watch, now);
    if (watch.progress) watch.progress->tick(now);
    signalfd_siginfo info{};
    while (read(signals.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      int taken = static_cast<int>(info.ssi_signo);
      if (taken != SIGCHLD && signal == 0) {
        signal = taken;
        for (pid_t pid : pids) kill(pid, SIGTERM);
        // A worker that stops takes no chunk any more: its name is free
        // at once for a worker started in its place.
        releaseName(watch.dirFd, watch.worker, watch.aliveFd);
      }
    }
  }
}

std::string howItEnded(int status) {
  if (WIFEXITED(status)) return formatText("exited with status %d", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return formatText("was killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return "ended in an unknown way";
}

// Creates NAME in WORK (open as `dirFd`) if nobody has: true when this call
// created it.
bool createOnce(int dirFd, const std::string& dir, const std::string& name, std::string_view text,
                std::string& error) {
  int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno != EEXIST) error = cannot("create", dir + "/" + name, errno);
    return false;
  }
  if (writeAll(fd, text) != 0 || closeChecked(fd) != 0) error = cannot("write", dir + "/" + name, errno);
  return error.empty();
}

// A stop signal that came while no vemlox ran: taken before the next chunk
// is, so that none starts after it.
int pendingStop(const Signals& signals) {
  sigset_t stops = signals.wait;
  sigdelset(&stops, SIGCHLD);
  siginfo_t info{};
  timespec now{};
  int taken = sigtimedwait(&stops, &info, &now);
  return taken > 0 ? taken : 0;
}

std::string signalText(int signal) { return formatText("signal %d (%s)", signal, strsignal(signal)); }

// Creates WORK/stop, which holds why, once: the first reason stays. Where
// it cannot be made, the other workers go on taking chunks, so it says so.
void stopWork(int dirFd, const std::string& dir, const std::string& reason) {
  std::string error;
  createOnce(dirFd, dir, stopName, plainText(reason) + "\n", error);
  if (!error.empty()) printWarning(error + "; the other workers go on taking chunks");
}

// Ends this process as SIGTERM does when the process that started it ends,
// however that ends (SIGKILL too), so that no worker or chunk's vemlox
// outlives its parent. The parent may have ended before the death signal
// was set: then it ends at once. The signal fires when the parent's thread
// ends, so work and its workers stay single-threaded.
void endWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) raise(SIGTERM);
}

// The work that started this worker (0 in a named worker, or in work).
pid_t workParent = 0;

// A stop signal that a worker of --workers takes because its work ended
// came to every worker of that work alike, so it leaves no stop file: a
// work resumed at once must not find one written after it released the
// chunks.
bool workEnded() { return workParent != 0 && getppid() != workParent; }

// Waits until no vemlox holds the lock of WORK/I, at most `lockWait`
// seconds; a directory not there yet holds none. The lock is let go at
// once: the claim keeps any other worker away from the chunk.
void waitForChunkLock(int dirFd, const std::string& chunkDir) {
  int fd = openat(dirFd, chunkDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  double until = monotonicSeconds() + lockWait;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EINTR || errno == EWOULDBLOCK) &&
         monotonicSeconds() < until) {
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  close(fd);
}

// One worker: takes chunk after chunk until none is left, one failed or a
// stop signal came. Its log lines go to `logFd`; each chunk's vemlox gets
// `chunkStderr` as its standard error when that is not -1. `watch` holds
// its alive mark (holdName), touched while it works and let go at its end.
std::string workLoop(const WorkSettings& settings, const std::string& name, int dirFd, int logFd,
                     const Signals& signals, int& signal, Waiting& watch, int chunkStderr) {
  std::string host = hostName();
  std::string claim = formatText("worker %s on %s, pid %ld\n", name.c_str(), host.c_str(), static_cast<long>(getpid()));
  watch.touchEvery = aliveWindow() / 6;
  watch.touched = monotonicSeconds();
  std::string result;
  for (size_t index = 0; index < settings.chunks && signal == 0; ++index) {
    if ((signal = pendingStop(signals)) != 0) {
      if (!workEnded()) stopWork(dirFd, settings.dir, signalText(signal) + " in worker " + name);
      break;
    }
    struct stat st{};
    if (fstatat(dirFd, stopName, &st, AT_SYMLINK_NOFOLLOW) == 0) break;
    std::string error;
    if (!createOnce(dirFd, settings.dir, handoutClaimName(settings.plan, index), claim, error)) {
      if (!error.empty()) {
        result = error;
        break;
      }
      continue;  // another worker has it
    }
    touchAlive(watch, monotonicSeconds());
    std::string chunkDir = settings.plan ? plannedChunkDir(*settings.plan, index) : chunkDirName(index);
    std::string listPath =
        settings.dir + "/" + (settings.plan ? plannedListName(*settings.plan, index) : chunkListName(index)), text;
    if (std::string readError = readWholeFile(listPath, text); !readError.empty()) {
      stopWork(dirFd, settings.dir, readError);
      result = readError;
      break;
    }
    // A chunk whose vemlox had begun (an earlier work stopped in it) goes on.
    std::string began = chunkDir + "/" + metaName;
    bool resume = settings.resume && fstatat(dirFd, began.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::vector<std::string> command = chunkCommand(settings, index, parseInputList(text), resume);
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);

    waitForChunkLock(dirFd, chunkDir);
    double start = clockSeconds(CLOCK_REALTIME), begun = monotonicSeconds();
    pid_t self = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      result = formatText("chunk %zu: cannot start '%s': %s", index, argv[0], strerror(errno));
      stopWork(dirFd, settings.dir, result);
      break;
    }
    if (pid == 0) {
      sigprocmask(SIG_SETMASK, &signals.original, nullptr);
      // The death signal stays across exec: vemlox ends on it as on a
      // TERM, killing its run's processes and writing no row for that run.
      endWithParent(self);
      // A group of its own: whatever a chunk's runs signal to their group
      // stays in the chunk; work passes the signals it takes on itself.
      setpgid(0, 0);
      // Runs side by side must not take turns at one terminal.
      int null = open("/dev/null", O_RDONLY);
      if (null > 0) {
        dup2(null, 0);
        close(null);
      }
      if (chunkStderr >= 0) dup2(chunkStderr, STDERR_FILENO);
      if (settings.plan)
        for (const auto& [name, value] : settings.plan->groups[settings.plan->chunks[index].group].env)
          setenv(name.c_str(), value.c_str(), 1);
      execvp(argv[0], argv.data());
      printError(formatText("cannot run '%s': %s", argv[0], strerror(errno)));
      _exit(127);
    }
    int status = 0;
    if (waitOne({pid}, signals, watch, signal, status) < 0) {
      result = formatText("chunk %zu: cannot wait for vemlox: %s", index, strerror(errno));
      break;
    }
    double runtime = monotonicSeconds() - begun;
    std::string line =
        formatText("%zu\t%s\t%.3f\t%.3f\t%d\t%d\t%s\n", index, name.c_str(), start, runtime,
                   WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0, host.c_str());
    if (writeAll(logFd, line) != 0) {
      result = cannot("write", settings.dir + "/" + joblogPartName(name), errno);
      break;
    }
    if (signal != 0) {
      if (!workEnded()) stopWork(dirFd, settings.dir, signalText(signal) + " in worker " + name);
      break;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      stopWork(dirFd, settings.dir, formatText("chunk %zu: vemlox %s", index, howItEnded(status).c_str()));
      result = formatText("chunk %zu: vemlox %s; see '%s/%s' (no further chunk is started)", index,
                          howItEnded(status).c_str(), settings.dir.c_str(), chunkDir.c_str());
      break;
    }
    // A planned chunk's group is a work directory of its own, whose
    // readers look for its done.J: the hand-out's mark too.
    if (!createOnce(dirFd, settings.dir, handoutDoneName(settings.plan, index), "", error) && !error.empty()) {
      result = error;
      break;
    }
  }
  releaseName(dirFd, name, watch.aliveFd);
  return result;
}

// A lock on `cpu` among the pinned workers of this machine, whoever runs
// them: a UNIX socket bound to an abstract name of that CPU. The kernel
// drops it when the last descriptor goes, also when its holder is killed,
// and it leaves no file behind. -1 when another worker holds it (or no
// socket can be made).
int lockCpu(int cpu) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = formatText("vemlox-shard-cpu-%d", cpu);
  memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The next CPU of `cpus` from `next` on that no pinned worker holds, locked
// in `lock`; -1 when none is free.
int takeFreeCpu(const std::vector<int>& cpus, size_t& next, int& lock) {
  while (next < cpus.size()) {
    int cpu = cpus[next++];
    if ((lock = lockCpu(cpu)) >= 0) return cpu;
  }
  return -1;
}

// How many chunks ran to the end.
size_t doneCount(int dirFd, size_t chunks, const CampaignPlan* plan) {
  size_t done = 0;
  for (size_t index = 0; index < chunks; ++index) {
    struct stat st{};
    done += fstatat(dirFd, handoutDoneName(plan, index).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  return done;
}

// The chunks of WORK that did not run to the end.
std::vector<size_t> notDone(const std::string& dir, size_t chunks, const CampaignPlan* plan) {
  std::vector<size_t> left;
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return left;
  for (size_t index = 0; index < chunks; ++index) {
    struct stat st{};
    if (fstatat(dirFd, handoutDoneName(plan, index).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) left.push_back(index);
  }
  close(dirFd);
  return left;
}

// Lets go of WORK/merging after a failed merge, so that a later worker
// merges; one that stays keeps every later worker from merging.
void releaseMerging(int dirFd, const std::string& dir) {
  if (unlinkat(dirFd, mergingName, 0) != 0 && errno != ENOENT)
    printWarning(cannot("remove", dir + "/" + mergingName, errno) + "; no later worker merges");
}

// Merges the chunks when this worker is the first to find them all done.
std::string mergeWhenLast(const WorkSettings& settings, int dirFd) {
  std::string error;
  if (doneCount(dirFd, settings.chunks, settings.plan) != settings.chunks || !createOnce(dirFd, settings.dir, mergingName, "", error)) return error;
  if (settings.plan) {
    if (std::string mergeError = mergeCampaign(settings.dir, settings.mergeInto); !mergeError.empty()) {
      releaseMerging(dirFd, settings.dir);
      return mergeError;
    }
    createOnce(dirFd, settings.dir, mergedName, "", error);
    return error;
  }
  MergeSettings merge;
  merge.outDir = settings.mergeInto;
  merge.positions = settings.dir + "/" + positionsName;
  for (size_t index = 0; index < settings.chunks; ++index)
    merge.shardDirs.push_back(settings.dir + "/" + chunkDirName(index));
  if (std::string mergeError = mergeShards(merge); !mergeError.empty()) {
    // A failed merge leaves the chunks as they were: it can run again.
    releaseMerging(dirFd, settings.dir);
    return mergeError;
  }
  createOnce(dirFd, settings.dir, mergedName, "", error);
  return error;
}

// The log lines of `text` after its header, if any.
void addLogLines(const std::string& text, std::vector<std::string>& lines) {
  std::vector<std::string> all;
  splitLines(text, all);
  for (std::string& line : all)
    if (!line.empty() && line.rfind("Chunk\t", 0) != 0) lines.push_back(std::move(line));
}

size_t chunkOf(const std::string& line) { return strtoull(line.c_str(), nullptr, 10); }

}  // namespace

std::string harnessOptionProblem(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size() && args[i] != "--"; i++) {
    const HarnessOption* option = findHarnessOption(args[i].c_str());
    if (!option) continue;
    if (option->workRefuses) return "work: '" + args[i] + "' among the vemlox options: " + option->workRefuses;
    // A value is no option, whatever it looks like ("--labPref --out").
    bool takesValue = option->kind == OptionKind::text || option->kind == OptionKind::number;
    if (takesValue && i + 1 < args.size() && args[i + 1] != "--") i++;
  }
  return "";
}

std::vector<std::string> chunkCommand(const WorkSettings& settings, size_t index,
                                      const std::vector<std::string>& inputs, bool resume) {
  if (settings.plan) {
    const PlanGroup& group = settings.plan->groups[settings.plan->chunks[index].group];
    std::vector<std::string> command = {settings.vemlox, "--out", settings.dir + "/" + plannedChunkDir(*settings.plan, index)};
    if (resume) command.push_back("--resume");
    command.insert(command.end(), group.options.begin(), group.options.end());
    command.insert(command.end(), inputs.begin(), inputs.end());
    command.push_back("--");
    command.insert(command.end(), group.command.begin(), group.command.end());
    return command;
  }
  std::vector<std::string> command = {settings.vemlox, "--out", settings.dir + "/" + chunkDirName(index)};
  if (resume) command.push_back("--resume");
  bool inserted = false;
  for (const std::string& arg : settings.args) {
    if (!inserted && arg == "--") {
      command.insert(command.end(), inputs.begin(), inputs.end());
      inserted = true;
    }
    command.push_back(arg);
  }
  return command;
}

std::string releaseChunks(const std::string& dir, size_t chunks, const CampaignPlan* plan) {
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return cannot("open", dir, errno);
  std::string error;
  for (size_t index = 0; index < chunks && error.empty(); ++index) {
    struct stat st{};
    if (fstatat(dirFd, handoutDoneName(plan, index).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (unlinkat(dirFd, handoutClaimName(plan, index).c_str(), 0) != 0 && errno != ENOENT)
      error = cannot("remove", dir + "/" + handoutClaimName(plan, index), errno);
  }
  if (error.empty() && unlinkat(dirFd, stopName, 0) != 0 && errno != ENOENT)
    error = cannot("remove", dir + "/" + stopName, errno);
  close(dirFd);
  return error;
}

std::string runWork(const WorkSettings& settings, int& signal) {
  signal = 0;
  if (!settings.plan && std::find(settings.args.begin(), settings.args.end(), "--") == settings.args.end())
    return "work: no '--' before the tool command";
  int dirFd = open(settings.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return cannot("open", settings.dir, errno);
  // The workers' names first, before anything in WORK changes: a worker
  // whose name a live one holds is refused, and a signal meanwhile ends
  // this process as it would without work.
  std::vector<std::string> workerNames;
  if (!settings.worker.empty()) workerNames.push_back(settings.worker);
  for (size_t w = 0; settings.worker.empty() && w < settings.workers; ++w) workerNames.push_back(std::to_string(w));
  std::vector<int> nameFds;
  for (const std::string& worker : workerNames) {
    std::string error;
    int fd = holdName(dirFd, settings.dir, worker, error);
    if (fd < 0) {
      for (size_t w = 0; w < nameFds.size(); ++w) releaseName(dirFd, workerNames[w], nameFds[w]);
      close(dirFd);
      return error;
    }
    nameFds.push_back(fd);
  }
  std::string early;
  if (settings.resume && settings.worker.empty()) early = releaseChunks(settings.dir, settings.chunks, settings.plan);
  Signals signals;
  if (early.empty()) early = takeSignals(signals);
  if (!early.empty()) {
    for (size_t w = 0; w < nameFds.size(); ++w) releaseName(dirFd, workerNames[w], nameFds[w]);
    close(dirFd);
    return early;
  }

  // A named worker (one of a cluster's tasks) works in this process and
  // keeps a log of its own.
  if (!settings.worker.empty()) {
    Waiting watch;
    watch.aliveFd = nameFds[0];
    watch.dirFd = dirFd;
    watch.worker = settings.worker;
    std::string name = joblogPartName(settings.worker);
    int logFd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (logFd < 0) {
      std::string error = cannot("open", settings.dir + "/" + name, errno);
      releaseName(dirFd, settings.worker, watch.aliveFd);
      close(dirFd);
      return error;
    }
    std::string error;
    struct stat st{};
    if (fstat(logFd, &st) == 0 && st.st_size == 0 && writeAll(logFd, logHeader) != 0)
      error = cannot("write", settings.dir + "/" + name, errno);
    // The chunks write their standard error into a pipe that this process
    // passes on, under its progress line.
    int ends[2] = {-1, -1};
    if (error.empty() && pipe2(ends, O_CLOEXEC) != 0) error = formatText("cannot make a pipe: %s", strerror(errno));
    Progress progress;
    if (error.empty()) {
      fcntl(ends[0], F_SETFL, O_NONBLOCK);
      watch.pipes.push_back(Passed{ends[0], ""});
      progress.start(settings, dirFd, true);
      watch.progress = &progress;
      error = workLoop(settings, settings.worker, dirFd, logFd, signals, signal, watch, ends[1]);
      close(ends[1]);
      for (Passed& passed : watch.pipes) readPassed(watch, passed, true);
      progress.erase();
      for (Passed& passed : watch.pipes)
        if (passed.fd >= 0) close(passed.fd);
    }
    releaseName(dirFd, settings.worker, watch.aliveFd);
    if (closeChecked(logFd) != 0 && error.empty()) error = cannot("write", settings.dir + "/" + name, errno);
    if (error.empty() && signal == 0 && !settings.mergeInto.empty()) error = mergeWhenLast(settings, dirFd);
    close(dirFd);
    return error;
  }

  // Workers 0 to J-1 as child processes. With --cpus each takes the next
  // CPU of the list that no pinned worker on this machine holds (of this
  // work or another), and holds it until it ends; the children it starts
  // inherit the placement. Workers that find none free run unpinned.
  std::vector<pid_t> workers;
  std::vector<std::string> names;  // of each of `workers`
  Waiting watch;
  std::string error;
  size_t nextCpu = 0, unpinned = 0;
  pid_t self = getpid();
  for (size_t w = 0; w < settings.workers && error.empty(); ++w) {
    std::string name = std::to_string(w), part = joblogPartName(name);
    int logFd = openat(dirFd, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (logFd < 0) {
      error = cannot("create", settings.dir + "/" + part, errno);
      break;
    }
    // Taken just before the fork, so that no other worker inherits it.
    int cpuLock = -1;
    int cpu = settings.cpus.empty() ? -1 : takeFreeCpu(settings.cpus, nextCpu, cpuLock);
    if (!settings.cpus.empty() && cpu < 0 && unpinned++ == 0)
      printWarning(formatText("only %zu of the CPUs of --cpus %s free (pinned workers of another campaign on this "
                              "machine hold the others): %zu of the %zu workers run unpinned",
                              w, w == 1 ? "is" : "are", settings.workers - w, settings.workers));
    // The worker's standard error, and so its chunks', is a pipe to this
    // process, which passes its lines on whole.
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
      error = formatText("cannot make a pipe: %s", strerror(errno));
      close(logFd);
      if (cpuLock >= 0) close(cpuLock);
      break;
    }
    pid_t pid = fork();
    if (pid == 0) {
      // TERM stays blocked and is read from the signalfd, so the worker
      // stops its chunk's vemlox and ends as on any stop signal.
      endWithParent(self);
      workParent = self;
      dup2(ends[1], STDERR_FILENO);
      close(ends[1]);
      close(ends[0]);
      for (Passed& passed : watch.pipes) close(passed.fd);
      // Its own name alone: the others' go with their workers.
      for (size_t k = 0; k < nameFds.size(); ++k)
        if (k != w) close(nameFds[k]);
      if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
          printWarning(formatText("worker %zu: cannot pin to CPU %d: %s", w, cpu, strerror(errno)));
      }
      int workerSignal = 0;
      Waiting own;
      own.aliveFd = nameFds[w];
      own.dirFd = dirFd;
      own.worker = name;
      std::string workerError = workLoop(settings, name, dirFd, logFd, signals, workerSignal, own, -1);
      if (closeChecked(logFd) != 0 && workerError.empty())
        workerError = cannot("write", settings.dir + "/" + part, errno);
      if (!workerError.empty()) printError(workerError);
      _exit(workerError.empty() ? 0 : 1);
    }
    close(logFd);
    close(ends[1]);
    if (cpuLock >= 0) close(cpuLock);  // the worker holds it
    if (pid < 0) {
      error = formatText("cannot start worker %zu: %s", w, strerror(errno));
      close(ends[0]);
    } else {
      fcntl(ends[0], F_SETFL, O_NONBLOCK);
      watch.pipes.push_back(Passed{ends[0], ""});
      workers.push_back(pid);
      names.push_back(name);
    }
  }
  if (!error.empty()) {
    for (pid_t pid : workers) kill(pid, SIGTERM);
    stopWork(dirFd, settings.dir, error);
  }
  Progress progress;
  progress.start(settings, dirFd, false);
  progress.setWorkers(workers.size());
  watch.progress = &progress;
  bool failed = false;
  std::vector<std::string> lost;  // the workers that a signal ended
  while (!workers.empty()) {
    int status = 0;
    pid_t done = waitOne(workers, signals, watch, signal, status);
    if (done < 0) {
      if (error.empty()) error = formatText("cannot wait for the workers: %s", strerror(errno));
      break;
    }
    size_t at = static_cast<size_t>(std::find(workers.begin(), workers.end(), done) - workers.begin());
    // A worker that was killed could not take its alive mark away; this
    // work holds its name too, until now.
    size_t index = static_cast<size_t>(std::find(workerNames.begin(), workerNames.end(), names[at]) - workerNames.begin());
    releaseName(dirFd, names[at], nameFds[index]);
    workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(at));
    progress.setWorkers(workers.size());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    if (WIFSIGNALED(status)) lost.push_back("worker " + names[at] + " " + howItEnded(status));
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Those of workers that never started; a worker that no wait saw end
  // still holds its own.
  for (size_t w = 0; w < nameFds.size(); ++w) {
    if (std::find(names.begin(), names.end(), workerNames[w]) != names.end() && nameFds[w] >= 0) close(nameFds[w]);
    else releaseName(dirFd, workerNames[w], nameFds[w]);
  }
  for (Passed& passed : watch.pipes) readPassed(watch, passed, true);
  progress.erase();
  for (Passed& passed : watch.pipes)
    if (passed.fd >= 0) close(passed.fd);

  // One log, in chunk order, from the workers' parts and, when this work
  // goes on with an earlier one, that one's log.
  std::string logPath = settings.dir + "/" + joblogName;
  // A log or a part that cannot be read is left out, and stays on disk.
  std::vector<std::string> lines;
  bool missing = false;
  if (std::string text; settings.resume) {
    if (std::string readError = readWholeFile(logPath, text, &missing); readError.empty()) addLogLines(text, lines);
    else printWarning(readError + "; its lines are left out of the new log");
  }
  for (size_t w = 0; w < settings.workers; ++w) {
    std::string part = settings.dir + "/" + joblogPartName(std::to_string(w)), text;
    if (std::string readError = readWholeFile(part, text, &missing); !readError.empty()) {
      printWarning(readError + "; its lines are left out of '" + logPath + "'");
    } else if (!missing) {
      addLogLines(text, lines);
      // A part that stays would join its lines in again on --resume.
      if (unlink(part.c_str()) != 0 && errno != ENOENT)
        printWarning(cannot("remove", part, errno) + "; --resume would log its chunks twice");
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return chunkOf(a) < chunkOf(b); });
  std::string log = logHeader;
  for (const std::string& line : lines) log += line + "\n";
  size_t succeeded = doneCount(dirFd, settings.chunks, settings.plan);
  if (std::string writeError = writeWholeFile(logPath, log); !writeError.empty() && error.empty()) error = writeError;
  close(dirFd);
  if (!error.empty() || signal != 0) return error;
  if (failed || succeeded != settings.chunks) {
    std::vector<size_t> left = notDone(settings.dir, settings.chunks, settings.plan);
    std::string text = formatText("%zu of %zu chunks ran to the end", succeeded, settings.chunks);
    if (!left.empty()) text += (left.size() == 1 ? "; chunk " : "; chunks ") + chunkNumbers(left) + " unfinished";
    for (size_t i = 0; i < lost.size(); ++i) text += (i ? ", " : " (") + lost[i];
    if (!lost.empty()) text += ")";
    return text + "; see '" + logPath + "'";
  }
  return "";
}
