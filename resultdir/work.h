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
//   alive.NAME  touched by worker NAME while it works
//   joblog      the log of what ran (joblog.NAME: one worker's part)
//   merging     the merge of the chunks has begun; merged: it is done
#pragma once

#include <cstddef>
#include <string>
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
