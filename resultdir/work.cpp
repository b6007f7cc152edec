/*
 * Defines the names and text formats of a work directory, and reads such a directory, finished or
 * still running, as one table. readCampaignTable takes the chunks in order, matches each list with
 * its line of positions, has readChunk gather the rows, list entries, checks and metadata, and
 * lets rowsInListOrder put the rows, captures and checks into list order. Position ties these
 * together: row j of chunk i belongs to input j of that chunk's list, and so to positions[i][j].
 * Tables are cut at whole records, because a running chunk may end in half of one.
 */
#include "resultdir/work.h"

#include "resultdir/csv.h"
#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/message.h"
#include "resultdir/names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

std::string chunkListName(size_t index) { return chunkListPrefix + std::to_string(index); }
std::string chunkDirName(size_t index) { return std::to_string(index); }
std::string claimName(size_t index) { return claimPrefix + std::to_string(index); }
std::string doneName(size_t index) { return donePrefix + std::to_string(index); }
std::string aliveName(const std::string& worker) { return alivePrefix + worker; }
std::string joblogPartName(const std::string& worker) { return std::string(joblogName) + "." + worker; }

// Counts from 0 up to the first list that cannot be found, so a gap ends the count: lists 0, 1 and
// 3 count as 2.
size_t countChunks(int dirFd) {
  size_t count = 0;
  for (struct stat st{}; fstatat(dirFd, chunkListName(count).c_str(), &st, 0) == 0; ++count) {
  }
  return count;
}

// The chunks {0, 3} and {1, 2} give the lines "0 3" and "1 2". An empty chunk still gets its empty
// line, which keeps line numbers and chunk numbers in step.
std::string positionsText(const std::vector<std::vector<size_t>>& chunks) {
  std::string text;
  for (const std::vector<size_t>& chunk : chunks) {
    for (size_t j = 0; j < chunk.size(); ++j) {
      if (j) text += ' ';
      text += std::to_string(chunk[j]);
    }
    text += '\n';
  }
  return text;
}

std::string parsePositions(const std::string& text, const std::string& path, std::vector<std::vector<size_t>>& chunks) {
  chunks.clear();
  std::vector<std::string> lines;
  if (!splitLines(text, lines)) return "'" + path + "' ends in an unfinished line";
  size_t total = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    chunks.emplace_back();
    const std::string& line = lines[l];
    for (size_t pos = 0; pos < line.size();) {
      size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(pos, end - pos);
      // At most 18 digits always fit 64 bits, so the conversion below cannot overflow. Two spaces
      // in a row give an empty word, which is refused.
      bool digits = !word.empty() && word.size() < 19 && word.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return formatText("'%s' line %zu: '%s' is no list position", path.c_str(), l + 1, word.c_str());
      chunks.back().push_back(std::stoull(word));
      pos = end + 1;
    }
    total += chunks.back().size();
  }
  // The file names `total` numbers, so when none is out of range and none comes twice, each of 0
  // to total - 1 is there once. "0 3" and "1 2" pass with a total of 4; "0 4" and "1 2" fail at 4.
  // rowsInListOrder relies on this when it uses positions as indexes.
  std::vector<bool> seen(total, false);
  for (size_t l = 0; l < chunks.size(); ++l)
    for (size_t position : chunks[l]) {
      if (position >= total || seen[position])
        return formatText(
            "'%s' line %zu: position %zu is %s; the file must name each of "
            "0 to %zu once",
            path.c_str(), l + 1, position, position >= total ? "out of range" : "given twice", total ? total - 1 : 0);
      seen[position] = true;
    }
  return "";
}

// ---- the chunks' lists ----------------------------------------------------

std::vector<std::string> parseInputList(const std::string& text) {
  std::vector<std::string> inputs;
  // A last line without its newline still names an input, so the text is split again with one
  // added.
  if (!splitLines(text, inputs)) splitLines(text + "\n", inputs);
  // Empty lines are no inputs; they go before the count is compared with the chunk's positions.
  inputs.erase(std::remove(inputs.begin(), inputs.end(), std::string()), inputs.end());
  for (std::string& input : inputs) input = inputArgument(input);
  return inputs;
}

