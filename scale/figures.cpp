/*
 * Turns the files a campaign's chunks leave in the work directory into progress figures, as a line
 * of text or a JSON object. CampaignReader::open comes first and counts the inputs of the chunk
 * lists. Each update then looks at the claim and done marks and reads only what the tables gained
 * since the last look, and the figures, busy time and unfinished chunks are computed from those
 * kept counts without touching the disk. The alive marks are looked at separately, by functions
 * that need only the directory's descriptor.
 */
#include "scale/figures.h"

#include "resultdir/csv.h"
#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/message.h"
#include "resultdir/work.h"
#include "scale/split.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double mtimeOf(const struct stat& st) { return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9; }

std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string secondsJson(double seconds) { return formatText("%.3f", seconds); }

}  // namespace

// The mean busy time of a done run, times the runs left, shared among the workers: 20 of 100 runs
// done in 60 busy seconds with 4 workers gives 60 / 20 * 80 / 4 = 60 s. The result is negative
// while there is nothing to judge by, and both renderings take that as unknown.
double estimateLeft(size_t total, size_t done, double busySeconds, size_t workers) {
  if (done == 0 || workers == 0) return -1;
  if (done >= total) return 0;
  return busySeconds / static_cast<double>(done) * static_cast<double>(total - done) / static_cast<double>(workers);
}

std::string figuresLine(const Figures& f) {
  std::string line = formatText("%zu/%zu runs, ", f.done, f.total);
  line += plural(f.timeouts, "timeout", "timeouts") + ", " + plural(f.memouts, "memout", "memouts");
  if (f.failedChecks >= 0) line += ", " + plural(static_cast<size_t>(f.failedChecks), "failed check", "failed checks");
  line += ", " + plural(f.workers, "worker", "workers") + ", " + clockText(f.elapsed) + " elapsed";
  if (f.eta >= 0) line += ", about " + clockText(f.eta) + " left";
  return line;
}

// A null marks a value that is not known, so that a reader can tell it from a real zero. Only the
// reason is free text and goes through jsonString; the rest are numbers, booleans and a formatted
// time.
std::string figuresJson(const Figures& f, const CampaignState& state) {
  bool stopped = state.stopped, finished = state.finished;
  const std::string& reason = state.reason;
  std::string text = formatText("{\"total\": %zu, \"done\": %zu, \"timeouts\": %zu, \"memouts\": %zu, \"failed_checks\": ",
                                f.total, f.done, f.timeouts, f.memouts);
  text += f.failedChecks >= 0 ? std::to_string(f.failedChecks) : "null";
  text += formatText(", \"workers\": %zu, \"elapsed\": ", f.workers) + secondsJson(f.elapsed);
  text += ", \"eta\": " + (f.eta >= 0 ? secondsJson(f.eta) : std::string("null"));
  text += std::string(", \"stopped\": ") + (stopped ? "true" : "false");
  text += std::string(", \"finished\": ") + (finished ? "true" : "false");
  text += ", \"reason\": " + (reason.empty() ? std::string("null") : jsonString(reason));
  text += std::string(", \"stalled\": ") + (state.stalled ? "true" : "false");
  text += std::string(", \"waiting\": ") + (state.waiting ? "true" : "false");
  text += ", \"unfinished\": [";
  for (size_t i = 0; i < state.unfinished.size(); ++i) text += (i ? ", " : "") + std::to_string(state.unfinished[i]);
  text += "], \"since\": " + (state.stalled && state.since > 0 ? "\"" + utcText(state.since) + "\"" : std::string("null"));
  return text + "}";
}

std::string CampaignReader::inPlace(size_t index, const char* prefix) const {
  // "G/J" has its list, claim and end in "G/list.J", "G/claim.J", "G/done.J".
  if (places_.empty()) return prefix + std::to_string(index);
  // For a place without a slash rfind gives npos, and npos + 1 wraps to 0: the prefix then goes
  // before the whole name.
  size_t slash = places_[index].rfind('/');
  return places_[index].substr(0, slash + 1) + prefix + places_[index].substr(slash + 1);
}

// The descriptor is kept as it is, not duplicated, so it must stay open while the reader is in
// use. A `places` that is not empty needs an entry for each chunk, since it is indexed unchecked.
// At the first list that cannot be read its error is returned, with the total covering only the
// lists before it.
std::string CampaignReader::open(int dirFd, const std::string& path, size_t chunks,
                                 const std::vector<std::string>* places) {
  dirFd_ = dirFd;
  path_ = path;
  places_ = places ? *places : std::vector<std::string>();
  chunks_.assign(chunks, Chunk());
  total_ = 0;
  for (size_t index = 0; index < chunks; ++index) {
    std::string text;
    if (std::string error = readWholeFile(path + "/" + inPlace(index, chunkListPrefix), text); !error.empty())
      return error;
    total_ += parseInputList(text).size();
  }
  return "";
}

