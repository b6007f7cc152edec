// Planning a campaign of several configurations: reading its campaign file
// (TOML), expanding its inputs, and cutting the runs into chunks of one
// configuration's repeat over a slice of the inputs, handed out so that
// within each slice every configuration and repeat runs once, in an order
// drawn from the seed. Interleaved so, a slow hour of the machine falls on
// every configuration alike instead of on whichever ran then.
//
// The format of the plan that this writes is the result directory's
// (resultdir/plan.h); only this part reads TOML.
#pragma once

#include "resultdir/plan.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CampaignConfiguration {
  std::string name;
  std::vector<std::string> command;                      // the first word absolute where it holds a '/'
  bool proof = false;                                    // the tool writes DRAT: vemlox --proof
  std::vector<std::pair<std::string, std::string>> env;  // by name, in byte order
};

struct Campaign {
  std::string path;                   // the campaign file as given
  std::string dir;                    // its directory, absolute
  std::vector<std::string> inputs;    // patterns and @lists, absolute, in the file's order
  std::vector<std::string> inputsAt;  // "FILE:LINE:COL: " of each, for the messages
  std::vector<std::string> inputsGiven;  // each as the file writes it
  size_t repeats = 1;
  uint64_t seed = 0;
  // The limits as vemlox takes them; "" where vemlox's default holds.
  std::string cpu, wall, mem;
  bool applyMem = false;
  std::string checker;                // "" for none
  std::vector<std::string> format;    // the table's columns
  std::vector<CampaignConfiguration> configurations;
};

// The columns of a campaign's tables by default: what vemlox-report reads.
extern const std::vector<std::string> defaultCampaignFormat;

// Whether `name` may name a configuration (it names directories):
// [A-Za-z0-9_+-]+, not starting with '-', not ending in .DIGITS.
bool validConfigurationName(const std::string& name);

// Reads the campaign file `text`, found at `path`. Every error is one line
// "PATH:LINE:COLUMN: what is wrong" (a missing key: its table's place).
// Returns the error, "" on success.
std::string readCampaign(const std::string& path, const std::string& text, Campaign& campaign);

// Whether `name` (one path component) matches the component `pattern` of a
// glob: '*' any bytes, '?' one byte, [abc], [a-z] and [!a] one of a set;
// a name that starts with '.' only a pattern that starts with '.' does.
bool globMatch(const std::string& pattern, const std::string& name);

// The files that `pattern` (absolute) matches: '**' as a whole component
// is any number of folders (none too), and as the last one every file
// below; hidden files and folders are left
// out of every wildcard; the matches in byte order. A pattern without a
// wildcard names its file, which must exist.
std::vector<std::string> expandGlob(const std::string& pattern);

// The inputs of a campaign: each pattern's matches, or each @list's lines
// (relative ones taken from the campaign file's directory), in the file's
// order, an input met twice kept at its first place. Returns the error, ""
// on success: a pattern that matches nothing, a list that cannot be read.
std::string expandInputs(const Campaign& campaign, std::vector<std::string>& inputs);

// SplitMix64: the project's own generator, the same on every machine.
struct SplitMix64 {
  uint64_t state;
  explicit SplitMix64(uint64_t seed) : state(seed) {}
  uint64_t next();
  // Uniform in [0, bound), by rejection: no modulo bias.
  uint64_t below(uint64_t bound);
};

// The hand-out order of `groups` groups over `slices` slices: slice by
// slice, each group once per slice in a Fisher-Yates shuffle drawn from the
// seed's generator.
std::vector<PlanChunk> interleavedOrder(size_t groups, size_t slices, uint64_t seed);

// The plan of a campaign over `inputs`: its groups (configuration by
// configuration, repeat by repeat), their vemlox options, the slices
// (`starts`; empty: `slice` inputs each) and the order. `sha256` is the
// campaign file's.
CampaignPlan planCampaign(const Campaign& campaign, size_t inputs, size_t slice, const std::string& sha256,
                          const std::vector<size_t>& starts = {});

// Whether `groups` groups over `inputs` inputs in slices of `slice` fit
// the plan's bounds (resultdir/plan.h): "" when they do, else the one-line
// reason, with the least --slice that fits where one does.
std::string planSizeError(size_t groups, size_t inputs, size_t slice);

// Slices by time: as many as `slices`, of consecutive inputs, cut where
// the running sum of the inputs' `expected` seconds passes each share of
// the total, none empty.
std::vector<size_t> timedStarts(const std::vector<double>& expected, size_t slices);

// Each input's expected seconds over the configurations of `orderFrom`
// (NAME, an earlier result directory of it): the sum of their times, an
// input that a directory lacks at that directory's median. Returns the
// error, "" on success: a NAME that is no configuration of the campaign,
// a directory that cannot be read.
std::string expectedTimes(const Campaign& campaign, const std::vector<std::string>& inputs,
                          const std::vector<std::pair<std::string, std::string>>& orderFrom,
                          std::vector<double>& expected);

// The vemlox options of a configuration of the campaign.
std::vector<std::string> harnessOptions(const Campaign& campaign, const CampaignConfiguration& configuration);

// Makes the work directory `work` (missing or empty) of the campaign file
// at `path`: the copy of the file, the inputs, the plan, and each group's
// lists and positions. Nothing is made when the file has an error.
// Returns the error, "" on success.
// With `orderFrom`, the slices are cut by time (timedStarts), as many as
// `slice` inputs each would give.
std::string planWork(const std::string& path, const std::string& work, size_t slice,
                     const std::vector<std::pair<std::string, std::string>>& orderFrom = {});
