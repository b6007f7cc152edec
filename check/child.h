// The programs vemlox-check starts (a decompressor, the second solver):
// never through a shell, each in a process group of its own that goes with
// vemlox-check, whichever way it ends.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts argv[0] (looked up along PATH when it holds no '/') with the
// descriptors `in`, `out` and `err` as its 0, 1 and 2, in a process group of
// its own, with SIGKILL sent to it when vemlox-check dies
// (PR_SET_PDEATHSIG), and, when cpuSeconds > 0, that CPU-time limit (soft
// = hard, never above the limit it inherits), and, when workDir >= 0, that
// directory (a descriptor) as its working directory. Returns "" and sets
// pid, or the reason it could not be run ("cannot run 'xz': No such file or
// directory").
std::string startChild(const std::vector<std::string>& argv, int in, int out, int err, long cpuSeconds,
                       pid_t& pid, int workDir = -1);

// A working directory in which no file can be made: a directory made for
// the purpose and removed at once, held open by the descriptor returned
// (close-on-exec), or -1 with `error` set.
int removedDirectory(std::string& error);

// Kills the child's process group with SIGKILL and reaps the child.
void killChild(pid_t pid);

// Waits for the child and returns its wait status (-1 when the wait failed).
int waitChild(pid_t pid);

// "exit status 2", "signal 9 (Killed)".
std::string describeStatus(int status);

// SIGINT, SIGTERM and SIGHUP kill the groups of the running children before
// they end vemlox-check by the same signal; vemlox-check also becomes the
// subreaper of what its children start. Called once by main.
void guardChildren();