// Hands `row` each complete record added since the last call, numbered from 0 at the start of the
// file. The content points into buffer_ and holds only during that call. False means the file
// could not be opened or is not a regular one, and the tail is then unchanged.
template <typename Row>
bool CampaignReader::readTail(size_t index, const char* name, Tail& tail, Row row) {
  std::string file = (places_.empty() ? chunkDirName(index) : places_[index]) + "/" + name;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, so that the check for a
  // regular file below can turn it away.
  int fd = openat(dirFd_, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // Another file under the name (the chunk began anew), or one cut back
  // below what was counted (a resume dropped a torn tail): read it again.
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (st.st_dev != tail.dev || st.st_ino != tail.ino || size < tail.consumed) {
    tail = Tail();
    tail.dev = st.st_dev;
    tail.ino = st.st_ino;
    row(0, std::string_view(), true);  // forget the rows counted
  }
  if (size > tail.consumed) {
    buffer_.resize(size - tail.consumed);
    // A failed or short read does no harm: only the bytes that came are parsed, and the rest are
    // asked for again at the next look.
    ssize_t got = pread(fd, buffer_.data(), buffer_.size(), static_cast<off_t>(tail.consumed));
    buffer_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::string_view text = buffer_;
    size_t pos = 0;
    while (pos < text.size()) {
      Record record = findRecord(text, pos);
      if (!record.terminated || record.unclosedQuote) break;  // torn: not yet
      row(tail.records++, record.content, false);
      pos = record.next;
    }
    // Only whole records count as consumed. With 100 bytes consumed and 50 new ones, of which 40
    // make whole records, the next look starts at 140 and reads the torn 10 bytes again with their
    // remainder.
    tail.consumed += pos;
  }
  close(fd);
  return true;
}

// The header is seen only once, as record 0, so what it says is kept in `checked` for later looks:
// -2 after a reset until the header comes, -1 when it has no Checked column, else the column's
// index.
void CampaignReader::readChunk(size_t index, Chunk& chunk) {
  readTail(index, statsName, chunk.stats, [&](size_t record, std::string_view content, bool reset) {
    if (reset) {
      chunk.checked = -2;
      chunk.failed = 0;
      return;
    }
    splitRecord(content, fields_, scratch_);
    if (record == 0) {
      chunk.checked = -1;
      for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == "Checked") chunk.checked = static_cast<long>(i);
    } else if (chunk.checked >= 0 && static_cast<size_t>(chunk.checked) < fields_.size() &&
               fields_[chunk.checked] == "failed") {
      chunk.failed++;
    }
  });
  // Nothing to do per row: for these two tables only the record count that readTail keeps in the
  // tail matters.
  auto list = [](size_t, std::string_view, bool) {};
  readTail(index, timeoutsName, chunk.timeouts, list);
  readTail(index, memoutsName, chunk.memouts, list);
  chunk.hasChecks = readTail(index, checksName, chunk.checks, [&](size_t record, std::string_view content, bool reset) {
    if (reset) {
      chunk.failedRecords.clear();
    } else if (checksVerdict(content) == "failed") {
      // Records arrive in file order, so the numbers are ascending, as the binary search in
      // figures() requires.
      chunk.failedRecords.push_back(record);
    }
  });
}