// A name such as -x.smt2 would read as an option on a command line, so it becomes ./-x.smt2. Its
// label stays -x.smt2, since inputLabel drops all up to the last slash.
std::string inputArgument(const std::string& entry) { return entry[0] == '-' ? "./" + entry : entry; }

// ---- the merged table ------------------------------------------------------

bool recordsOf(std::string_view text, std::vector<std::string>& records) {
  records.clear();
  for (size_t pos = 0; pos < text.size();) {
    Record record = findRecord(text, pos);
    // On failure `records` keeps the whole records before the unfinished one; readChunk goes on
    // with them for a chunk that is done.
    if (!record.terminated) return false;
    records.emplace_back(text.substr(pos, record.next - pos));
    pos = record.next;
  }
  return true;
}

// Returns the offset just past the last whole record. A header, one row and half a row give a
// count of 2 and the offset where the half row begins. A record with an unclosed quote also ends
// the walk, since its end cannot be told from text inside the quotes.
size_t wholeRecords(std::string_view text, size_t& count) {
  count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    Record record = findRecord(text, pos);
    if (!record.terminated || record.unclosedQuote) break;
    count++;
    pos = record.next;
  }
  return pos;
}

// Takes the first `rows` records and ignores those after them. With too few it returns false and
// leaves the ones it found, whose number readChunk puts in its message.
bool checksOfRows(std::string_view text, size_t rows, std::vector<std::string>& records) {
  records.clear();
  for (size_t pos = 0; pos < text.size() && records.size() < rows;) {
    Record record = findRecord(text, pos);
    if (!record.terminated || record.unclosedQuote) break;
    records.emplace_back(text.substr(pos, record.next - pos));
    pos = record.next;
  }
  return records.size() == rows;
}

std::string checksRecord(std::string_view label, std::string_view verdict) {
  std::string record;
  appendField(record, label);
  record += ',';
  appendField(record, verdict);
  return record + "\n";
}

std::string checksVerdict(std::string_view record) {
  std::vector<std::string_view> fields;
  std::string scratch;
  splitRecord(findRecord(record, 0).content, fields, scratch);
  return fields.empty() ? "" : std::string(fields.back());
}

// Text that is a JSON object in valid UTF-8 comes back byte for byte. Text that does not parse, or
// is no object, gives "", which mergedMeta writes as null.
std::string keptMeta(const std::string& text) {
  JsonValue meta;
  if (!parseJson(text, meta).empty() || !meta.isObject()) return "";
  if (!validUtf8(text)) return jsonText(meta);  // an older vemlox wrote names as raw bytes
  return text;
}

std::string mergedMeta(const std::string& version, const std::vector<std::string>& dirs,
                       const std::vector<std::string>& metas) {
  std::string text = "{\n  \"vemlox\": " + jsonString(version) + ",\n  \"shards\": [";
  for (size_t i = 0; i < dirs.size(); ++i) {
    std::string meta = i < metas.size() ? metas[i] : "";
    while (!meta.empty() && isspace(static_cast<unsigned char>(meta.back()))) meta.pop_back();
    text += (i ? ",\n" : "\n");
    text += "    {\"dir\": " + jsonString(dirs[i]) + ", \"meta\": " + (meta.empty() ? "null" : meta) + "}";
  }
  return text + "\n  ]\n}\n";
}

// Places row j of chunk i at chunks[i][j] and then closes the gaps of the rows still to come. With
// the chunks {0, 3} and {1, 2} and the rows {a, d} and {b}, the result is a, b, d. The strings are
// moved out of `rows`, which keeps its sizes but not its texts.
std::vector<std::string> rowsInListOrder(std::vector<std::vector<std::string>>& rows,
                                         const std::vector<std::vector<size_t>>& chunks) {
  size_t total = 0;
  for (const std::vector<size_t>& chunk : chunks) total += chunk.size();
  std::vector<std::string> placed(total);
  std::vector<bool> has(total, false);
  size_t count = 0;
  for (size_t i = 0; i < rows.size() && i < chunks.size(); ++i)
    for (size_t j = 0; j < rows[i].size() && j < chunks[i].size(); ++j) {
      placed[chunks[i][j]] = std::move(rows[i][j]);
      has[chunks[i][j]] = true;
      count++;
    }
  if (count == total) return placed;
  std::vector<std::string> ordered;
  ordered.reserve(count);
  for (size_t p = 0; p < total; ++p)
    if (has[p]) ordered.push_back(std::move(placed[p]));
  return ordered;
}

