/*
 * Runs a checker over the answer of a finished run and turns its exit status, output and effect on
 * the capture into one verdict. checkAnswer carries the flow: it turns away runs that did not end
 * on their own, opens the files the checker may see, launches and watches it, then weighs the
 * result. makeProofFile belongs before the run and settleProof after the check, since the verdict
 * decides whether the proof stays. Errors that should stop the batch come back as text, with ""
 * for success, while trouble with a single check goes into the CheckOutcome.
 */
#include "run/check.h"

#include "resultdir/clock.h"
#include "resultdir/io.h"
#include "resultdir/message.h"
#include "run/launch.h"
#include "run/progress.h"
#include "run/settings.h"
#include "run/watch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char* checkerVerdict(const RunResult& result) {
  // The status is only meaningful once the wait succeeded, so `waited` is tested first. A checker
  // that was killed gives error even if its status reads as a normal exit with 0.
  if (!result.waited || result.killed != Kill::none || !WIFEXITED(result.status)) return "error";
  switch (WEXITSTATUS(result.status)) {
    case 0: return "ok";
    case 1: return "failed";
    case 2: return "unchecked";
    default: return "error";
  }
}

std::string whyNotChecked(const RunResult& result, const RunLimits& limits, bool proofStopped) {
  if (proofStopped) return "the run was stopped by the proof limit";
  // Limits are asked about before the signal, because a run killed for its limit also ends by a
  // signal and would otherwise be reported as a plain signal death. A normal exit with any status
  // falls through to "".
  std::string limit = stoppingLimit(result, limits);
  if (limit == "cpu") return "the run was stopped by the cpu limit";
  if (limit == "wall") return "the run was stopped by the wall-clock limit";
  if (limit == "mem") return "the run was stopped by the memory limit";
  if (!result.waited) return "the end of the run is unknown (its wait failed)";
  if (WIFSIGNALED(result.status)) {
    int signal = WTERMSIG(result.status);
    // Null for a signal without an abbreviation, such as a real-time signal; the text then carries
    // the number alone.
    const char* name = sigabbrev_np(signal);
    return formatText("the run was ended by signal %d", signal) + (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "";
}

bool isVemloxCheck(const std::string& checker) {
  // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole string is compared. For
  // "/opt/vemlox-check" the comparison starts at 5.
  return checker.compare(checker.rfind('/') + 1, std::string::npos, "vemlox-check") == 0;
}

std::vector<std::string> checkerArguments(const std::string& checker, const std::string& input, Answer answer,
                                          bool proof, bool lrat) {
  std::vector<std::string> words;
  if (isVemloxCheck(checker)) {
    words = {checker, "--answer", answerName(answer)};
    if (lrat) words.insert(words.end(), {"--lrat", "/dev/fd/5"});
    words.insert(words.end(), {"--", input, "/dev/fd/3"});
  } else {
    words = {checker, input.compare(0, 1, "-") == 0 ? "./" + input : input, "/dev/fd/3"};
  }
  if (proof) words.push_back("/dev/fd/4");
  return words;
}

std::string vouchedAnswer(const std::string& output) {
  std::string vouched;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (output.compare(start, 4, "ok: ") == 0) {
      // Each "ok: " line discards what an earlier one vouched for, so "ok: sat, x" followed by
      // "ok: done" yields "".
      vouched.clear();
      // The compared length is 4 for "ok: ", the answer, and 1 for the comma: 8 for sat, 10 for
      // unsat. The comma keeps a longer word such as "ok: satisfied" from counting as sat.
      for (const char* answer : {"sat", "unsat"})
        if (output.compare(start, 5 + strlen(answer), std::string("ok: ") + answer + ",") == 0) vouched = answer;
    }
    start = end + 1;
  }
  return vouched;
}

namespace {

// Writes NAME.check for a run that the harness did not check.
std::string writeCheckFile(const ResultDir& dir, const std::string& name, const std::string& text) {
  int fd = openIn(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0700);
  if (fd < 0 && errno == ELOOP)
    return "'" + pathIn(dir, name) + "' is a symbolic link; vemlox never writes through one";
  if (fd < 0) return cannot("create", pathIn(dir, name), errno);
  int error = writeAll(fd, text);
  // Closed even after a failed write, so the descriptor does not leak; the write's error is the
  // one reported.
  int closeError = closeChecked(fd);
  if (error || closeError) return cannot("write", pathIn(dir, name), error ? error : closeError);
  return "";
}

// What tells a capture that was changed from one that was not: a write, a
// truncation or a rename over it changes its inode, its size or its change
// time, which no process of an ordinary user can set back.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The last 64 KiB of the checker's output, from its last whole line on:
// where its verdict line stands, whatever else it printed before.
std::string outputTail(const ResultDir& dir, const std::string& name) {
  std::string text;
  int fd = openIn(dir, name.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0) return text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t most = 64 * 1024;
    off_t from = st.st_size > most ? st.st_size - most : 0;
    text.resize(static_cast<size_t>(st.st_size - from));
    ssize_t n = pread(fd, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A tail that starts inside the file probably starts inside a line, so everything through the
    // first newline goes. With 70000 bytes, reading starts at 4464. A tail without a newline is
    // dropped whole, and the caller then finds no verdict line.
    if (from > 0) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
  }
  close(fd);
  return text;
}

// Unlinks `name` of the directory; one that is gone already is fine.
std::string removeIn(const ResultDir& dir, const std::string& name) {
  if (unlinkat(dir.fd, name.c_str(), 0) != 0 && errno != ENOENT) return cannot("remove", pathIn(dir, name), errno);
  return "";
}

// Makes `name` afresh, empty, through the handle: whatever is there is
// unlinked first (a link planted there goes, never followed), then the
// file is created exclusively. Returns the descriptor (O_WRONLY) or -1 with
// the error in `error`.
int createFresh(const ResultDir& dir, const std::string& name, std::string& error) {
  error = removeIn(dir, name);
  if (!error.empty()) return -1;
  // O_EXCL makes the open fail if something took the name again after the unlink. The caller owns
  // the returned descriptor.
  int fd = openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) error = cannot("create", pathIn(dir, name), errno);
  return fd;
}

// The limit that stopped the checker, for the warning: "cpu limit of 480
// seconds", "wall-clock limit of 80 seconds", "memory limit"; "" for none.
std::string checkLimitText(const RunResult& result, const RunLimits& limits) {
  std::string limit = stoppingLimit(result, limits);
  if (limit == "cpu") return formatText("cpu limit of %.0f seconds", limits.cpuSeconds);
  if (limit == "wall") return formatText("wall-clock limit of %.0f seconds", limits.wallSeconds);
  if (limit == "mem") return "memory limit";
  return "";
}

std::string noSpaceError(const ResultDir& dir, const RunFiles& run) {
  return "no space left on the file system of result directory '" + dir.path + "': the check of " + run.label +
         " may be cut short, so it gets no row";
}

}  // namespace

