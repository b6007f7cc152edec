// meta.json: what made the results of a result directory, for whoever reads
// it later and for --resume. Written whole when the batch starts, and again
// when it ends (normally, by an error, or by a signal), each time synced
// with its directory (a new batch's first one by the table's sync thread,
// resultdir/sync.h); the space of the last write is reserved at the start
// (the spare of resultdir/dir.h), so that a batch that a full disk stopped
// records its ending too. What it holds: the vemlox version,
// the argument vector and working directory, the settings a resumed batch
// must share, each limit and how it is enforced, the machine, and one entry
// per part of the batch (the first and each resumed one) with its times,
// its runs and how it ended.
#pragma once

#include "resultdir/dir.h"
#include "resultdir/json.h"
#include "run/settings.h"

#include <string>
#include <vector>

// The lines of meta.json that a resumed batch must have the same, each
// "  "name": value," on a line of its own.
std::vector<std::string> identityLines(const RunSettings& settings);

// Starts this part of the batch. `earlierParts` are the part entries of a
// batch being resumed (from readEarlierMeta), `firstRun` the index of the
// first input this part runs. Reserves the spare and writes meta.json.
std::string startMeta(const RunSettings& settings, const ResultDir& dir, int argc, char** argv,
                      const std::vector<std::string>& earlierParts, size_t firstRun, const std::string& treeWatch);

// Counts a finished run of this part.
void metaRunDone();

// Rewrites meta.json with this part's end: "normal", "error" or the name of
// the signal that ended it. Through the spare; when that fails, as at the
// start. On failure meta.json stays as it was (its part "running", which a
// resume reads as cut short).
std::string finishMeta(const ResultDir& dir, const std::string& ending);

// An earlier batch's meta.json, read for --resume.
struct EarlierMeta {
  JsonValue root;
  std::vector<std::string> parts;  // its part entries as lines, a part left running read as cut short
  bool lastCutShort = false;       // the latest part never came to its end
};

// Reads the text of the earlier meta.json of `dir`. Returns the error that
// refuses the resume: a text that is no JSON (named, never taken up), a
// merged directory, metadata of no batch of ours.
std::string readEarlierMeta(const ResultDir& dir, const std::string& text, EarlierMeta& meta);

// What differs between the earlier batch's settings and this command line
// ("this command line differs ... in --cpu"), or "". An input "./X" is the
// same as "X".
std::string identityDifference(const RunSettings& settings, const EarlierMeta& meta);

// For a resume that finds nothing left to run: rewrites meta.json without
// adding a part, as a batch that ran to its end with `rows` runs done; a
// part that never ended reads cut short.
std::string finishWithoutPart(const ResultDir& dir, const EarlierMeta& meta, size_t rows);
