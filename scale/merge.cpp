#include "scale/merge.h"

#include "scale/chunk.h"

#include "resultdir/csv.h"
#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/message.h"
#include "resultdir/names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Captures that must be copied go through one buffer of this size: memory
// stays the same whatever their size.
constexpr size_t copyBlockSize = 256 * 1024;

// A name with a suffix must still fit NAME_MAX as a hidden sibling.
constexpr size_t longestNameKept = 200;

const char unfinished[] = "ends in an unfinished line; was the run stopped while writing it?";

bool sameDirectory(const ResultDir& a, const ResultDir& b) {
  return a.fd >= 0 && b.fd >= 0 && a.dev == b.dev && a.ino == b.ino;
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  return "a special file";
}

// Reads `name` of a shard whole. A link in its place is never followed; it
// gets a message of its own, since "too many levels of symbolic links"
// would not say what is wrong.
std::string readShardFile(const ResultDir& dir, const char* name, std::string& text, bool* missing) {
  std::string error = readIn(dir, name, text, missing);
  struct stat st;
  if (!error.empty() && fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return "'" + pathIn(dir, name) + "' is a symbolic link; vemlox-shard never reads through one";
  return error;
}

// Only regular files are captures: vemlox writes nothing else under those
// names, and a link or a directory there was put by someone else.
std::string listCaptures(const ResultDir& dir, std::vector<std::string>& captures) {
  std::vector<std::string> names;
  if (std::string error = listEntries(dir, names); !error.empty()) return error;
  for (std::string& name : names) {
    if (!isCaptureName(name)) continue;
    struct stat st;
    if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return cannot("read", pathIn(dir, name), errno);
    if (!S_ISREG(st.st_mode))
      return formatText(
          "'%s' is %s; a capture is a regular file, and a merge "
          "moves nothing else",
          pathIn(dir, name).c_str(), kindOf(st.st_mode));
    captures.push_back(std::move(name));
  }
  return "";
}

// Names the first field where the two headers differ, for the message.
std::string headerDifference(const std::string& a, const std::string& b) {
  std::vector<std::string_view> fa, fb;
  std::string scratchA, scratchB;
  splitRecord(findRecord(a, 0).content, fa, scratchA);
  splitRecord(findRecord(b, 0).content, fb, scratchB);
  for (size_t i = 0; i < fa.size() && i < fb.size(); ++i)
    if (fa[i] != fb[i])
      return "field " + std::to_string(i + 1) + " is '" + std::string(fb[i]) + "' against '" + std::string(fa[i]) + "'";
  if (fa.size() == fb.size()) return "the same fields, written differently";
  return std::to_string(fb.size()) + " fields against " + std::to_string(fa.size());
}

// The labels of the inputs of the shard's batch, in run order, from its
// meta.json, and the prefix of its columns' names; false without them.
bool batchLabels(const std::string& metaText, std::vector<std::string>& labels, std::string& prefix) {
  labels.clear();
  JsonValue meta;
  if (metaText.empty() || !parseJson(metaText, meta).empty() || !meta["inputs"].isArray()) return false;
  for (const JsonValue& input : meta["inputs"].items) {
    if (!input.isString()) return false;
    labels.push_back(inputLabel(input.text));
  }
  prefix = meta["labPref"].isString() ? meta["labPref"].text : "";
  return true;
}

// Each row's label and capture name (see ShardResult).
void labelRows(ShardResult& shard) {
  std::vector<std::string> inputs;
  std::string prefix;
  bool fromMeta = batchLabels(shard.meta, inputs, prefix) && inputs.size() >= shard.rows.size();
  std::vector<std::string_view> fields;
  std::string scratch;
  splitRecord(findRecord(shard.header, 0).content, fields, scratch);
  size_t file = fields.size();
  for (size_t i = 0; i < fields.size() && file == fields.size(); ++i)
    if (fields[i] == prefix + "File" || fields[i] == "File") file = i;
  std::vector<std::string> labels;
  if (file < fields.size()) {
    for (const std::string& row : shard.rows) {
      splitRecord(findRecord(row, 0).content, fields, scratch);
      if (file >= fields.size()) break;
      labels.emplace_back(fields[file]);
    }
    if (labels.size() < shard.rows.size()) labels.clear();
  } else if (fromMeta) {
    labels.assign(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(shard.rows.size()));
  }
  if (labels.size() < shard.rows.size()) return;  // no label for some row
  // The batch named its captures by the labels of all its inputs, those
  // without a row yet among them.
  fromMeta = fromMeta && std::equal(labels.begin(), labels.end(), inputs.begin());
  std::vector<std::string> names = captureNames(fromMeta ? inputs : labels);
  names.resize(shard.rows.size());
  shard.labels = std::move(labels);
  shard.names = std::move(names);
}

}  // namespace