std::string checkAnswer(const RunSettings& settings, const ResultDir& dir, const RunFiles& run,
                        const std::string& checkName, Answer answer, const RunResult& runResult, Backend& backend,
                        const RunLimits& limits, CheckOutcome& outcome) {
  outcome = CheckOutcome();
  if (std::string why = whyNotChecked(runResult, limits, run.proofStopped); !why.empty()) {
    outcome.verdict = "unchecked";
    return writeCheckFile(dir, checkName, "unchecked: " + why + "\n");
  }
  if (settings.verbose) printf("checking the answer with %s\n", settings.checker.c_str());
  int capture = openIn(dir, run.stdoutName.c_str(), O_RDONLY);
  struct stat before;
  if (capture < 0 || fstat(capture, &before) != 0) {
    if (capture >= 0) close(capture);
    outcome.verdict = "error";  // no capture to check
    return "";
  }
  if (std::string error = backend.startRun(); !error.empty()) {
    close(capture);
    return error;
  }
  // The proof read-only, never through a link; the certificate, with
  // --keepProofs, a new file that vemlox-check writes through /dev/fd/5.
  std::vector<int> passFds = {capture};
  bool proof = !run.proofName.empty();
  bool lrat = proof && settings.keepProofs && isVemloxCheck(settings.checker);
  // The order of passFds matches the /dev/fd/3, 4 and 5 that checkerArguments writes. A proof that
  // cannot be opened leaves -1 in its place, so the certificate still comes third.
  if (proof) passFds.push_back(openIn(dir, run.proofName.c_str(), O_RDONLY));
  if (lrat) {
    std::string error;
    passFds.push_back(createFresh(dir, lratName(captureBase(run.stdoutName)), error));
    if (passFds.back() < 0) {
      for (int fd : passFds)
        if (fd >= 0) close(fd);
      return error;
    }
  }
  std::vector<std::string> words = checkerArguments(settings.checker, run.file, answer, proof, lrat);
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must stay alive and unchanged until the
  // launch.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const RunLimits checkLimits = makeLimits(checkCpuLimit(settings), settings.wallGiven, checkWallLimit(settings),
                                           settings.applyMem, settings.memLimit);
  // Taken before the launch, so that starting the checker counts toward its wall-clock time.
  double wallStart = monotonicSeconds();
  pid_t pid = launchChecker(dir, argv.data(), checkName, passFds, backend.placement(), checkCpuLimit(settings));
  // Starts at 1: the capture stays open, because it is compared with `before` once the checker has
  // ended.
  for (size_t k = 1; k < passFds.size(); k++)
    if (passFds[k] >= 0) close(passFds[k]);
  Watch watch(pid, wallStart, checkLimits, backend);
  // The checker's output is a capture too: a file system that fills during
  // the check may cut it short.
  bool spaceRanOut = false;
  while (watchStep(watch)) {
    progressTick();
    // Once seen, a full file system stays noted, even if space is free again by the end of the
    // check.
    spaceRanOut = spaceRanOut || noSpaceLeft(dir);
  }
  RunResult result = endWatch(watch);
  outcome.interrupt = result.interrupt;
  struct stat held, named;
  // The open descriptor shows a write or truncation of the capture itself; the lookup by name
  // shows another file put in its place.
  bool changed = fstat(capture, &held) != 0 || !sameFile(before, held) ||
                 fstatat(dir.fd, run.stdoutName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(before, named);
  close(capture);
  // After an interrupt the verdict stays empty, and the caller has to look at `interrupt`, since
  // "" alone reads as success.
  if (outcome.interrupt) return "";
  if (spaceRanOut || noSpaceLeft(dir)) return noSpaceError(dir, run);
  outcome.verdict = checkerVerdict(result);
  // A limit or a changed capture outranks the exit status, so a checker that exits 0 after
  // altering its capture still gives error.
  if (std::string limit = checkLimitText(result, checkLimits); !limit.empty()) {
    outcome.verdict = "error";
    outcome.warning = "the check of " + run.file + " was stopped by its " + limit + "; its verdict is error";
  } else if (changed) {
    outcome.verdict = "error";
    outcome.warning = run.label + ": the checker changed the capture it was given; its verdict is error";
  } else if (outcome.verdict == "ok") {
    std::string vouched = vouchedAnswer(outputTail(dir, checkName));
    // A checker that prints no "ok: " line is taken at its exit status. One that exits 0 but
    // prints "ok: unsat, ..." for a run that answered sat gives error.
    if (!vouched.empty() && vouched != answerName(answer)) {
      outcome.verdict = "error";
      outcome.warning = run.label + ": the checker vouched for " + vouched + ", but the run answered " +
                        answerName(answer) + "; its verdict is error";
    }
  } else if (outcome.verdict == "failed") {
    outcome.warning = run.label + ": the " + answerName(answer) + " answer failed its check";
  }
  if (settings.verbose) printf("checker %d exited with status %d: %s\n", pid, result.status, outcome.verdict.c_str());
  return "";
}

std::string settleProof(const RunSettings& settings, const ResultDir& dir, const RunFiles& run,
                        const std::string& verdict) {
  if (run.proofName.empty()) return "";
  // Without --keepProofs, the verdicts ok, unchecked and "" all lead to removal.
  bool keep = !run.proofStopped && (settings.keepProofs || verdict == "failed" || verdict == "error");
  std::string lrat = lratName(captureBase(run.stdoutName));
  if (keep) {
    // A certificate that holds nothing certifies nothing.
    struct stat st;
    // Only the empty certificate is removed here; the proof stays. A missing certificate makes
    // fstatat fail, which leaves nothing to do.
    if (fstatat(dir.fd, lrat.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      return removeIn(dir, lrat);
    return "";
  }
  std::string error = removeIn(dir, run.proofName);
  // A missing certificate is no error to removeIn, so this also serves runs that never had one. If
  // the proof cannot be removed, the certificate is left too.
  return error.empty() ? removeIn(dir, lrat) : error;
}

std::string makeProofFile(const ResultDir& dir, const RunFiles& run) {
  std::string error;
  int fd = createFresh(dir, run.proofName, error);
  // Only the empty file is wanted, so its descriptor is closed at once.
  if (fd >= 0) close(fd);
  return error;
}
