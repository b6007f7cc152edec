// The work directory of a campaign that vemlox-shard runs in chunks: what
// it holds, under which names, and in which order its rows make the list's
// table. vemlox-shard writes and reads it; a reader of a campaign (its
// status, a report of it) reads it by the same names.
//
//   list.I      chunk I's inputs, one a line (split --workers)
//   positions   the list position of every row of every chunk (below)
//   I/          chunk I's result directory, as vemlox writes it
//   claim.I     the worker that took chunk I (created exclusively)
//   done.I      chunk I ran to the end
//   stop        no chunk is to be started; holds why (a failed chunk, a signal)
//   alive.NAME  touched by worker NAME while it works, locked to hold its name
//   joblog      the log of what ran (joblog.NAME: one worker's part)
//   merging     the merge of the chunks has begun; merged: it is done
#pragma once

#include "resultdir/dir.h"
#include "resultdir/names.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char chunkListPrefix[] = "list.";
inline constexpr char positionsName[] = "positions";
inline constexpr char claimPrefix[] = "claim.";
inline constexpr char donePrefix[] = "done.";
inline constexpr char alivePrefix[] = "alive.";
inline constexpr char stopName[] = "stop";
inline constexpr char joblogName[] = "joblog";
inline constexpr char mergingName[] = "merging";
inline constexpr char mergedName[] = "merged";

std::string chunkListName(size_t index);  // "list.I"
std::string chunkDirName(size_t index);   // "I"
std::string claimName(size_t index);      // "claim.I"
std::string doneName(size_t index);       // "done.I"
std::string aliveName(const std::string& worker);  // "alive.NAME"
std::string joblogPartName(const std::string& worker);  // "joblog.NAME"

// How many chunks the work directory `dir` (open as `dirFd`) holds: its
// list.0, list.1, ... up to the first that is missing.
size_t countChunks(int dirFd);

// The row order. The positions file has one line per chunk: line I holds
// the list positions (from 0) of chunk I's inputs, blank-separated, in the
// order of its rows, so that row J of chunk I's table is the row of the
// list's input at position chunks[I][J] in the table of the whole list.
std::string positionsText(const std::vector<std::vector<size_t>>& chunks);

// Parses a positions file; checks that it names every position from 0 up
// to its count exactly once. Returns the error message, "" on success.
std::string parsePositions(const std::string& text, const std::string& path, std::vector<std::vector<size_t>>& chunks);

// ---- the chunks' lists ----------------------------------------------------

// The inputs of a list text: one per line, empty lines skipped, each as
// inputArgument gives it. A last line without "\n" counts, as lists are
// often typed by hand.
std::vector<std::string> parseInputList(const std::string& text);

// A list entry as an argument of vemlox: a relative name that starts with
// '-' gets "./" in front (the same file, the same label), so that no entry
// can be taken for an option (an entry "--out" followed by "precious.txt"
// would otherwise make that file the result directory). Every other name
// stays as it is.
std::string inputArgument(const std::string& entry);

// ---- the chunks' standard error --------------------------------------------

// vemlox's warning, once per batch, that --applyMem is held by sampling
// /proc where no cgroup could be made. Every chunk of a campaign would say
// it alike: work passes it on once and drops the repeats.
inline constexpr char samplingWarning[] =
    "no cgroup (--verbose says why): --applyMem samples the run's tree from /proc ten times a second: a short "
    "memory peak can pass unseen, and a process that the kernel reaps hides the CPU time it used after the last look";

// ---- the merged table ------------------------------------------------------
// What merging the chunks gives, which a reader of the work directory reads
// the same way: the header once, the rows in list order, the lists of
// labels chunk by chunk, each chunk's meta.json under its directory's name.

// The lists of labels in a result directory, merged chunk by chunk.
inline constexpr const char* labelLists[] = {timeoutsName, memoutsName};

// The records of a table or list text, each with its line end. A quoted
// field may hold line breaks, so a record may span lines. Returns false
// when the last record has no line end: a writer stopped inside it; the
// records before it are in `records`.
bool recordsOf(std::string_view text, std::vector<std::string>& records);

