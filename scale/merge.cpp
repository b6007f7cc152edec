#include "scale/merge.h"

#include "scale/files.h"
#include "scale/message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

static bool endsWith(const std::string& text, const char* tail) {
  size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

static bool isCaptureName(const std::string& name) {
  return endsWith(name, ".stdout") || endsWith(name, ".stderr");
}

// ---- reading a shard --------------------------------------------------------

static bool listCaptures(const std::string& dir,
                         std::vector<std::string>& captures) {
  DIR* stream = opendir(dir.c_str());
  if (!stream) {
    printShardError("cannot open directory '%s': %s", dir.c_str(),
                    strerror(errno));
    return false;
  }
  errno = 0;
  while (dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (isCaptureName(name)) captures.push_back(name);
    errno = 0;
  }
  int error = errno;
  closedir(stream);
  if (error != 0) {
    printShardError("cannot read directory '%s': %s", dir.c_str(),
                    strerror(error));
    return false;
  }
  std::sort(captures.begin(), captures.end());
  return true;
}

bool readShard(const std::string& dir, ShardResult& shard) {
  shard = ShardResult();
  shard.dir = dir;

  std::string path = dir + "/stats";
  std::string text;
  std::vector<std::string> lines;
  if (!readWholeFile(path, text)) return false;
  if (text.empty()) {
    printShardError("'%s' is empty: it has no header line", path.c_str());
    return false;
  }
  if (!splitLines(text, lines)) {
    printShardError("'%s' ends in an unfinished line; was the run stopped "
                    "while writing it?", path.c_str());
    return false;
  }
  shard.header = lines[0];
  shard.rows.assign(lines.begin() + 1, lines.end());

  // A shard without timeouts may have no list at all.
  path = dir + "/timeouts";
  bool missing = false;
  if (!readFileIfPresent(path, text, missing)) return false;
  if (!splitLines(text, shard.timeouts)) {
    printShardError("'%s' ends in an unfinished line; was the run stopped "
                    "while writing it?", path.c_str());
    return false;
  }
  return listCaptures(dir, shard.captures);
}

// ---- checks -----------------------------------------------------------------

static std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(',', start);
    if (end == std::string::npos) {
      fields.emplace_back(line, start);
      return fields;
    }
    fields.emplace_back(line, start, end - start);
    start = end + 1;
  }
}

// Names the first field where the two headers part, for the message.
static std::string headerDifference(const std::string& a,
                                    const std::string& b) {
  std::vector<std::string> fa = splitFields(a), fb = splitFields(b);
  for (size_t i = 0; i < fa.size() && i < fb.size(); ++i)
    if (fa[i] != fb[i])
      return "field " + std::to_string(i + 1) + " is '" + fb[i] +
             "' against '" + fa[i] + "'";
  return std::to_string(fb.size()) + " fields against " +
         std::to_string(fa.size());
}

std::string headerMismatch(const std::vector<ShardResult>& shards) {
  for (const ShardResult& shard : shards)
    if (shard.header != shards[0].header)
      return "shard '" + shard.dir + "' has a stats header other than shard '" +
             shards[0].dir + "' (" +
             headerDifference(shards[0].header, shard.header) +
             "); merge only shards of one run";
  return "";
}

std::string captureClash(const std::vector<ShardResult>& shards) {
  std::map<std::string, const std::string*> owner;
  for (const ShardResult& shard : shards)
    for (const std::string& name : shard.captures) {
      auto placed = owner.emplace(name, &shard.dir);
      if (!placed.second)
        return "capture '" + name + "' is in shard '" + *placed.first->second +
               "' and in shard '" + shard.dir +
               "'; inputs in one merge need distinct file names";
    }
  return "";
}

std::string interleaveProblem(const std::vector<ShardResult>& shards) {
  size_t first = shards[0].rows.size();
  for (size_t i = 1; i < shards.size(); ++i) {
    size_t rows = shards[i].rows.size();
    size_t before = shards[i - 1].rows.size();
    if (rows > before || rows + 1 < first)
      return "--interleave: shard '" + shards[i].dir + "' has " +
             std::to_string(rows) + " rows after " + std::to_string(before) +
             " in the shard before it and " + std::to_string(first) +
             " in the first, which a round-robin split does not give; are "
             "shards missing, cut short or out of order?";
  }
  return "";
}

std::vector<std::string> mergedRows(const std::vector<ShardResult>& shards,
                                    bool interleave) {
  std::vector<std::string> rows;
  if (!interleave) {
    for (const ShardResult& shard : shards)
      rows.insert(rows.end(), shard.rows.begin(), shard.rows.end());
    return rows;
  }
  size_t longest = 0;
  for (const ShardResult& shard : shards)
    longest = std::max(longest, shard.rows.size());
  for (size_t j = 0; j < longest; ++j)
    for (const ShardResult& shard : shards)
      if (j < shard.rows.size()) rows.push_back(shard.rows[j]);
  return rows;
}

// ---- writing the merged directory -------------------------------------------

// A missing directory is made; an existing one must be empty, so that no
// earlier table or capture survives among the merged ones.
static bool prepareOutDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) {
    printShardError("cannot create directory '%s': %s", dir.c_str(),
                    strerror(errno));
    return false;
  }
  DIR* stream = opendir(dir.c_str());
  if (!stream) {
    printShardError("cannot open directory '%s': %s", dir.c_str(),
                    strerror(errno));
    return false;
  }
  bool empty = true;
  while (dirent* entry = readdir(stream))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  closedir(stream);
  if (!empty)
    printShardError("will not merge into '%s': the directory is not empty",
                    dir.c_str());
  return empty;
}

// Copies and removes when rename cannot cross file systems.
static bool copyAndRemove(const std::string& from, const std::string& to) {
  std::string text;
  if (!readWholeFile(from, text) || !writeWholeFile(to, text)) return false;
  if (unlink(from.c_str()) != 0) {
    printShardError("cannot remove '%s' after copying it: %s", from.c_str(),
                    strerror(errno));
    return false;
  }
  return true;
}

static bool moveFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EXDEV) return copyAndRemove(from, to);
  printShardError("cannot move '%s' to '%s': %s", from.c_str(), to.c_str(),
                  strerror(errno));
  return false;
}

static std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

bool mergeShards(const MergeSettings& merge) {
  std::vector<ShardResult> shards(merge.shardDirs.size());
  for (size_t i = 0; i < shards.size(); ++i)
    if (!readShard(merge.shardDirs[i], shards[i])) return false;

  std::string problem = headerMismatch(shards);
  if (problem.empty()) problem = captureClash(shards);
  if (problem.empty() && merge.interleave) problem = interleaveProblem(shards);
  if (!problem.empty()) {
    printShardError("%s", problem.c_str());
    return false;
  }

  if (!prepareOutDir(merge.outDir)) return false;
  std::vector<std::string> timeouts;
  for (const ShardResult& shard : shards)
    timeouts.insert(timeouts.end(), shard.timeouts.begin(),
                    shard.timeouts.end());
  std::string table = shards[0].header + "\n" +
                      joinLines(mergedRows(shards, merge.interleave));
  if (!writeWholeFile(merge.outDir + "/stats", table) ||
      !writeWholeFile(merge.outDir + "/timeouts", joinLines(timeouts)))
    return false;

  for (const ShardResult& shard : shards)
    for (const std::string& name : shard.captures)
      if (!moveFile(shard.dir + "/" + name, merge.outDir + "/" + name))
        return false;
  return true;
}
