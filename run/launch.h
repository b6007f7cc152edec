// Starting a run: the tool's first process in a process group of its own,
// with its CPU limit, its captures opened relative to the result
// directory's handle on descriptors 1 and 2, inside the cgroups that the
// backend places it in. The launcher (run/launcher.h) starts it as a child
// of the harness; the harness starts the launcher at the first launch.
#pragma once

#include "run/backend.h"
#include "run/files.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The tool's argument vector with a free slot before its null end, for the
// input of each run, and with `proof` one more after it, for the proof path.
std::vector<char*> toolArguments(const std::vector<std::string>& command, bool proof = false);

// `cpuLimit` is the CPU limit as --cpu gives it; the kernel's RLIMIT_CPU is
// the backstop past it (kernelCpuLimit), or the limit itself where
// `place.kernelAlone`.
//
// Starts the tool on `run.file` (and `run.proofPath` after it, when set);
// returns the first process's pid, which is
// also its process group, or -1. When the child could not start the tool,
// settleLaunch says why once it has ended: a capture that cannot be created
// on the harness's stderr, a failed exec in the run's stderr capture (and
// `run.outOfMemory` when the exec found no memory).
pid_t launchTool(const ResultDir& dir, RunFiles& run, std::vector<char*>& argv, const Placement& place,
                 uint64_t cpuLimit);

// Starts a checker: `argv` with its standard output and standard error in
// the one file `outputName` of the result directory, and `passFds` as its
// descriptors 3, 4, ... (the run's stdout capture, open for reading, as
// /dev/fd/3; the proof as /dev/fd/4, ...); -1 passes none on that number.
pid_t launchChecker(const ResultDir& dir, char* const* argv, const std::string& outputName,
                    const std::vector<int>& passFds, const Placement& place, uint64_t cpuLimit);

// Once the first process `pid` of the last launch has ended (reaped):
// says why its child could not start the tool, where it could not (see
// launchTool), and sets the run's `outOfMemory`. Nothing for another pid.
void settleLaunch(pid_t pid);

// Empty while the launcher serves; else why the batch cannot go on: the
// launcher is missing, could not start, or ended.
const std::string& launcherError();

// The launcher's own CPU seconds so far, as it last reported them.
void launcherTimes(double& user, double& sys);