// ---- reading a shard --------------------------------------------------------

std::string mergedMeta(const std::vector<ShardResult>& shards) {
  std::vector<std::string> dirs, metas;
  for (const ShardResult& shard : shards) {
    dirs.push_back(shard.dir);
    metas.push_back(shard.meta);
  }
  return mergedMeta(VEMLOX_VERSION, dirs, metas);
}

std::string readShard(const ResultDir& dir, ShardResult& shard) {
  shard = ShardResult();
  shard.dir = dir.path;

  std::string text;
  if (std::string error = readShardFile(dir, statsName, text, nullptr); !error.empty()) return error;
  if (text.empty()) return "'" + pathIn(dir, statsName) + "' is empty: it has no header line";
  std::vector<std::string> records;
  if (!recordsOf(text, records)) return "'" + pathIn(dir, statsName) + "' " + unfinished;
  shard.header = std::move(records[0]);
  shard.rows.assign(std::make_move_iterator(records.begin() + 1), std::make_move_iterator(records.end()));

  // A shard with nothing listed may have no list at all, and one written
  // before a list existed has none either.
  for (size_t i = 0; i < std::size(labelLists); ++i) {
    bool missing = false;
    if (std::string error = readShardFile(dir, labelLists[i], shard.lists[i], &missing); !error.empty()) return error;
    if (!recordsOf(shard.lists[i], records)) return "'" + pathIn(dir, labelLists[i]) + "' " + unfinished;
  }
  // The checks list is parallel to the table; a shard run without --check
  // has none.
  bool missing = false;
  if (std::string error = readShardFile(dir, checksName, text, &missing); !error.empty()) return error;
  shard.hasChecks = !missing;
  if (shard.hasChecks && !checksOfRows(text, shard.rows.size(), shard.checks))
    return formatText("'%s' has %zu records for the %zu rows of '%s'; its record I belongs to row I",
                      pathIn(dir, checksName).c_str(), shard.checks.size(), shard.rows.size(),
                      pathIn(dir, statsName).c_str());
  // A shard of an older vemlox has no metadata; one that is no JSON object
  // (a damaged one) would make the merged one unreadable, and is left out
  // as missing, never copied.
  if (std::string error = readShardFile(dir, metaName, shard.meta, &missing); !error.empty()) return error;
  shard.meta = keptMeta(shard.meta);
  labelRows(shard);
  return listCaptures(dir, shard.captures);
}

// ---- checks -----------------------------------------------------------------

std::string headerMismatch(const std::vector<ShardResult>& shards) {
  for (const ShardResult& shard : shards)
    if (shard.header != shards[0].header)
      return "shard '" + shard.dir + "' has a " + statsName + " header other than shard '" + shards[0].dir + "' (" +
             headerDifference(shards[0].header, shard.header) + "); merge only shards of one run";
  return "";
}

std::vector<std::vector<std::string>> captureTargets(const std::vector<ShardResult>& shards) {
  std::set<std::string, std::less<>> everyBase, placed;
  for (const ShardResult& shard : shards)
    for (const std::string& name : shard.captures) everyBase.emplace(captureBase(name));
  std::vector<std::vector<std::string>> targets(shards.size());
  for (size_t i = 0; i < shards.size(); ++i) {
    std::map<std::string, std::string, std::less<>> renamed;  // this shard's capture names
    for (const std::string& name : shards[i].captures) {
      std::string_view base = captureBase(name);
      auto it = renamed.find(base);
      if (it == renamed.end()) {
        std::string target = placed.count(base) == 0 ? std::string(base)
                                                     : freeCaptureName(std::string(base), [&](const std::string& n) {
                                                         return placed.count(n) != 0 || everyBase.count(n) != 0;
                                                       });
        placed.insert(target);
        it = renamed.emplace(std::string(base), target).first;
      }
      targets[i].push_back(it->second + name.substr(base.size()));
    }
  }
  return targets;
}

