// The harness's settings: one record, filled from the command line before
// anything else runs and passed, read-only, to every step that needs it.
#pragma once

#include "options/harness.h"

#include <cstdint>
#include <string>
#include <vector>

// The default of an option of the table (options/harness.h): a number as
// parseNumber reads its text, or its text.
uint64_t defaultNumber(HarnessOptionId id);
inline const char* defaultText(HarnessOptionId id) { return harnessOption(id).defaultValue; }

struct RunSettings {
  uint64_t cpuLimit = defaultNumber(HarnessOptionId::cpu);  // seconds, user plus system time
  uint64_t memLimit = defaultNumber(HarnessOptionId::mem);  // megabytes; applied only with applyMem
  uint64_t wallLimit = 0;   // seconds of wall-clock time, when wallGiven
  bool wallGiven = false;
  bool applyMem = false;                   // --mem limits each run's whole tree
  bool resume = false;                     // continue the batch in outDir
  std::string outDir = defaultText(HarnessOptionId::out);  // the result directory
  std::vector<std::string> smtFiles;       // input files, verbatim, in order
  std::vector<std::string> toolCommand;    // the words after "--"
  std::vector<std::string> labels;         // table columns from "--format"
  std::string labPref;                     // prefix of every header field
  std::string checker;                     // --check: the checker of each sat or unsat answer
  bool verbose = false;
  bool proof = false;           // --proof: the tool gets the path of NAME.proof after its input
  bool keepProofs = false;      // --keepProofs: proofs (and NAME.lrat) stay after their check
  uint64_t proofMax = 0;        // --proofMax: megabytes a proof may reach, when proofMaxGiven
  bool proofMaxGiven = false;
  uint64_t checkCpu = 0;        // --checkCpu: the checker's CPU limit in seconds, when checkCpuGiven
  bool checkCpuGiven = false;
  // The texts of the numbers as given (the last of each), for the warnings
  // about numbers that read as something else; null when not given.
  const char* cpuText = nullptr;
  const char* memText = nullptr;
  const char* wallText = nullptr;
  const char* proofMaxText = nullptr;
  const char* checkCpuText = nullptr;
};

// Whether a limit of `seconds` stops nothing: -1 and the values that read as
// negative, as RLIM_INFINITY does for the CPU limit.
bool unlimited(uint64_t seconds);

// The checker's limits: its CPU limit (--checkCpu, else eight times --cpu;
// unlimited stays unlimited) and, where --wall is set, its wall-clock limit,
// --wall scaled by the same factor.
uint64_t checkCpuLimit(const RunSettings& settings);
uint64_t checkWallLimit(const RunSettings& settings);

// Whether a run whose proof is `bytes` long has reached --proofMax.
bool proofTooLarge(const RunSettings& settings, uint64_t bytes);

// The settings of the arguments, which they point into (main's argv lives
// as long as the batch). Returns only when the arguments were complete and
// named a tool command; otherwise prints the usage text and ends the process
// with status 0.
RunSettings parseCommandLine(int argc, char** argv);

// The usage text, generated from the option table.
std::string usageText(const char* programName);
[[noreturn]] void printUsage(const char* programName);

// A setting that a resumed batch must repeat, in meta.json's order: the
// inputs, the tool command, then each option of the table with a resumeKey.
struct ResumeSetting {
  const char* key = nullptr;         // in meta.json
  const char* name = nullptr;        // in "this command line differs ... in NAME"
  const char* olderValue = nullptr;  // see HarnessOption::olderValue
  std::string json;                  // this command line's value, as meta.json holds it
};
std::vector<ResumeSetting> resumeSettings(const RunSettings& s);

// A number as atoi reads it: strtol in base 10, of which the low 32 bits,
// read as a signed value, are sign-extended. So "-1" gives 2^64-1.
uint64_t parseNumber(const char* text);

// "" when `text` is the whole number that parseNumber reads it as (an
// optional sign and decimal digits, within 32 bits); otherwise what it is
// read as, in decimal, for the warning "--wall 0.5 is read as 0".
std::string numberReadAs(const char* text);

// The warnings about the numbers of the command line, one line each: a
// number that reads as something else, and a limit of 0 that stops every
// run at once (--cpu 0, --wall 0, --mem 0 with --applyMem).
std::vector<std::string> numberWarnings(const RunSettings& settings);

// Appends the pieces of a "--format" value, split at every ':', empty pieces
// included. Echoes each label with `echo` (--verbose given before it).
void appendLabels(const std::string& value, std::vector<std::string>& labels, bool echo = false);

// The text after the last '/' of a path (the whole path without one): the
// run's label, as inputLabel (resultdir/names.h) gives it.
std::string fileLabel(const std::string& path);
