#include "run/collect.h"

#include "resultdir/csv.h"
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/sync.h"
#include "results/records.h"
#include "results/table.h"
#include "run/launch.h"
#include "run/settings.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Verbose echo of the captures.

namespace {

const char* const hashes = "########################################################\n";

// Copies a capture to standard output unchanged, in 256 KiB blocks through
// one static buffer; never the whole file in memory. When standard output
// is a file, the first block is cut short so that the others start at
// multiples of 256 KiB in it, where the page cache takes them whole, which
// sendfile does not: its pieces land wherever the banners left the offset
// (bench/echo.sh holds the difference).
void echoFile(const ResultDir& dir, const std::string& name) {
  fflush(stdout);
  int in = openIn(dir, name.c_str(), O_RDONLY);
  if (in < 0) return;  // no capture: the banners frame nothing
  alignas(4096) static char block[256 * 1024];
  off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);  // -1 on a pipe or terminal
  size_t want = sizeof block - (at > 0 ? static_cast<size_t>(at) % sizeof block : 0);
  ssize_t n;
  while ((n = read(in, block, want)) > 0) {
    if (writeAll(STDOUT_FILENO, std::string_view(block, static_cast<size_t>(n))) != 0) {
      close(in);
      return;  // standard output is gone: the echo is no result to keep
    }
    want = sizeof block;
  }
  close(in);
}

void echoCaptures(const ResultDir& dir, const RunFiles& run) {
  printf("%s########################## STDOUT ######################\n%s", hashes, hashes);
  echoFile(dir, run.stdoutName);
  printf("%s########################## STDERR ######################\n%s", hashes, hashes);
  echoFile(dir, run.stderrName);
  fputs(hashes, stdout);
}

// ---------------------------------------------------------------------------
// The run's statistics and where they go.

std::string format(const char* pattern, double value) {
  char text[256];
  snprintf(text, sizeof text, pattern, value);
  return text;
}

// The labels of --format (only their statistics can reach the row), and
// those that a record may set: all but the statistics that say how the run
// ended and what it answered, which are the harness's word alone. Static:
// made once per batch, not per run, and made anew only for other labels.
struct Wanted {
  std::vector<std::string> from;
  StatNames named, recordable;
};
const Wanted& wanted(const std::vector<std::string>& labels) {
  static Wanted cached;
  if (cached.from != labels) {
    cached.from = labels;
    cached.named = StatNames(labels.begin(), labels.end());
    cached.recordable = cached.named;
    for (const char* verdict : {"Checked", "Answer", "Limit", "Exit", "Signal"}) cached.recordable.erase(verdict);
  }
  return cached;
}

// Adds the records of one capture, and finds the answer in it with
// `answer`; a capture that cannot be opened adds none.
void mergeCapture(const RunSettings& settings, const ResultDir& dir, const std::string& name, StatMap& stats,
                  Answer* answer = nullptr) {
  int fd = openIn(dir, name.c_str(), O_RDONLY);
  mergeStatRecords(fd, wanted(settings.labels).recordable, stats, settings.verbose, answer);
  if (fd >= 0) close(fd);
}

// The run's answer: the last answer line of its standard output, else as
// its exit status says it (10 sat, 20 unsat, as SAT solvers exit).
Answer runAnswer(Answer fromOutput, const RunResult& result) {
  if (fromOutput != Answer::None || !result.waited || !WIFEXITED(result.status)) return fromOutput;
  if (WEXITSTATUS(result.status) == 10) return Answer::Sat;
  if (WEXITSTATUS(result.status) == 20) return Answer::Unsat;
  return Answer::None;
}

}  // namespace