std::vector<std::vector<std::string>> captureTargets(const std::vector<ShardResult>& shards,
                                                     const std::vector<RowAt>& order) {
  std::vector<std::string> labels;
  labels.reserve(order.size());
  for (const RowAt& at : order) labels.push_back(shards[at.shard].labels[at.row]);
  std::vector<std::string> names = captureNames(labels);
  // Each shard's capture names of its rows, to the merged ones.
  std::vector<std::unordered_map<std::string_view, std::string_view>> renamed(shards.size());
  for (size_t r = 0; r < order.size(); ++r)
    renamed[order[r].shard].emplace(shards[order[r].shard].names[order[r].row], names[r]);
  std::vector<std::vector<std::string>> targets(shards.size());
  for (size_t i = 0; i < shards.size(); ++i)
    for (const std::string& capture : shards[i].captures) {
      std::string_view base = captureBase(capture);
      auto found = renamed[i].find(base);
      targets[i].push_back(found == renamed[i].end() ? std::string()
                                                     : std::string(found->second) + capture.substr(base.size()));
    }
  return targets;
}

std::string interleaveProblem(const std::vector<ShardResult>& shards) {
  size_t first = shards[0].rows.size();
  for (size_t i = 1; i < shards.size(); ++i) {
    size_t rows = shards[i].rows.size();
    size_t before = shards[i - 1].rows.size();
    if (rows > before || rows + 1 < first)
      return "--interleave: shard '" + shards[i].dir + "' has " + std::to_string(rows) + " rows after " +
             std::to_string(before) + " in the shard before it and " + std::to_string(first) +
             " in the first, which a round-robin split does not give; are "
             "shards missing, cut short or out of order?";
  }
  return "";
}

std::vector<RowAt> mergedOrder(const std::vector<ShardResult>& shards, bool interleave,
                               const std::vector<std::vector<size_t>>* chunks) {
  std::vector<RowAt> order;
  if (chunks) {
    size_t total = 0;
    for (const std::vector<size_t>& chunk : *chunks) total += chunk.size();
    std::vector<RowAt> placed(total);
    std::vector<bool> has(total, false);
    for (size_t i = 0; i < shards.size() && i < chunks->size(); ++i)
      for (size_t j = 0; j < shards[i].rows.size() && j < (*chunks)[i].size(); ++j) {
        placed[(*chunks)[i][j]] = RowAt{i, j};
        has[(*chunks)[i][j]] = true;
      }
    for (size_t p = 0; p < total; ++p)
      if (has[p]) order.push_back(placed[p]);
    return order;
  }
  if (!interleave) {
    for (size_t i = 0; i < shards.size(); ++i)
      for (size_t j = 0; j < shards[i].rows.size(); ++j) order.push_back(RowAt{i, j});
    return order;
  }
  size_t longest = 0;
  for (const ShardResult& shard : shards) longest = std::max(longest, shard.rows.size());
  for (size_t j = 0; j < longest; ++j)
    for (size_t i = 0; i < shards.size(); ++i)
      if (j < shards[i].rows.size()) order.push_back(RowAt{i, j});
  return order;
}

std::vector<std::string> mergedRows(const std::vector<ShardResult>& shards, bool interleave) {
  std::vector<std::string> rows;
  for (const RowAt& at : mergedOrder(shards, interleave)) rows.push_back(shards[at.shard].rows[at.row]);
  return rows;
}

bool mergedChecks(const std::vector<ShardResult>& shards, const std::vector<RowAt>& order, std::string& text) {
  text.clear();
  bool any = false;
  for (const ShardResult& shard : shards) any = any || shard.hasChecks;
  if (!any) return false;
  for (const RowAt& at : order) {
    const ShardResult& shard = shards[at.shard];
    if (shard.hasChecks) {
      text += shard.checks[at.row];
    } else {
      text += checksRecord(at.row < shard.labels.size() ? shard.labels[at.row] : std::string(), "");
    }
  }
  return true;
}

std::string positionsProblem(const std::vector<ShardResult>& shards, const std::vector<std::vector<size_t>>& chunks) {
  if (chunks.size() != shards.size())
    return formatText(
        "--positions names %zu chunks and %zu shard directories "
        "are given; give every chunk's directory, in chunk order",
        chunks.size(), shards.size());
  for (size_t i = 0; i < shards.size(); ++i)
    if (shards[i].rows.size() != chunks[i].size())
      return formatText(
          "shard '%s' has %zu rows for the %zu inputs of chunk "
          "%zu; is it cut short, or out of order?",
          shards[i].dir.c_str(), shards[i].rows.size(), chunks[i].size(), i);
  return "";
}

