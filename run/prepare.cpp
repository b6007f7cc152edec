// Before the first run: the warnings about the command line, and the result
// directory, made fresh or, with --resume, taken up where an earlier batch
// of the same command line stopped.
#include "run/batch.h"

#include "resultdir/csv.h"
#include "resultdir/message.h"
#include "resultdir/work.h"
#include "results/table.h"
#include "run/meta.h"
#include "run/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Warnings: the batch runs as asked, but what is most likely a mistake is
// said before hours go into it.

namespace {

bool executableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The executable file that a shell would run for `word`, or "".
std::string pathMatch(const std::string& word) {
  const char* path = getenv("PATH");
  if (!path || word.find('/') != std::string::npos) return "";
  std::string dirs = path;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + word;
    if (executableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

void warnAboutCommandLine(const RunSettings& settings) {
  std::vector<std::string> warnings = numberWarnings(settings);
  const std::string& tool = settings.toolCommand[0];
  if (!executableFile(tool)) {
    std::string match = pathMatch(tool);
    warnings.push_back("the tool '" + tool + "' is not an executable file; PATH is not searched" +
                       (match.empty() ? "" : " (there it is '" + match + "')"));
  }
  for (const std::string& file : settings.smtFiles) {
    struct stat st;
    if (file.compare(0, 2, "--") == 0)
      warnings.push_back("input '" + file + "' looks like an option; options take their value from the next argument");
    else if (stat(file.c_str(), &st) != 0)
      warnings.push_back("input '" + file + "' does not exist");
  }
  const size_t shown = 10;
  for (size_t i = 0; i < warnings.size() && i < shown; i++) printWarning(warnings[i]);
  if (warnings.size() > shown)
    printWarning(
        formatText("%zu more warning%s like these", warnings.size() - shown, warnings.size() - shown == 1 ? "" : "s"));
}

// ---------------------------------------------------------------------------
// The result directory.

namespace {

// The note of the latest list entry begun, where the batch keeps one (its
// labels repeat): in `mark`, false where there is none to go by.
bool readMark(const std::vector<std::string>& labels, const ResultDir& dir, ListedMark& mark) {
  std::string text;
  bool missing = false;
  return labelsRepeat(labels) && readIn(dir, listedName, text, &missing).empty() && !missing &&
         readListedMark(text, mark);
}

// A list of an interrupted batch: a torn last entry goes, and so does an
// entry written for the run after the last row, which the harness writes
// just before that run's row (listedEnd tells which).
std::string repairList(const RunSettings& settings, const ResultDir& dir, const char* name, size_t rows,
                       uint64_t tableSize, AppendedFile& file) {
  std::string text;
  bool missing = false;
  if (std::string error = readIn(dir, name, text, &missing); !error.empty()) return error;
  if (missing) return createFile(dir, name, "", file);
  const std::vector<std::string> labels = inputLabels(settings.smtFiles);
  ListedMark mark;
  bool marked = readMark(labels, dir, mark);
  size_t end = listedEnd(text, name[0], rows, tableSize, labels, marked ? &mark : nullptr);
  if (end < text.size())
    if (std::string error = truncateIn(dir, name, end); !error.empty()) return error;
  return openAppended(dir, name, file);
}

// The checks list of an interrupted batch that checks answers: one record
// per row, so a torn last record goes, and so does the record of the run
// after the last row, which the harness writes just before that row.
std::string repairChecks(const ResultDir& dir, size_t rows, AppendedFile& file) {
  std::string text;
  bool missing = false;
  if (std::string error = readIn(dir, checksName, text, &missing); !error.empty()) return error;
  size_t count;
  wholeRecords(text, count);
  if (count < rows)
    return formatText("cannot resume '%s': its %s list holds %zu record%s for the %zu rows of its table",
                      dir.path.c_str(), checksName, count, count == 1 ? "" : "s", rows);
  if (missing) return createFile(dir, checksName, "", file);
  size_t end = 0;
  for (size_t kept = 0; kept < rows; kept++) end = findRecord(text, end).next;
  if (end < text.size())
    if (std::string error = truncateIn(dir, checksName, end); !error.empty()) return error;
  return openAppended(dir, checksName, file);
}

// Where labels repeat, the lists note each entry before it is written (see
// AppendedFile::mark): the note of a resumed batch is kept, a new batch
// starts without one. Where no label repeats, a note of an earlier batch goes.
std::string holdMark(const RunSettings& settings, BatchFiles& files, bool fresh) {
  if (!labelsRepeat(inputLabels(settings.smtFiles))) {
    if (unlinkat(files.dir.fd, listedName, 0) != 0 && errno != ENOENT)
      return cannot("remove", pathIn(files.dir, listedName), errno);
    return "";
  }
  int fd = openIn(files.dir, listedName, O_RDWR | O_CREAT | (fresh ? O_TRUNC : 0), 0666);
  if (fd < 0 && errno == ELOOP)
    return "'" + pathIn(files.dir, listedName) + "' is a symbolic link; vemlox never writes through one";
  if (fd < 0) return cannot("open", pathIn(files.dir, listedName), errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "'" + pathIn(files.dir, listedName) + "' is not a regular file";
  }
  for (AppendedFile* list : {&files.timeouts, &files.memouts}) {
    list->table = &files.table;
    list->mark = fd;
  }
  return "";
}

// Without meta.json, a batch killed before it wrote one left at most the
// header of its table, and maybe empty lists: nothing ran, so the batch
// starts afresh (`fresh`). With anything more, what ran cannot be told.
std::string resumeWithoutMeta(const RunSettings& settings, const ResultDir& dir, bool& fresh) {
  std::string text;
  bool missing = false;
  if (std::string error = readIn(dir, statsName, text, &missing); !error.empty()) return error;
  std::string header = headerLine(settings.labels, settings.labPref);
  const std::string refusal = "cannot resume '" + dir.path + "': it holds no metadata of an earlier batch (" + metaName + ")";
  if (missing || (text.size() <= header.size() && header.compare(0, text.size(), text) == 0)) {
    fresh = true;
    return "";
  }
  size_t count;
  wholeRecords(text, count);
  if (count > 1 && text.compare(0, header.size(), header) == 0)
    return refusal + formatText(" for the %zu row%s of its table; without --resume the batch starts anew, replacing them",
                                count - 1, count == 2 ? "" : "s");
  return refusal + "; without --resume the batch starts anew, replacing its table";
}

std::string resume(const RunSettings& settings, BatchFiles& files, EarlierMeta& earlier, bool& fresh) {
  const ResultDir& dir = files.dir;
  std::string text;
  bool missing = false;
  if (std::string error = readIn(dir, metaName, text, &missing); !error.empty()) return error;
  if (missing) return resumeWithoutMeta(settings, dir, fresh);
  if (std::string error = readEarlierMeta(dir, text, earlier); !error.empty()) return error;
  if (std::string why = identityDifference(settings, earlier); !why.empty())
    return "cannot resume '" + dir.path + "': " + why;

  if (std::string error = readIn(dir, statsName, text); !error.empty()) return error;
  size_t count;
  size_t end = wholeRecords(text, count);
  std::string header = headerLine(settings.labels, settings.labPref);
  if (count == 0 || text.compare(0, header.size(), header) != 0)
    return "cannot resume '" + dir.path + "': its table does not start with the header of this command line";
  size_t rows = count - 1;
  if (rows > settings.smtFiles.size())
    return "cannot resume '" + dir.path + "': its table has more rows than there are inputs";
  // First, as it may refuse: then nothing is changed.
  if (!settings.checker.empty())
    if (std::string error = repairChecks(dir, rows, files.checks); !error.empty()) return error;
  if (end < text.size())
    if (std::string error = truncateIn(dir, statsName, end); !error.empty()) return error;
  files.firstRun = rows;
  if (std::string error = openAppended(dir, statsName, files.table); !error.empty()) return error;
  if (std::string error = repairList(settings, dir, timeoutsName, rows, end, files.timeouts); !error.empty())
    return error;
  return repairList(settings, dir, memoutsName, rows, end, files.memouts);
}

}  // namespace

std::string prepareResultDir(const RunSettings& settings, BatchFiles& files, int argc, char** argv) {
  std::string error = makeResultDir(settings.outDir, files.dir, settings.resume);
  if (!error.empty()) return error;
  EarlierMeta earlier;
  bool fresh = !settings.resume;
  if (settings.resume) {
    if (!(error = resume(settings, files, earlier, fresh)).empty()) return error;
  }
  if (!fresh) {
    if (files.firstRun == settings.smtFiles.size()) {
      // No part is added; meta.json says that the batch ran to its end,
      // also when the harness that ran its last input was killed before it
      // could say so.
      files.finished = true;
      printWarning(formatText("nothing left to run in '%s': all %zu inputs have their rows", files.dir.path.c_str(),
                              settings.smtFiles.size()));
      return finishWithoutPart(files.dir, earlier, files.firstRun);
    }
  } else {
    // The table of an earlier batch goes, as always; but not without a word.
    std::string text;
    bool missing = false;
    if (readIn(files.dir, statsName, text, &missing).empty() && !missing) {
      size_t count;
      wholeRecords(text, count);
      if (count > 1)
        printWarning(
            formatText("replacing the table of '%s' with its %zu row%s of an earlier batch; --resume would "
                       "continue that batch instead",
                       files.dir.path.c_str(), count - 1, count == 2 ? "" : "s"));
    }
    if (error.empty()) error = createFile(files.dir, statsName, headerLine(settings.labels, settings.labPref), files.table);
    if (error.empty()) error = createFile(files.dir, timeoutsName, "", files.timeouts);
    if (error.empty()) error = createFile(files.dir, memoutsName, "", files.memouts);
    // The checks list of an earlier batch would pass for this one's.
    if (error.empty() && !settings.checker.empty()) error = createFile(files.dir, checksName, "", files.checks);
    if (error.empty() && settings.checker.empty() && unlinkat(files.dir.fd, checksName, 0) != 0 && errno != ENOENT)
      error = cannot("remove", pathIn(files.dir, checksName), errno);
    if (!error.empty()) return error;
  }
  if (!(error = holdMark(settings, files, fresh)).empty()) return error;
  // Each list entry is on disk before its row is written (the table itself
  // is synced by the thread of resultdir/sync.h).
  for (AppendedFile* list : {&files.timeouts, &files.memouts, &files.checks}) list->synced = true;
  // Said once the batch is sure to run, before its first run.
  if (settings.labels.empty())
    printWarning("no --format: the table gets an empty line per run; name its columns, e.g. --format File:Status:Cpu");
  files.argc = argc;
  files.argv = argv;
  files.earlierParts = earlier.parts;
  return "";
}