std::string runStatistics(const RunSettings& settings, BatchFiles& files, const RunFiles& run, pid_t pid,
                          const RunResult& result, const RunLimits& limits, bool spaceRanOut, bool wantAnswer,
                          StatMap& stats, Answer& answer) {
  // A launcher that is gone leaves no true figures: the batch stops.
  if (!launcherError().empty()) return launcherError();
  // Whether --format names `label`; the newer statistics of the harness's
  // own cost nothing where it does not.
  const StatNames& wantedNames = wanted(settings.labels).named;
  auto named = [&wantedNames](std::string_view label) { return wantedNames.count(label) != 0; };
  if (settings.verbose) {
    printf("child %d exited with status %d\n", pid, result.status);
    echoCaptures(files.dir, run);
    printf("cpu usage = %.3lf sec\n", result.cpu);
  }

  // A full file system may have cut the captures short, and with them the
  // records, whoever filled it and whether or not it has room again: such
  // a run gets no row rather than a wrong one, and --resume redoes it.
  if (spaceRanOut || noSpaceLeft(files.dir))
    return "no space left on the file system of result directory '" + files.dir.path + "': the captures of " +
           run.label + " may be cut short, so it gets no row";

  stats.clear();
  stats["Status"] = result.waited ? std::to_string(result.status) : "-1";
  stats["File"] = run.label;
  stats["Cpu"] = format("%.3lf", result.cpu);
  stats["Sys"] = format("%.3lf", result.sys);
  stats["Wall"] = format("%.3lf", result.wall);
  if (result.waited) stats["Mem"] = format("%.1lf", result.memKiB / 1024.0);
  stats["Limit"] = run.proofStopped ? "proof" : stoppingLimit(result, limits);
  if (result.waited && named("Rss")) stats["Rss"] = format("%.1lf", result.rssKiB / 1024.0);
  if (named("Path")) stats["Path"] = run.file;
  if (result.waited && WIFEXITED(result.status) && named("Exit")) stats["Exit"] = std::to_string(WEXITSTATUS(result.status));
  if (result.waited && WIFSIGNALED(result.status) && named("Signal"))
    stats["Signal"] = std::to_string(WTERMSIG(result.status));
  wantAnswer = wantAnswer || named("Answer");
  Answer fromOutput = Answer::None;
  mergeCapture(settings, files.dir, run.stdoutName, stats, wantAnswer ? &fromOutput : nullptr);
  mergeCapture(settings, files.dir, run.stderrName, stats);
  answer = wantAnswer ? runAnswer(fromOutput, result) : Answer::None;
  if (named("Answer")) stats["Answer"] = answerName(answer);
  return "";
}

std::string keepRun(const RunSettings& settings, BatchFiles& files, const RunFiles& run, const RunResult& result,
                    const RunLimits& limits, const StatMap& stats) {
  // The launcher may have ended during the check.
  if (!launcherError().empty()) return launcherError();
  bool timedOut = isTimeout(result, limits);
  std::string error;
  static std::string entry;  // keeps its capacity between runs, as the row does
  if (timedOut || isMemout(result, limits)) {
    // The rows before it on disk first: after a power loss, only the entry
    // of the run whose row is lost can be without its row, which a resume
    // drops (see prepare.cpp).
    error = syncTableNow();
    entry.clear();
    appendListEntry(entry, run.label);
    if (error.empty()) error = appendWhole(files.dir, timedOut ? files.timeouts : files.memouts, entry);
  }
  // The check's record, whatever --format names: just before the row, as
  // the list entries are, so that a resume keeps one per row.
  if (error.empty() && files.checks.name) {
    entry.clear();
    appendField(entry, run.label);
    entry += ',';
    auto checked = stats.find("Checked");
    if (checked != stats.end()) entry += checked->second;
    entry += '\n';
    error = appendWhole(files.dir, files.checks, entry);
  }
  // The row goes out in one write; the buffer keeps its capacity between runs.
  static std::string row;
  tableRow(stats, settings.labels, row);
  if (error.empty()) error = appendWhole(files.dir, files.table, row);
  if (error.empty()) error = tableWritten();
  // Everything was written through the handle; a directory moved away or
  // swapped under the path stops the batch before the next run.
  if (error.empty()) error = checkInPlace(files.dir);
  return error;
}