// ---- writing the merged directory -------------------------------------------

namespace {

// Every shard is held open, and locked, for the whole merge: thousands of
// shards need thousands of descriptors.
void raiseOpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    }  // too few shows as EMFILE
  }
}

// The directories a merge holds, and with them their locks, until it ends
// whichever way.
struct Handles {
  ResultDir target;  // open only when the target exists
  std::vector<ResultDir> shards;
  ~Handles() {
    closeResultDir(target);
    for (ResultDir& shard : shards) closeResultDir(shard);
  }
};

struct Target {
  std::string given;   // as the user wrote it, for messages
  std::string path;    // without trailing slashes
  std::string parent;  // "" or a path ending in '/'
  std::string name;    // the last component of `path`
};

// The target must be missing or an empty directory of that very name (a
// link there is refused: the merged directory would replace the link, not
// land where it points). An existing one is locked: a vemlox starting into
// it would otherwise write into the directory the merge replaces.
std::string checkTarget(const std::string& given, Target& target, ResultDir& dir) {
  target.given = given;
  target.path = given;
  while (target.path.size() > 1 && target.path.back() == '/') target.path.pop_back();
  size_t slash = target.path.rfind('/');
  target.name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  target.parent = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
  if (target.name.empty() || target.name == "." || target.name == "..")
    return "will not merge into '" + given + "': name the directory by its own name, not '.', '..' or '/'";

  struct stat st;
  if (lstat(target.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return cannot("read", given, errno);
  }
  if (S_ISLNK(st.st_mode))
    return "will not merge into '" + given + "': it is a symbolic link; name the directory it points to";
  if (!S_ISDIR(st.st_mode)) return "will not merge into '" + given + "': it is not a directory";
  if (std::string error = openResultDir(target.path, dir); !error.empty()) return error;
  dir.path = given;
  if (std::string error = lockResultDir(dir); !error.empty()) return error;
  std::vector<std::string> names;
  if (std::string error = listEntries(dir, names); !error.empty()) return error;
  if (!names.empty()) return "will not merge into '" + given + "': the directory is not empty";
  return "";
}

// Opens and locks every shard. A shard given twice would have its rows
// merged twice, and the target as a shard would be replaced by the merge.
std::string openShards(const std::vector<std::string>& paths, const ResultDir& target, std::vector<ResultDir>& dirs) {
  dirs.reserve(paths.size());
  std::map<std::pair<dev_t, ino_t>, size_t> seen;
  for (const std::string& path : paths) {
    dirs.emplace_back();
    ResultDir& dir = dirs.back();
    if (std::string error = openResultDir(path, dir); !error.empty()) return error;
    auto placed = seen.emplace(std::make_pair(dir.dev, dir.ino), dirs.size() - 1);
    if (!placed.second)
      return "shard '" + path + "' is the same directory as shard '" + dirs[placed.first->second].path + "'";
    if (sameDirectory(target, dir)) return "shard '" + path + "' is the directory to merge into";
    if (std::string error = lockResultDir(dir); !error.empty()) return error;
  }
  return "";
}

// The merged directory while it is built, under a hidden name beside the
// target (so that the final rename never crosses file systems). Unless it
// was renamed into place, it goes with everything in it.
struct Building {
  std::string path;
  ResultDir dir;
  bool placed = false;
  ~Building() {
    if (!placed && dir.fd >= 0) {
      // The merge has failed already; what cannot be removed stays hidden.
      std::vector<std::string> names;
      listEntries(dir, names);
      for (const std::string& name : names)
        if (unlinkat(dir.fd, name.c_str(), 0) != 0) {
        }
    }
    closeResultDir(dir);
    if (!placed && !path.empty() && rmdir(path.c_str()) != 0) {
    }
  }
};

// mkdtemp gives the directory bits 0700, which the harness asks of a result
// directory, so the merged one can be given to `vemlox --out` as it is.
std::string startBuilding(const Target& target, Building& building) {
  std::string pattern = target.parent + "." + target.name.substr(0, longestNameKept) + ".merge-XXXXXX";
  if (!mkdtemp(pattern.data())) return cannot("create directory", target.given, errno);
  building.path = pattern;
  if (std::string error = openResultDir(building.path, building.dir); !error.empty()) return error;
  return lockResultDir(building.dir);
}

// Puts the shard's capture `name` into `into`: a second link to the same
// file where both lie on one file system and links are allowed, else a copy
// in blocks, with the bits and times a move would have kept. Either way the
// shard keeps its file until the merged directory stands.
std::string placeCapture(const ResultDir& shard, const ResultDir& into, const std::string& name,
                         const std::string& targetName, std::vector<char>& buffer) {
  const char* file = name.c_str();
  const char* target = targetName.c_str();
  if (linkat(shard.fd, file, into.fd, target, 0) == 0) return "";
  if (errno != EXDEV && errno != EPERM && errno != EMLINK)
    return formatText("cannot link '%s' into '%s': %s", pathIn(shard, name).c_str(), into.path.c_str(),
                      strerror(errno));
  int in = openIn(shard, file, O_RDONLY);
  if (in < 0) return cannot("open", pathIn(shard, name), errno);
  struct stat st;
  if (fstat(in, &st) != 0) {
    int error = errno;
    close(in);
    return cannot("read", pathIn(shard, name), error);
  }
  int out = openIn(into, target, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) {
    int error = errno;
    close(in);
    return cannot("create", pathIn(into, targetName), error);
  }
  if (buffer.empty()) buffer.resize(copyBlockSize);
  bool failedWrite = false;
  int error = copyBlocks(in, out, buffer.data(), buffer.size(), failedWrite);
  close(in);
  if (!error && fchmod(out, st.st_mode & 07777) != 0) {
    error = errno;
    failedWrite = true;
  }
  if (!error) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out, times) != 0) {
    }  // a time is not worth a failed merge
  }
  int closeError = closeChecked(out);
  if (!error && closeError) {
    error = closeError;
    failedWrite = true;
  }
  if (error)
    return failedWrite ? cannot("write", pathIn(into, targetName), error) : cannot("read", pathIn(shard, name), error);
  return "";
}

}  // namespace