// Finds how much of a timeout or memout list belongs to the first `rows` rows of the table. A list
// entry can be on disk before its row is, so the last entry may be of a run whose row is still to
// come, and would then be counted for an input that is also pending.
size_t listedEnd(std::string_view list, char which, size_t rows, uint64_t tableEnd,
                 const std::vector<std::string>& labels, const ListedMark* mark) {
  size_t count;
  size_t end = wholeRecords(list, count);
  if (mark && mark->listSize <= end) {
    // The mark holds the sizes from before an entry was written. With a list size of 20 and a
    // table size of 300, a table still at 300 has no row for that entry, and the list is cut to
    // 20; once the table has grown, the list is kept whole.
    if (mark->list == which && mark->tableSize == tableEnd) end = mark->listSize;
    return end;
  }
  std::vector<std::pair<size_t, std::string>> entries;  // start, label
  for (size_t pos = 0; pos < end;) {
    Record record = findRecord(list, pos);
    entries.emplace_back(pos, listLabel(record.content));
    pos = record.next;
  }
  // Without a mark the labels decide: the last entry is dropped when it names the next input to
  // get a row and is listed more often than that label has rows. For the labels a, b, c with one
  // row, a last entry b is dropped; with two rows the next input is c, and b stays. When every
  // input has its row, nothing can be ahead.
  if (!entries.empty() && rows < labels.size()) {
    const std::string& cut = entries.back().second;
    size_t listed = 0, ran = 0;
    for (const auto& entry : entries) listed += entry.second == cut;
    for (size_t i = 0; i < rows; i++) ran += labels[i] == cut;
    if (labels[rows] == cut && listed > ran) end = entries.back().first;
  }
  return end;
}

// ---- a campaign read as its merged table --------------------------------------