void CampaignReader::update(double now) {
  (void)now;
  // The first look visits every chunk, past gaps too, since marks may already lie anywhere; later
  // ones start at the first chunk that is not final and stop at the first without a mark.
  for (size_t index = looked_ ? firstOpen_ : 0; index < chunks_.size(); ++index) {
    Chunk& chunk = chunks_[index];
    if (chunk.final) continue;
    struct stat st{};
    bool claimed = fstatat(dirFd_, inPlace(index, claimPrefix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (claimed) chunk.claimed = mtimeOf(st);
    // Read after the look at done.I, so that a chunk seen done is read whole.
    bool done = fstatat(dirFd_, inPlace(index, donePrefix).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (done) chunk.ended = mtimeOf(st);
    if (!claimed && !done && looked_) break;  // nobody has taken it, nor any after it
    if (!claimed && !done) continue;
    readChunk(index, chunk);
    if (done) {
      chunk.final = true;
      // An end without a claim gets a span of zero, so the chunk adds nothing to the busy time.
      if (chunk.claimed == 0) chunk.claimed = chunk.ended;
    }
    if (chunk.claimed > 0 && (first_ == 0 || chunk.claimed < first_)) first_ = chunk.claimed;
    if (chunk.ended > last_) last_ = chunk.ended;
  }
  looked_ = true;
  while (firstOpen_ < chunks_.size() && chunks_[firstOpen_].final) firstOpen_++;
}

// The stats table has a header, which is taken off its record count; the timeout and memout lists
// are counted whole. The workers, the elapsed time and the estimate are not set here.
Figures CampaignReader::figures() const {
  Figures f;
  f.total = total_;
  for (const Chunk& chunk : chunks_) {
    f.done += chunk.stats.records > 0 ? chunk.stats.records - 1 : 0;
    f.timeouts += chunk.timeouts.records;
    f.memouts += chunk.memouts.records;
    // A check counts once its run has a row: the harness writes the
    // record just before the row.
    size_t rows = chunk.stats.records > 0 ? chunk.stats.records - 1 : 0;
    long failed = -1;
    if (chunk.hasChecks) {
      // Counts the failed records numbered below `rows`. With 3 rows and failures at records 1 and
      // 4 this gives 1; record 4 joins once there are 5 rows.
      failed = static_cast<long>(std::lower_bound(chunk.failedRecords.begin(), chunk.failedRecords.end(), rows) -
                                 chunk.failedRecords.begin());
    } else if (chunk.checked >= 0) {
      failed = static_cast<long>(chunk.failed);
    }
    // One chunk with checks is enough to turn the negative "no checks" into a count, even of zero.
    if (failed >= 0) f.failedChecks = (f.failedChecks < 0 ? 0 : f.failedChecks) + failed;
  }
  return f;
}

// `now` must be on the clock of the files' modification times. Claims at 100 and 150, the first
// ended at 160, give 60 + 20 = 80 s at 170.
double CampaignReader::busySeconds(double now) const {
  double busy = 0;
  for (const Chunk& chunk : chunks_) {
    if (chunk.claimed == 0) continue;
    double end = chunk.final ? chunk.ended : now;
    if (end > chunk.claimed) busy += end - chunk.claimed;
  }
  return busy;
}

size_t CampaignReader::doneChunks() const {
  size_t done = 0;
  for (const Chunk& chunk : chunks_) done += chunk.final;
  return done;
}

std::string chunkNumbers(const std::vector<size_t>& chunks) {
  std::string text;
  for (size_t i = 0; i < chunks.size(); ++i) text += (i ? ", " : "") + std::to_string(chunks[i]);
  return text;
}

std::string utcText(double seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::vector<size_t> CampaignReader::unfinished() const {
  std::vector<size_t> chunks;
  for (size_t index = 0; index < chunks_.size(); ++index)
    if (chunks_[index].claimed > 0 && !chunks_[index].final) chunks.push_back(index);
  return chunks;
}

// The latest claim or end of a chunk; rows added to a table do not move it.
double CampaignReader::lastSign() const {
  double last = last_;
  for (const Chunk& chunk : chunks_) last = std::max(last, chunk.claimed);
  return last;
}

// The environment may set the window, in seconds, if the whole text is a number above 0 and at
// most 3600; for anything else, such as "12s", it stays 30.
double aliveWindow() {
  const char* text = getenv("VEMLOX_SHARD_ALIVE_WINDOW");
  if (text && *text) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (*end == '\0' && value > 0 && value <= 3600) return value;
  }
  return 30;
}

// Calls `each` with the stat of every alive mark in WORK.
template <typename Each>
static void forEachAlive(int dirFd, Each each) {
  // closedir closes the descriptor the stream was given, so the stream gets a duplicate and the
  // caller's stays open.
  int fd = dup(dirFd);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  // The duplicate shares its read position with the original; without the rewind a second scan
  // would start where the last one ended and find nothing.
  rewinddir(dir);
  size_t prefix = sizeof alivePrefix - 1;
  while (dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).substr(0, prefix) != alivePrefix) continue;
    struct stat st{};
    // A mark removed between readdir and this call fails the stat and is passed over.
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) each(st);
  }
  closedir(dir);
}

// Stays 0 when there is no alive mark.
double lastAlive(int dirFd) {
  double last = 0;
  forEachAlive(dirFd, [&](const struct stat& st) { last = std::max(last, mtimeOf(st)); });
  return last;
}

size_t countAlive(int dirFd, double now) {
  int fd = dup(dirFd);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  rewinddir(dir);
  size_t alive = 0;
  // The bound is inclusive: at 1000 with a window of 30, a mark touched at 970 still counts.
  double since = now - aliveWindow();
  size_t prefix = sizeof alivePrefix - 1;
  while (dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).substr(0, prefix) != alivePrefix) continue;
    struct stat st{};
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && mtimeOf(st) >= since)
      alive++;
  }
  closedir(dir);
  return alive;
}
