// Merging the result directories of K shards into one: the table with the
// header once and every shard's rows, each list of labels with the shards'
// entries one after another, the checks lists in the rows' order, and the
// captures, named as one batch over the whole list names them.
//
// Everything is read and checked before the first byte is written. The
// merged directory is then built under a hidden name beside its target and
// renamed into place whole; the captures reach it as second links to the
// shards' files (copies where the file systems differ) and leave the shards
// only once it stands. A merge that fails therefore leaves every shard as it
// was and no merged directory, and can simply be run again.
#pragma once

#include "resultdir/dir.h"
#include "resultdir/plan.h"
#include "resultdir/work.h"

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

struct MergeSettings {
  std::string outDir;                  // must be missing or empty
  std::vector<std::string> shardDirs;  // in shard order
  bool interleave = false;             // undo the round-robin split's order
  std::string positions;               // a chunked split's positions file
  // A member "campaign" of the merged meta.json: a JSON object, "" for none.
  std::string campaign;
};

// What one shard directory holds. Records are kept as written, line end
// included, so that the merged files hold the shards' bytes.
struct ShardResult {
  std::string dir;                                       // as given, for messages
  std::string header;                                    // the first record of the table
  std::vector<std::string> rows;                         // the table's other records
  std::array<std::string, std::size(labelLists)> lists;  // "" if missing
  std::vector<std::string> captures;                     // names of capture files, sorted
  std::string meta;                                      // its meta.json, "" if missing
  // Each row's label: its File field, or where the table has no File
  // column, the name of its input in meta.json. Empty when neither tells.
  std::vector<std::string> labels;
  // Each row's capture name as its batch gave it: by the labels of all the
  // batch's inputs (meta.json), the rows' own where meta.json has none.
  std::vector<std::string> names;
  std::vector<std::string> checks;  // the checks list's records of the rows
  bool hasChecks = false;           // the shard has a checks list
};

// A row of the merged table: row `row` of shard `shard`.
struct RowAt {
  size_t shard = 0;
  size_t row = 0;
};

// The merged directory's meta.json: each shard's own, in shard order (null
// for a shard without one), under the shard directory's name (resultdir/work.h).
std::string mergedMeta(const std::vector<ShardResult>& shards);

// Reads the table, the lists, the rows' labels and capture names, and the
// capture files' names of the shard open as `dir`, relative to the handle
// and never through a link. Returns the error message, "" on success: a
// torn table or list, a checks list with fewer records than rows.
std::string readShard(const ResultDir& dir, ShardResult& shard);

// The checks below return "" when the shards pass, or the one-line reason.

// Every header must equal the first shard's byte for byte.
std::string headerMismatch(const std::vector<ShardResult>& shards);

// Where each shard's captures go in the merged directory, in the order of
// its `captures`, when every row has its label: each row's captures get
// the name that captureNames (resultdir/names.h) gives its label among the
// merged table's labels in `order`, the name one batch over the whole list
// gives it and the report links the row to. A capture of no row (of a run
// cut short) gets "": it stays in its shard.
std::vector<std::vector<std::string>> captureTargets(const std::vector<ShardResult>& shards,
                                                     const std::vector<RowAt>& order);

// Where the captures go when some shard's rows have no labels (a table
// without File, a shard without meta.json): under their own names, but a
// capture name that a shard before holds gets the next free number
// (p.smt2.2), skipping a name that any shard holds.
std::vector<std::vector<std::string>> captureTargets(const std::vector<ShardResult>& shards);

// A round-robin split gives shard i ceil((n - i) / K) inputs: the row counts
// never grow along the shards and fall by at most one from the first to the
// last. Other counts (a shard cut short, shards given out of order) would
// interleave rows into the wrong places.
std::string interleaveProblem(const std::vector<ShardResult>& shards);

// The order of the merged rows: shard by shard, or, interleaved, row j of
// every shard in turn, which is the order of the list that was split; or,
// given `chunks` (a positions file), row j of shard i at list position
// chunks[i][j], as rowsInListOrder (resultdir/work.h) puts them. The rows,
// their captures and their checks records all follow it.
std::vector<RowAt> mergedOrder(const std::vector<ShardResult>& shards, bool interleave,
                               const std::vector<std::vector<size_t>>* chunks = nullptr);
std::vector<std::string> mergedRows(const std::vector<ShardResult>& shards, bool interleave);

// By a positions file, every shard must have as many rows as its chunk has
// inputs.
std::string positionsProblem(const std::vector<ShardResult>& shards, const std::vector<std::vector<size_t>>& chunks);

// The merged checks list, parallel to the merged table: each row's record
// in `order`, and for a row of a shard without a checks list, while others
// have one, a record of its label with an empty verdict. False, and no
// list, when no shard has one.
bool mergedChecks(const std::vector<ShardResult>& shards, const std::vector<RowAt>& order, std::string& text);

// The whole merge, holding every shard's lock (and the target's, when it
// exists) from start to end. Returns the error message, "" on success.
std::string mergeShards(const MergeSettings& merge);

// merge --campaign: the chunks of the planned campaign in `work`
// (resultdir/plan.h), every one of them done, into one merged result
// directory per group, OUT/NAME or OUT/NAME.R, each with a meta.json whose
// "campaign" names its configuration, repeat, the campaign file's SHA-256,
// the seed, the options, the command and the environment. `out` is made
// when missing. A group merged before (WORK/groups/G/merged, OUT/G there) is kept,
// so that a merge cut short goes on. Returns the error message, "" on
// success.
std::string mergeCampaign(const std::string& work, const std::string& out);

// The "campaign" member of group `group`'s merged meta.json.
std::string campaignMeta(const CampaignPlan& plan, size_t group);