// The end of the whole records of a table or list text, and their count. A
// record whose quoted field no quote closes is torn, as one without its
// line end is: the harness quotes every field that holds a line end, so
// only a write cut short leaves one.
size_t wholeRecords(std::string_view text, size_t& count);

// The records of a checks list (checksName) that belong to the batch's
// first `rows` rows, line ends included: the list is parallel to the table,
// and a batch cut short may hold the record of a run whose row it never
// wrote, which goes, as does a torn last record. False when the list holds
// fewer whole records than `rows`; `records` then holds those it has.
bool checksOfRows(std::string_view text, size_t rows, std::vector<std::string>& records);

// A record of a checks list: "LABEL,VERDICT\n", the label quoted as in the
// table. The record of a run that no checker looked at has an empty verdict.
std::string checksRecord(std::string_view label, std::string_view verdict);

// The verdict of a record of a checks list: its last field.
std::string checksVerdict(std::string_view record);

// A chunk's meta.json as the merged one holds it: "" for one that is no
// JSON object (a damaged one would make the merged one unreadable), in
// valid UTF-8 where an older vemlox wrote names as raw bytes.
std::string keptMeta(const std::string& text);

// The merged directory's meta.json, written by `version`: each chunk's own
// (as keptMeta gives it; null for "") under its directory's name, in
// chunk order.
std::string mergedMeta(const std::string& version, const std::vector<std::string>& dirs,
                       const std::vector<std::string>& metas);

// Row j of chunk i at list position chunks[i][j]: the rows of the whole
// list's table, in list order. A chunk may have fewer rows than inputs (it
// has not run them all yet); the positions without a row are left out.
// The rows are moved out of `rows`.
std::vector<std::string> rowsInListOrder(std::vector<std::vector<std::string>>& rows,
                                         const std::vector<std::vector<size_t>>& chunks);

// The end of the entries of a list (timeouts: 't', memouts: 'm') of a batch
// that is cut short or still running that belong to its `rows` rows: the
// harness lists a run just before it writes its row, so an entry of the run
// after the last row may be there already. `labels` are the batch's runs'
// labels in run order; `mark`, when given, the note a batch whose labels
// repeat keeps in .listed, and `tableEnd` the end of the table's whole rows.
// Without a note, an entry of the next run's label goes when the list holds
// more of that label than the runs before it had, which is exact when no
// label repeats.
size_t listedEnd(std::string_view list, char which, size_t rows, uint64_t tableEnd,
                 const std::vector<std::string>& labels, const ListedMark* mark);

// ---- a campaign read as its merged table --------------------------------------

// A work directory, finished or not, read as the merge of its chunks would
// give it, from the rows the chunks have: a chunk not begun has none, and
// the torn last row of a chunk still running (or stopped) is no row yet.
struct CampaignTable {
  std::string stats;                  // the header and the rows in list order; "" while no chunk has a header
  std::string timeouts, memouts;      // chunk by chunk, entries of runs with a row only
  bool hasMemouts = false;            // a chunk has a memouts list
  std::string meta;                   // as mergedMeta gives it
  std::vector<std::string> captures;  // per row of `stats`: "I/NAME", its captures' name in WORK
  // Per row of `stats`, its record of the chunks' checks lists, as the
  // merge joins them: a row of a chunk without the list gets one with an
  // empty verdict. Empty, and hasChecks false, while no chunk has a list.
  std::vector<std::string> checks;
  bool hasChecks = false;
  std::vector<std::string> pending;   // the inputs without a row (as vemlox is given them), in list order
};

// Whether the directory open as `dirFd` is a work directory: it holds
// list.0 and no table of its own.
bool isWorkDir(int dirFd);

// Reads the work directory `path` into `table`, changing nothing in it and
// taking no lock. Returns the error message, "" on success: a list or the
// positions that cannot be read or do not match, a chunk whose header
// differs from the first one's, that has more rows than inputs, or whose
// checks list has fewer records than it has rows. A torn
// row in a chunk that is done is a line in `warnings`.
std::string readCampaignTable(const std::string& path, CampaignTable& table, std::vector<std::string>& warnings);
