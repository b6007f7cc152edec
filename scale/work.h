// Work: the workers that run a split's chunks. Each worker takes the next
// chunk nobody has taken yet, runs vemlox on its inputs into WORK/I, and
// goes on until no chunk is left, so that the chunks are handed out as
// workers come free at the cost of one vemlox start per chunk.
//
// A chunk is taken by creating WORK/claim.I exclusively, which works among
// the processes of one machine and among the nodes of a cluster that share
// WORK. A chunk whose vemlox fails creates WORK/stop: no worker takes
// another chunk after it, the running ones finish.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct WorkSettings {
  std::string dir;                // WORK: list.I in, result directory I out
  size_t chunks = 0;              // chunks 0 to chunks-1
  size_t workers = 1;             // worker processes on this machine
  std::string worker;             // a single worker's name ("" for 0..J-1)
  std::vector<int> cpus;          // worker w runs on cpus[w] where given
  std::string vemlox = "vemlox";  // the program, found in PATH without '/'
  std::vector<std::string> args;  // vemlox's options, "--", the tool
};

// The command line of chunk `index`: vemlox --out WORK/I, the options,
// the chunk's inputs where the first "--" is, then the rest.
std::vector<std::string> chunkCommand(const WorkSettings& settings, size_t index,
                                      const std::vector<std::string>& inputs);

// Runs the workers until every chunk is taken or one failed; the log of
// what ran is WORK/joblog (WORK/joblog.NAME for a named worker). A signal
// INT, TERM or HUP stops the running chunks (vemlox writes no row for an
// unfinished run) and is returned in `signal`. Returns the error message,
// "" when every chunk ran and succeeded.
std::string runWork(const WorkSettings& settings, int& signal);