std::string mergeShards(const MergeSettings& merge) {
  raiseOpenFileLimit();
  std::vector<std::vector<size_t>> chunks;
  if (!merge.positions.empty()) {
    std::string text;
    if (std::string error = readWholeFile(merge.positions, text); !error.empty()) return error;
    if (std::string error = parsePositions(text, merge.positions, chunks); !error.empty()) return error;
  }
  Handles held;
  Target target;
  if (std::string error = checkTarget(merge.outDir, target, held.target); !error.empty()) return error;
  if (std::string error = openShards(merge.shardDirs, held.target, held.shards); !error.empty()) return error;

  std::vector<ShardResult> shards(held.shards.size());
  for (size_t i = 0; i < shards.size(); ++i)
    if (std::string error = readShard(held.shards[i], shards[i]); !error.empty()) return error;
  std::string problem = headerMismatch(shards);
  if (problem.empty() && merge.interleave) problem = interleaveProblem(shards);
  if (problem.empty() && !merge.positions.empty()) problem = positionsProblem(shards, chunks);
  if (!problem.empty()) return problem;

  const std::vector<RowAt> order = mergedOrder(shards, merge.interleave, merge.positions.empty() ? nullptr : &chunks);
  std::string table = shards[0].header;
  for (const RowAt& at : order) table += shards[at.shard].rows[at.row];
  std::string checks;
  bool hasChecks = mergedChecks(shards, order, checks);
  // The captures of a row are named as one batch over the whole list names
  // them, which is how the report links the merged table's rows; without
  // every row's label, each keeps its name where no shard before took it.
  bool labelled = true;
  for (const ShardResult& shard : shards) labelled = labelled && shard.labels.size() == shard.rows.size();
  const std::vector<std::vector<std::string>> targets =
      labelled ? captureTargets(shards, order) : captureTargets(shards);

  Building building;
  if (std::string error = startBuilding(target, building); !error.empty()) return error;
  AppendedFile file;
  if (std::string error = createFile(building.dir, statsName, table, file); !error.empty()) return error;
  for (size_t i = 0; i < std::size(labelLists); ++i) {
    std::string list;
    for (const ShardResult& shard : shards) list += shard.lists[i];
    if (std::string error = createFile(building.dir, labelLists[i], list, file); !error.empty()) return error;
  }
  if (hasChecks)
    if (std::string error = createFile(building.dir, checksName, checks, file); !error.empty()) return error;
  std::string meta = mergedMeta(shards);
  if (!merge.campaign.empty()) meta.insert(meta.find('\n') + 1, "  \"campaign\": " + merge.campaign + ",\n");
  if (std::string error = createFile(building.dir, metaName, meta, file); !error.empty()) return error;
  std::vector<char> buffer;
  for (size_t i = 0; i < shards.size(); ++i)
    for (size_t k = 0; k < shards[i].captures.size(); ++k)
      if (!targets[i][k].empty())
        if (std::string error =
                placeCapture(held.shards[i], building.dir, shards[i].captures[k], targets[i][k], buffer);
            !error.empty())
          return error;

  // An empty directory at the target is replaced; one that filled up since
  // it was checked makes the rename fail, and nothing is lost.
  if (rename(building.path.c_str(), target.path.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST)
      return "will not merge into '" + target.given + "': the directory is not empty";
    return formatText("cannot rename '%s' to '%s': %s", building.path.c_str(), target.given.c_str(), strerror(errno));
  }
  building.placed = true;

  // The copies must be on disk before the shards' files go: across file
  // systems nothing else orders the two.
  if (syncfs(building.dir.fd) != 0)
    return cannot("flush to disk", target.given, errno) + "; the captures stay in the shards as well";
  std::string firstError;
  for (size_t i = 0; i < shards.size(); ++i)
    for (size_t k = 0; k < shards[i].captures.size(); ++k)
      if (const std::string& name = shards[i].captures[k];
          !targets[i][k].empty() && unlinkat(held.shards[i].fd, name.c_str(), 0) != 0 && firstError.empty())
        firstError =
            cannot("remove", pathIn(held.shards[i], name), errno) + " after merging it into '" + target.given + "'";
  return firstError;
}