bool isWorkDir(int dirFd) {
  // A work directory has a first chunk list and no table of its own. The second call must fail
  // with ENOENT exactly, so that a table that merely cannot be examined does not pass for a
  // missing one.
  struct stat st{};
  return fstatat(dirFd, chunkListName(0).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(dirFd, statsName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

namespace {

// Closes the directory on every way out of the functions below, their many error returns included.
struct HeldDir {
  ResultDir dir;
  ~HeldDir() { closeResultDir(dir); }
};

// What one chunk has: its rows (the header aside), the entries of its lists
// that belong to them, its metadata.
struct ChunkRead {
  // Empty while the table has no whole record, by which readCampaignTable knows to pass the chunk
  // over. Like the rows it keeps its line end, so that the merged table is made by plain
  // appending.
  std::string header;
  std::vector<std::string> rows;
  std::string lists[std::size(labelLists)];
  bool hasMemouts = false;
  std::vector<std::string> checks;  // the records of its rows
  bool hasChecks = false;
  std::string meta;
};

// Reads chunk `index` of the work open as `work`, whose inputs have
// `labels`; a chunk not begun reads as empty.
std::string readChunk(const ResultDir& work, size_t index, const std::vector<std::string>& labels, ChunkRead& chunk,
                      std::vector<std::string>& warnings) {
  std::string name = chunkDirName(index);
  struct stat st{};
  if (fstatat(work.fd, name.c_str(), &st, 0) != 0) {
    if (errno == ENOENT) return "";  // nobody has begun it
    return cannot("read", pathIn(work, name), errno);
  }
  HeldDir held;
  if (std::string error = openResultDir(work.path + "/" + name, held.dir); !error.empty()) return error;
  const ResultDir& dir = held.dir;
  // Looked up before the table is read. A chunk that finishes in between is then read as a running
  // one, whose whole records still hold; the other way round, a text read too early would be taken
  // for the final one.
  bool done = fstatat(work.fd, doneName(index).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;

  std::string text;
  bool missing = false;
  if (std::string error = readIn(dir, statsName, text, &missing); !error.empty()) return error;
  // The torn last row of a chunk that is running (or stopped) is still to
  // come. A chunk that is done is taken as a merge takes it, and should end
  // in a whole row.
  size_t count = 0;
  // For a running chunk this is the size of the table without its torn row, which listedEnd
  // compares with the size in the mark.
  size_t end = wholeRecords(text, count);
  std::vector<std::string> records;
  if (done && !recordsOf(text, records))
    warnings.push_back("'" + pathIn(dir, statsName) +
                       "' ends in an unfinished line though the chunk is done; its input counts as pending");
  if (done) {
    end = 0;
    for (const std::string& record : records) end += record.size();
  } else {
    recordsOf(std::string_view(text).substr(0, end), records);
  }
  // Not even the header is whole yet, so the chunk counts as not begun and all its inputs stay
  // pending.
  if (records.empty()) return "";
  chunk.header = std::move(records[0]);
  chunk.rows.assign(std::make_move_iterator(records.begin() + 1), std::make_move_iterator(records.end()));
  // Past this check each row has its label, capture name and position, which the callers look up
  // by row number without another test.
  if (chunk.rows.size() > labels.size())
    return formatText("'%s' has %zu rows for the %zu inputs of chunk %zu; is it of another campaign?",
                      pathIn(dir, statsName).c_str(), chunk.rows.size(), labels.size(), index);

  // Where labels repeat the batch notes each list entry before it writes it.
  ListedMark mark;
  bool marked = false;
  if (!done && labelsRepeat(labels)) {
    std::string note;
    // A note that is missing, unreadable or malformed is no error: listedEnd then goes by the
    // labels alone.
    marked = readIn(dir, listedName, note, &missing).empty() && !missing && readListedMark(note, mark);
  }
  for (size_t k = 0; k < std::size(labelLists); ++k) {
    if (std::string error = readIn(dir, labelLists[k], text, &missing); !error.empty()) return error;
    if (k == 1) chunk.hasMemouts = !missing;  // memouts
    size_t whole = 0;
    // In a done chunk no row is still to come, so every whole entry counts.
    size_t listEnd = done ? wholeRecords(text, whole)
                          : listedEnd(text, labelLists[k][0], chunk.rows.size(), end, labels, marked ? &mark : nullptr);
    chunk.lists[k] = text.substr(0, listEnd);
  }
  if (std::string error = readIn(dir, checksName, text, &missing); !error.empty()) return error;
  chunk.hasChecks = !missing;
  // The table was read before this list, so a chunk still running may have more records than rows
  // by now, and these are passed over. Fewer would leave a row without its verdict, and that is an
  // error.
  if (chunk.hasChecks && !checksOfRows(text, chunk.rows.size(), chunk.checks))
    return formatText("'%s' has %zu records for the %zu rows of '%s'; its record I belongs to row I",
                      pathIn(dir, checksName).c_str(), chunk.checks.size(), chunk.rows.size(),
                      pathIn(dir, statsName).c_str());
  if (std::string error = readIn(dir, metaName, text, &missing); !error.empty()) return error;
  chunk.meta = keptMeta(text);
  return "";
}

}  // namespace

std::string readCampaignTable(const std::string& path, CampaignTable& table, std::vector<std::string>& warnings) {
  table = CampaignTable();
  HeldDir held;
  if (std::string error = openResultDir(path, held.dir); !error.empty()) return error;
  const ResultDir& work = held.dir;
  size_t chunks = countChunks(work.fd);
  if (chunks == 0)
    return formatText("'%s' holds no chunk list (%s0); is it the WORK of vemlox-shard work?", path.c_str(),
                      chunkListPrefix);
  std::string text;
  if (std::string error = readIn(work, positionsName, text); !error.empty()) return error;
  std::vector<std::vector<size_t>> positions;
  if (std::string error = parsePositions(text, pathIn(work, positionsName), positions); !error.empty()) return error;
  if (positions.size() != chunks)
    return formatText("'%s' names %zu chunks, and '%s' holds %zu chunk lists", pathIn(work, positionsName).c_str(),
                      positions.size(), path.c_str(), chunks);

  std::vector<std::vector<std::string>> rows(chunks), captures(chunks), checks(chunks);
  std::vector<std::vector<std::string>> inputs(chunks);
  std::vector<std::string> dirs, metas;
  std::string header;
  size_t headerFrom = 0;
  for (size_t i = 0; i < chunks; ++i) {
    if (std::string error = readIn(work, chunkListName(i).c_str(), text); !error.empty()) return error;
    inputs[i] = parseInputList(text);
    // List and positions are matched by number, so a difference in length would give rows the
    // places of other inputs.
    if (inputs[i].size() != positions[i].size())
      return formatText("'%s' holds %zu inputs, and line %zu of '%s' %zu positions",
                        pathIn(work, chunkListName(i)).c_str(), inputs[i].size(), i + 1,
                        pathIn(work, positionsName).c_str(), positions[i].size());
    const std::vector<std::string> labels = inputLabels(inputs[i]);
    ChunkRead chunk;
    if (std::string error = readChunk(work, i, labels, chunk, warnings); !error.empty()) return error;
    // Both vectors grow for every chunk, begun or not, so that entry i of each is chunk i, here
    // and in mergedMeta.
    dirs.push_back(path + "/" + chunkDirName(i));
    metas.push_back(std::move(chunk.meta));
    // The list entries are joined chunk by chunk and are not put into list order, unlike the rows.
    table.timeouts += chunk.lists[0];
    table.memouts += chunk.lists[1];
    table.hasMemouts = table.hasMemouts || chunk.hasMemouts;
    if (chunk.header.empty()) continue;
    // The first header found is the measure for the later ones, compared byte for byte; its chunk
    // is kept for the message.
    if (header.empty()) {
      header = chunk.header;
      headerFrom = i;
    } else if (chunk.header != header) {
      return formatText("'%s/%s' has a %s header other than '%s/%s'; a work directory holds the chunks of one campaign",
                        dirs.back().c_str(), statsName, statsName, dirs[headerFrom].c_str(), statsName);
    }
    // Each chunk is a batch of its own, and names its captures so.
    std::vector<std::string> names = captureNames(labels);
    // The second p.smt2 of chunk 3 is captured as 3/p.smt2.2; the chunk's folder in front keeps
    // equal names of different chunks apart.
    for (size_t j = 0; j < chunk.rows.size(); ++j) captures[i].push_back(chunkDirName(i) + "/" + names[j]);
    // A chunk without a checks list while others have one gets records
    // with an empty verdict, as the merge gives it.
    table.hasChecks = table.hasChecks || chunk.hasChecks;
    if (chunk.hasChecks) {
      checks[i] = std::move(chunk.checks);
    } else {
      for (size_t j = 0; j < chunk.rows.size(); ++j) checks[i].push_back(checksRecord(labels[j], ""));
    }
    rows[i] = std::move(chunk.rows);
  }
  // The inputs without a row, in list order.
  std::vector<std::pair<size_t, std::string>> pending;
  // A chunk's rows follow its list, so their number is the index of its first input without one.
  // With the positions {0, 3} and one row, the input at position 3 is pending.
  for (size_t i = 0; i < chunks; ++i)
    for (size_t j = rows[i].size(); j < inputs[i].size(); ++j) pending.emplace_back(positions[i][j], inputs[i][j]);
  std::sort(pending.begin(), pending.end());
  for (auto& [position, input] : pending) table.pending.push_back(std::move(input));
  table.captures = rowsInListOrder(captures, positions);
  if (table.hasChecks) table.checks = rowsInListOrder(checks, positions);
  std::vector<std::string> ordered = rowsInListOrder(rows, positions);
  size_t size = header.size();
  for (const std::string& row : ordered) size += row.size();
  table.stats.reserve(size);
  // One header, then the rows in list order. When no chunk has begun, both are empty and so is the
  // table, with every input pending.
  table.stats = header;
  for (const std::string& row : ordered) table.stats += row;
  table.meta = mergedMeta(VEMLOX_VERSION, dirs, metas);
  return "";
}
