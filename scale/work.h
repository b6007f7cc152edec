// Work: the workers that run a split's chunks. Each worker takes the next
// chunk nobody has taken yet, runs vemlox on its inputs into WORK/I, and
// goes on until no chunk is left, so that the chunks are handed out as
// workers come free at the cost of one vemlox start per chunk.
//
// A worker holds its name by a lock on WORK/alive.NAME, which the kernel
// drops when it dies. A chunk is taken by creating WORK/claim.I
// exclusively, which works among the processes of one machine and among
// the nodes of a cluster that share WORK, and WORK/done.I says that it ran
// to the end. A chunk whose vemlox
// fails creates WORK/stop: no worker takes another chunk after it, the
// running ones finish. A campaign that stopped so, or by a signal, goes on
// where it stopped: the chunks taken but not done are released, and a chunk
// whose vemlox had begun continues with vemlox --resume.
#pragma once

#include "resultdir/plan.h"

#include <cstddef>
#include <string>
#include <vector>

struct WorkSettings {
  std::string dir;                // WORK: list.I in, result directory I out
  size_t chunks = 0;              // chunks 0 to chunks-1
  size_t workers = 1;             // worker processes on this machine
  std::string worker;             // a single worker's name ("" for 0..J-1)
  std::vector<int> cpus;          // each worker takes the next of these that is free (see runWork)
  std::string vemlox = "vemlox";  // the program, found in PATH without '/'
  std::vector<std::string> args;  // vemlox's options, "--", the tool
  bool resume = false;            // go on with an earlier work in WORK
  std::string mergeInto;          // the named worker that ends the work merges
  // A planned campaign (resultdir/plan.h): each chunk runs what its group
  // says, into WORK/groups/G/J, and `args` is empty.
  const CampaignPlan* plan = nullptr;
};

// Why the harness options of `args` (those before the first "--") cannot
// be given to every chunk: an option that work sets itself (--out, the
// chunk's own directory; --resume, where a chunk goes on), or one after
// which the harness writes no table (--help, --version). "" when none is
// there.
std::string harnessOptionProblem(const std::vector<std::string>& args);

// The command line of chunk `index`: vemlox --out WORK/I (and --resume
// with `resume`), the options, the chunk's inputs where the first "--" is,
// then the rest.
std::vector<std::string> chunkCommand(const WorkSettings& settings, size_t index,
                                      const std::vector<std::string>& inputs, bool resume = false);

// Releases the chunks of an earlier work in `dir` that were taken but not
// done, and its stop, so that workers take them again (with `plan`, the
// marks in its groups). Returns the error message, "" on success.
std::string releaseChunks(const std::string& dir, size_t chunks, const CampaignPlan* plan = nullptr);

// Runs the workers until every chunk is taken or one failed. A worker whose
// name a live worker holds (WORK/alive.NAME) is refused before anything in
// WORK changes; --workers takes all its names first. With `cpus`,
// each of the --workers takes the next CPU of the list that no pinned
// worker on this machine holds, whichever work started it, and holds it
// while it runs (a lock that the kernel drops when the worker ends, however
// it ends); when fewer are free than workers, one line says so and the
// others run unpinned. The log of
// what ran is WORK/joblog (WORK/joblog.NAME for a named worker). With
// `resume` and --workers, the chunks are released first; a named worker
// leaves that to whoever starts the workers of a cluster. With
// `mergeInto`, the named worker that finds every chunk done when it stops
// merges the chunks into that directory by WORK/positions (the first to
// create WORK/merging), so that the merged table is there as soon as the
// last chunk ends, and leaves WORK/merged. A signal
// INT, TERM or HUP stops the running chunks (vemlox writes no row for an
// unfinished run) and is returned in `signal`. Returns the error message,
// "" when every chunk ran and succeeded.
std::string runWork(const WorkSettings& settings, int& signal);