std::string campaignMeta(const CampaignPlan& plan, size_t group) {
  const PlanGroup& g = plan.groups[group];
  auto words = [](const std::vector<std::string>& list) {
    std::string text = "[";
    for (size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + jsonString(list[i]);
    return text + "]";
  };
  std::string env = "{";
  for (size_t i = 0; i < g.env.size(); ++i)
    env += (i ? ", " : "") + jsonString(g.env[i].first) + ": " + jsonString(g.env[i].second);
  env += "}";
  return "{\"configuration\": " + jsonString(g.configuration) + ", \"repeat\": " + std::to_string(g.repeat) +
         ", \"repeats\": " + std::to_string(plan.repeats) + ", \"sha256\": " + jsonString(plan.sha256) +
         ", \"seed\": " + std::to_string(plan.seed) + ", \"options\": " + words(g.options) +
         ", \"command\": " + words(g.command) + ", \"env\": " + env + "}";
}

std::string mergeCampaign(const std::string& work, const std::string& out) {
  CampaignPlan plan;
  if (std::string error = readPlan(work, plan); !error.empty()) return error;
  if (std::string error = campaignChanged(work, plan); !error.empty()) return "merge: " + error;
  int workFd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (workFd < 0) return cannot("open", work, errno);
  std::vector<size_t> left;
  for (size_t i = 0; i < plan.chunks.size(); ++i) {
    struct stat st{};
    if (fstatat(workFd, plannedDoneName(plan, i).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) left.push_back(i);
  }
  if (!left.empty()) {
    close(workFd);
    std::string first = plannedChunkDir(plan, left[0]);
    return formatText("merge: %zu of the %zu chunks of '%s' are not done (the first: chunk %zu, %s); go on with "
                      "vemlox-shard work --resume",
                      left.size(), plan.chunks.size(), work.c_str(), left[0], first.c_str());
  }
  if (mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) {
    close(workFd);
    return cannot("create", out, errno);
  }
  std::string error;
  for (size_t g = 0; g < plan.groups.size() && error.empty(); ++g) {
    const PlanGroup& group = plan.groups[g];
    struct stat st{};
    std::string target = out + "/" + group.dir;
    std::string from = work + "/" + groupPath(group);
    if (fstatat(workFd, (groupPath(group) + "/" + mergedName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        stat(target.c_str(), &st) == 0)
      continue;
    MergeSettings merge;
    merge.outDir = target;
    merge.positions = from + "/" + positionsName;
    for (size_t j = 0; j < plan.slices; ++j) merge.shardDirs.push_back(from + "/" + chunkDirName(j));
    merge.campaign = campaignMeta(plan, g);
    error = mergeShards(merge);
    if (error.empty()) {
      std::string path = from + "/" + mergedName;
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) error = cannot("create", path, errno);
      else close(fd);
    }
  }
  close(workFd);
  return error;
}
