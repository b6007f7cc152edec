// Merging the result directories of K shards into one: the stats table with
// the header once and every shard's rows, one timeouts list, and the
// captures (<label>.stdout, <label>.stderr) moved into the merged directory.
// Everything is read and checked before the first byte is written, so a
// refused merge leaves all directories as they were.
#pragma once

#include <string>
#include <vector>

struct MergeSettings {
  std::string outDir;               // must be missing or empty
  std::vector<std::string> shardDirs;  // in shard order
  bool interleave = false;          // undo the round-robin split's order
};

// What one shard directory holds.
struct ShardResult {
  std::string dir;
  std::string header;                 // first line of stats, without "\n"
  std::vector<std::string> rows;      // the other lines, without "\n"
  std::vector<std::string> timeouts;  // lines of timeouts; none if missing
  std::vector<std::string> captures;  // names of capture files, sorted
};

// Reads `dir`/stats, `dir`/timeouts and the capture names. Reports the
// failure (path and reason) on stderr and returns false.
bool readShard(const std::string& dir, ShardResult& shard);

// The checks below return "" when the shards pass, or the one-line reason.

// Every header must equal the first shard's byte for byte.
std::string headerMismatch(const std::vector<ShardResult>& shards);

// A capture name held by two shards would be overwritten by the move.
std::string captureClash(const std::vector<ShardResult>& shards);

// A round-robin split gives shard i ceil((n - i) / K) inputs: the row counts
// never grow along the shards and fall by at most one from the first to the
// last. Other counts (a shard cut short, shards given out of order) would
// interleave rows into the wrong places.
std::string interleaveProblem(const std::vector<ShardResult>& shards);

// The merged rows: shard by shard, or, interleaved, row j of every shard in
// turn, which is the order of the list that was split.
std::vector<std::string> mergedRows(const std::vector<ShardResult>& shards,
                                    bool interleave);

// The whole merge; reports on stderr and returns false when it fails.
bool mergeShards(const MergeSettings& merge);
