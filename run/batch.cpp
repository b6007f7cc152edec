#include "run/batch.h"

#include "resultdir/clock.h"
#include "resultdir/message.h"
#include "resultdir/names.h"
#include "resultdir/sync.h"
#include "run/backend.h"
#include "run/check.h"
#include "run/collect.h"
#include "run/launch.h"
#include "run/measure.h"
#include "run/meta.h"
#include "run/progress.h"
#include "run/rules.h"
#include "run/settings.h"
#include "run/signals.h"
#include "run/tree.h"
#include "run/watch.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// Ends the batch by `signal`: erases the progress line, removes the cgroups,
// syncs the table, brings meta.json up to date, and ends the harness by that
// signal.
// The cut run's proof goes too: the run gets no row, and a resume makes it
// afresh.
[[noreturn]] void stopByInterrupt(const RunSettings& settings, int signal, BatchFiles& files, Backend& backend,
                                  RunFiles* cut = nullptr) {
  if (cut && !cut->proofName.empty()) {
    cut->proofStopped = true;
    if (std::string error = settleProof(settings, files.dir, *cut, ""); !error.empty()) printError(error);
  }
  progressEnd();
  backend.release();
  endTableSync();
  if (std::string error = finishMeta(files.dir, std::string("signal SIG") + sigabbrev_np(signal)); !error.empty())
    printWarning(error + "; it still says the batch is running, which --resume takes as cut short");
  if (std::string error = stopTableSync(); !error.empty()) printWarning(error);
  endByInterrupt(signal);
}

// The result directory's absolute path, which the tool gets its proof path
// in: resolved once, and only when it names the directory held open.
std::string absoluteDir(const ResultDir& dir, std::string& path) {
  char resolved[PATH_MAX];
  struct stat st;
  if (!realpath(dir.path.c_str(), resolved)) return cannot("resolve the path of result directory", dir.path, errno);
  if (stat(resolved, &st) != 0 || st.st_dev != dir.dev || st.st_ino != dir.ino)
    return "result directory '" + dir.path + "' was moved or replaced";
  path = resolved;
  if (path != "/") path += '/';
  return "";
}

// Whether the proof of `run` has reached --proofMax.
bool proofReachedMax(const RunSettings& settings, const ResultDir& dir, const RunFiles& run) {
  struct stat st;
  return fstatat(dir.fd, run.proofName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         proofTooLarge(settings, static_cast<uint64_t>(st.st_size));
}

}  // namespace

std::string runBatch(const RunSettings& settings, BatchFiles& files) {
  if (files.finished) return "";
  std::vector<char*> argv = toolArguments(settings.toolCommand, settings.proof);
  std::string proofDir;
  if (settings.proof)
    if (std::string error = absoluteDir(files.dir, proofDir); !error.empty()) return error;
  const RunLimits limits =
      makeLimits(settings.cpuLimit, settings.wallGiven, settings.wallLimit, settings.applyMem, settings.memLimit);

  becomeSubreaper();
  BackendWish wish;
  wish.cpu = limits.cpuSeconds >= 0;
  wish.memory = settings.applyMem;
  wish.runs = settings.smtFiles.size() - files.firstRun;
  wish.memoryLimitBytes = settings.memLimit << 20;
  BackendChoice choice;
  std::unique_ptr<Backend> backend = makeBackend(wish, choice);
  if (!choice.warning.empty()) printWarning(choice.warning);
  if (settings.verbose && (settings.wallGiven || settings.applyMem)) {
    printf("process tree watched by %s\n", backend->description().c_str());
    if (!choice.why.empty()) printf("no cgroup: %s\n", choice.why.c_str());
  }
  std::string error = startMeta(settings, files.dir, files.argc, files.argv, files.earlierParts, files.firstRun,
                                backend->isCgroup() ? "cgroup" : "sampling");
  if (error.empty()) error = startTableSync(files.dir, files.table, openIn(files.dir, metaName, O_RDONLY));
  progressStart(settings.smtFiles.size() - files.firstRun, settings.verbose);
  // Known before the first run, so that a resumed batch names alike.
  const std::vector<std::string> labels = inputLabels(settings.smtFiles);
  const std::vector<std::string> names = captureNames(labels);
  const bool checking = !settings.checker.empty();
  RunFiles run;
  StatMap stats;
  for (size_t i = files.firstRun; i < settings.smtFiles.size() && error.empty(); i++) {
    const std::string& file = settings.smtFiles[i];
    // A signal between two runs ends the batch as one during a run does.
    if (int signal = pendingInterrupt()) stopByInterrupt(settings, signal, files, *backend);
    run.proofStopped = false;
    if (settings.verbose) printf("=== processing %s\n", file.c_str());
    run.file = file;
    run.label = labels[i];
    run.stdoutName = stdoutName(names[i]);
    run.stderrName = stderrName(names[i]);
    if (settings.proof) {
      run.proofName = proofName(names[i]);
      run.proofPath = proofDir + run.proofName;
      if (!(error = makeProofFile(files.dir, run)).empty()) break;
    }
    progressRun(file);
    if (!(error = backend->startRun()).empty()) break;
    double wallStart = monotonicSeconds();
    pid_t pid = launchTool(files.dir, run, argv, backend->placement(), settings.cpuLimit);
    if (settings.verbose) printf("waiting for child %d\n", pid);
    Watch watch(pid, wallStart, limits, *backend);
    // Between two looks: the progress line, and the free space of the
    // result directory's file system, which a run may fill and empty again
    // before it ends (a fill shorter than a look passes unseen).
    bool spaceRanOut = false;
    // A proof that reaches --proofMax stops the run at that look.
    while (watchStep(watch)) {
      progressTick();
      spaceRanOut = spaceRanOut || noSpaceLeft(files.dir);
      if (settings.proofMaxGiven && proofReachedMax(settings, files.dir, run)) {
        run.proofStopped = true;
        break;
      }
    }
    RunResult result = endWatch(watch);
    if (result.interrupt) stopByInterrupt(settings, result.interrupt, files, *backend, &run);
    if (settings.applyMem && run.outOfMemory) result.memoryEvent = true;
    Answer answer;
    error = runStatistics(settings, files, run, pid, result, limits, spaceRanOut, checking, stats, answer);
    if (!error.empty()) break;
    std::string verdict;
    if (checking && (answer == Answer::Sat || answer == Answer::Unsat)) {
      CheckOutcome check;
      error = checkAnswer(settings, files.dir, run, checkName(names[i]), answer, result, *backend, limits, check);
      if (check.interrupt) stopByInterrupt(settings, check.interrupt, files, *backend, &run);
      if (!error.empty()) break;
      stats["Checked"] = verdict = check.verdict;
      if (!check.warning.empty()) printWarning(check.warning);
    }
    // Before the row: a harness killed in between leaves a run without a
    // row, which a resume redoes with its proof made afresh.
    if (!(error = settleProof(settings, files.dir, run, verdict)).empty()) break;
    error = keepRun(settings, files, run, result, limits, stats);
    if (!error.empty()) break;
    progressFinished(isTimeout(result, limits));
    metaRunDone();
  }
  progressEnd();
  backend->release();
  // The table's last sync and meta.json's last update go side by side: a
  // resume goes by the rows on disk, whatever meta.json counted.
  endTableSync();
  std::string metaError = finishMeta(files.dir, error.empty() ? "normal" : "error");
  std::string syncError = stopTableSync();
  if (!error.empty() && !metaError.empty())
    printWarning(metaError + "; it still says the batch is running, which --resume takes as cut short");
  if (error.empty()) error = metaError;
  return error.empty() ? syncError : error;
}
