// Chunks: the jobs that GNU parallel or a Slurm job array hands out as
// workers come free. Far more chunks than workers let the load even out;
// few enough keep the engine's cost per job small against the work.
//
// Without earlier run times the chunks are runs of consecutive inputs, so
// that their tables, taken in chunk order, are in list order. With the times
// of an earlier campaign (--order-from) the inputs are packed longest first
// (LPT) into the chunks, and chunk 0 holds the longest; a positions file
// tells the merge where each row goes back in the list.
#pragma once

#include "resultdir/dir.h"
#include "resultdir/work.h"

#include <cstddef>
#include <string>
#include <vector>

struct ChunkSettings {
  size_t workers = 1;        // how many chunks run at once
  size_t chunks = 0;         // a count asked for; 0 to choose one
  double jobCost = 0.02;     // the engine's seconds per job
  size_t minPerWorker = 16;  // chunks per worker however short the work
  size_t maxChunks = 0;      // the engine's cap (Slurm's MaxArraySize), 0: none
  size_t argBudget = 0;      // bytes of names one command line takes, 0: any
};

// A run whose time is unknown: an input the earlier campaign lacks.
inline constexpr double unknownTime = -1;

// Each input's run time in the earlier campaign of `dir`, unknownTime where
// its table has no row: rows are keyed by the File column (an input's label
// is its name after the last '/'), and the time is Wall when the table has
// it, else Cpu. Returns the error message, "" on success.
std::string readEarlierTimes(const std::string& dir, const std::vector<std::string>& inputs,
                             std::vector<double>& times);

// How many chunks, for `inputs` runs of `expectedWork` seconds in all: at
// least minPerWorker per worker, so that a short campaign evens out; more
// while the engine's cost stays under 1% of the work, up to 100 per worker;
// never more than the inputs or the engine's cap.
size_t chunkCount(size_t inputs, double expectedWork, const ChunkSettings& settings);

// The chunks, each the list positions of its inputs in list order. `times`
// is empty for a first campaign, else one entry per input (unknownTime for
// some). A chunk whose names would not fit `argBudget` is split.
std::vector<std::vector<size_t>> planChunks(const std::vector<std::string>& inputs, const std::vector<double>& times,
                                            const ChunkSettings& settings);
