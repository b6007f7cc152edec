// The plan of a campaign of several configurations: what `vemlox-shard
// plan` writes into a work directory, what `work` runs from it, and what
// `merge --campaign`, `status` and the report read back.
//
//   campaign.toml  the campaign file as it was planned (a copy)
//   inputs         the inputs as its patterns expanded, one a line
//   plan.json      the groups and the order of the chunks (below)
//   groups/G/      one group: a configuration's repeat, an ordinary work
//                  directory (list.J, positions, J/, claim.J, done.J) of
//                  the slices, in a folder of their own so that no name of
//                  a configuration meets a name of the work directory's
//   stop, alive.NAME, joblog   the hand-out, as for any work; its marks of
//                  chunk I are its group's claim.J and done.J, so that WORK
//                  itself gathers none per chunk
//
// A group is one repeat of one configuration; its directory is NAME for a
// campaign of one repeat and NAME.R (R from 1) for several, as the merged
// result directories are named. The chunks are handed out in the plan's
// order: chunk I is slice J of group G, which runs as
// vemlox --out WORK/groups/G/J OPTIONS INPUTS -- COMMAND in the group's
// environment. Every group has the same slices of the same inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr char campaignCopyName[] = "campaign.toml";
inline constexpr char campaignInputsName[] = "inputs";
inline constexpr char planName[] = "plan.json";
inline constexpr char groupsFolder[] = "groups";

// How large a plan may be, so that no folder of WORK grows past
// planFolderEntries entries and WORK holds at most planChunkBudget chunks.
// A group's folder holds four entries per slice once it runs (list.J, J/,
// claim.J, done.J) besides positions, merging and merged: at most
// planGroupSlices slices; the groups folder at most planFolderEntries groups.
inline constexpr size_t planFolderEntries = 10000;
inline constexpr size_t planChunkBudget = 100000;
inline constexpr size_t planGroupSlices = (planFolderEntries - 3) / 4;

struct PlanGroup {
  std::string configuration;                                // its name
  size_t repeat = 1;                                        // from 1
  std::string dir;                                          // NAME or NAME.R, in WORK
  std::vector<std::string> options;                         // vemlox's, before the inputs
  std::vector<std::string> command;                         // the tool, after "--"
  std::vector<std::pair<std::string, std::string>> env;     // set for its runs, in this order
};

struct PlanChunk {
  uint32_t group = 0;  // index into groups
  uint32_t slice = 0;  // J: the group's chunk J, the inputs of slice J
};

struct CampaignPlan {
  std::string sha256;      // of campaign.toml as planned
  uint64_t seed = 0;       // drew the order within each slice
  size_t repeats = 1;
  size_t slice = 50;       // inputs per slice asked for (the last may have fewer)
  size_t inputs = 0;       // how many the expanded list holds
  size_t slices = 0;       // per group
  // The first input of each slice, from 0, rising: slice J is the inputs
  // [starts[J], starts[J + 1]), the last up to the end. Every slice has
  // `slice` inputs, or, planned by earlier times, a share of the time.
  std::vector<size_t> starts;
  std::vector<PlanGroup> groups;  // configuration by configuration, repeat by repeat
  std::vector<PlanChunk> chunks;  // in the order they are handed out
};

// NAME for one repeat, NAME.R for several.
std::string groupDirName(const std::string& configuration, size_t repeat, size_t repeats);

// The plan as plan.json holds it, and back. parsePlan checks that every
// chunk names a group and a slice there is and that the chunks are each
// group's slices once. Returns the error message, "" on success.
std::string planText(const CampaignPlan& plan);
std::string parsePlan(const std::string& text, const std::string& path, CampaignPlan& plan);

// The group's work directory in WORK: "groups/NAME.R".
std::string groupPath(const PlanGroup& group);

// Whether the directory open as `dirFd` holds a plan.
bool holdsPlan(int dirFd);

// Reads WORK/plan.json. Returns the error message, "" on success.
std::string readPlan(const std::string& work, CampaignPlan& plan);

// Whether WORK/campaign.toml is still the file that was planned: "" when
// it is, else the one-line reason.
std::string campaignChanged(const std::string& work, const CampaignPlan& plan);

// Where chunk `index` of the plan lives in WORK: "groups/G/J", its list
// "groups/G/list.J" and its end "groups/G/done.J".
std::string plannedChunkDir(const CampaignPlan& plan, size_t index);
std::string plannedListName(const CampaignPlan& plan, size_t index);
std::string plannedDoneName(const CampaignPlan& plan, size_t index);

// The hand-out's marks of chunk `index` in WORK: claim.I and done.I, and
// with a plan its group's claim.J and done.J.
std::string handoutClaimName(const CampaignPlan* plan, size_t index);
std::string handoutDoneName(const CampaignPlan* plan, size_t index);

// The starts of slices of `slice` inputs each, over `inputs` inputs.
std::vector<size_t> evenStarts(size_t inputs, size_t slice);

// The slices that `starts` cut `inputs` inputs into, as list positions:
// line J of a group's positions file.
std::vector<std::vector<size_t>> sliceRanges(size_t inputs, const std::vector<size_t>& starts);
