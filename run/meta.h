// meta.json: what made the results of a result directory, for whoever reads
// it later and for --resume. Written whole when the batch starts, and again
// when it ends (normally, by an error, or by a signal): the vemlox version,
// the argument vector and working directory, the settings a resumed batch
// must share, each limit and how it is enforced, the machine, and one entry
// per part of the batch (the first and each resumed one) with its times,
// its runs and how it ended.
#pragma once

#include "resultdir/dir.h"

#include <string>
#include <vector>

// The lines of meta.json that a resumed batch must have the same, each
// "  "name": value," on a line of its own.
std::vector<std::string> identityLines();

// Starts this part of the batch. `earlierParts` are the part entries of a
// batch being resumed (from readEarlierParts), `firstRun` the index of the
// first input this part runs. Writes meta.json.
std::string startMeta(const ResultDir& dir, int argc, char** argv, const std::vector<std::string>& earlierParts,
                      size_t firstRun, const std::string& treeWatch);

// Counts a finished run of this part.
void metaRunDone();

// Rewrites meta.json with this part's end: "normal", "error" or the name of
// the signal that ended it.
std::string finishMeta(const ResultDir& dir, const std::string& ending);

// From the text of an earlier meta.json: its identity lines and its part
// entries. False when it is none of ours.
bool readEarlierMeta(const std::string& text, std::vector<std::string>& identity, std::vector<std::string>& parts);
