/*
 * Writes a campaign's plan as JSON, reads it back with its fields checked, and derives from it the
 * paths of each chunk's directory, list and marks. planText and parsePlan are a pair, so a change
 * to a key or its form in one needs the same change in the other. The checks in parsePlan are what
 * let the path functions look up a chunk's group without a test of their own; their caller only
 * has to keep the chunk index below plan.chunks.size(). evenStarts and sliceRanges do the
 * arithmetic of cutting a list of inputs into slices.
 */
#include "resultdir/plan.h"

#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/message.h"
#include "resultdir/sha256.h"
#include "resultdir/work.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

// Repeat 2 of 3 of the configuration quick gives quick.2; with a single repeat the name stays
// quick and `repeat` is not looked at.
std::string groupDirName(const std::string& configuration, size_t repeat, size_t repeats) {
  return repeats == 1 ? configuration : configuration + "." + std::to_string(repeat);
}

namespace {

std::string wordsJson(const std::vector<std::string>& words) {
  std::string text = "[";
  for (size_t i = 0; i < words.size(); ++i) text += (i ? ", " : "") + jsonString(words[i]);
  return text + "]";
}

// A whole number of JSON that fits `limit`.
bool wholeNumber(const JsonValue& value, double limit, size_t& out) {
  // Writing !(number >= 0) refuses NaN as well as negative numbers, since a comparison with NaN is
  // false. The limits passed in this file, at most 1e12, are far below 2^53, so a double holds
  // each accepted number exactly.
  if (!value.isNumber() || !(value.number >= 0) || value.number > limit || std::floor(value.number) != value.number)
    return false;
  out = static_cast<size_t>(value.number);
  return true;
}

// Appends to `out` without clearing it, and may leave some words there when it fails; parsePlan
// passes the vectors of a fresh PlanGroup and drops that group on failure.
bool words(const JsonValue& value, std::vector<std::string>& out) {
  if (!value.isArray()) return false;
  for (const JsonValue& item : value.items) {
    if (!item.isString()) return false;
    out.push_back(item.text);
  }
  return true;
}

}  // namespace

std::string planText(const CampaignPlan& plan) {
  std::string text = "{\"plan\": 1, \"campaign\": " + jsonString(campaignCopyName) +
                     ", \"sha256\": " + jsonString(plan.sha256) + ", \"seed\": " + std::to_string(plan.seed) +
                     ", \"repeats\": " + std::to_string(plan.repeats) + ", \"slice\": " + std::to_string(plan.slice) +
                     ", \"inputs\": " + std::to_string(plan.inputs) + ", \"slices\": " + std::to_string(plan.slices) +
                     ",\n \"groups\": [";
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const PlanGroup& group = plan.groups[g];
    text += std::string(g ? ",\n  " : "\n  ") + "{\"configuration\": " + jsonString(group.configuration) +
            ", \"repeat\": " + std::to_string(group.repeat) + ", \"dir\": " + jsonString(group.dir) +
            ", \"options\": " + wordsJson(group.options) + ", \"command\": " + wordsJson(group.command) +
            ", \"env\": {";
    for (size_t e = 0; e < group.env.size(); ++e)
      text += (e ? ", " : "") + jsonString(group.env[e].first) + ": " + jsonString(group.env[e].second);
    text += "}}";
  }
  text += "],\n \"starts\": [";
  for (size_t j = 0; j < plan.starts.size(); ++j) text += (j ? ", " : "") + std::to_string(plan.starts[j]);
  text += "],\n \"chunks\": [";
  // A guess at the space a chunk takes, as "[3, 1234], " with its 11 characters, to spare repeated
  // growth; longer entries still fit, since the string grows when it must.
  text.reserve(text.size() + plan.chunks.size() * 12);
  for (size_t i = 0; i < plan.chunks.size(); ++i) {
    // Eight chunks go on a line. The separator is written before an entry, not after it, so no
    // comma trails after the last one, which JSON would not allow.
    text += i % 8 == 0 ? (i ? ",\n  " : "\n  ") : ", ";
    text += "[" + std::to_string(plan.chunks[i].group) + ", " + std::to_string(plan.chunks[i].slice) + "]";
  }
  return text + "]}\n";
}

std::string parsePlan(const std::string& text, const std::string& path, CampaignPlan& plan) {
  // The fields are filled as they are read, so after an error `plan` holds only part of the file
  // and must not be used.
  plan = CampaignPlan();
  JsonValue root;
  if (std::string error = parseJson(text, root); !error.empty()) return "'" + path + "': " + error;
  auto bad = [&](const char* what) { return "'" + path + "': " + what + "; is it a plan of vemlox-shard plan?"; };
  if (!root.isObject() || !root["plan"].isNumber() || root["plan"].number != 1) return bad("no plan of format 1");
  if (!root["sha256"].isString()) return bad("no sha256");
  plan.sha256 = root["sha256"].text;
  if (!root["seed"].isNumber()) return bad("no seed");
  // The seed is any 64-bit number; the JSON reader keeps its digits.
  plan.seed = strtoull(root["seed"].text.c_str(), nullptr, 10);
  if (!wholeNumber(root["repeats"], 1e9, plan.repeats) || plan.repeats == 0) return bad("no repeats");
  if (!wholeNumber(root["slice"], 1e12, plan.slice) || plan.slice == 0) return bad("no slice");
  if (!wholeNumber(root["inputs"], 1e12, plan.inputs)) return bad("no count of inputs");
  // Each slice holds at least one input, so there cannot be more slices than inputs. A plan of no
  // inputs is refused here too, as it would need 0 slices.
  if (!wholeNumber(root["slices"], 1e12, plan.slices) || plan.slices == 0 || plan.slices > plan.inputs)
    return bad("no count of slices, or more than inputs");
  const JsonValue& starts = root["starts"];
  if (!starts.isArray() || starts.items.size() != plan.slices) return bad("no start for every slice");
  for (const JsonValue& item : starts.items) {
    size_t start = 0;
    // The first start must be 0 and each later one greater than the one before, which leaves no
    // slice empty and no input outside a slice. With 10 inputs, 0, 4, 7 makes slices of 4, 3 and 3
    // inputs; 0, 4, 4 is refused.
    if (!wholeNumber(item, 1e12, start) || start >= plan.inputs ||
        (plan.starts.empty() ? start != 0 : start <= plan.starts.back()))
      return bad("starts of slices that do not rise from 0 within the inputs");
    plan.starts.push_back(start);
  }
  const JsonValue& groups = root["groups"];
  if (!groups.isArray() || groups.items.empty()) return bad("no groups");
  for (const JsonValue& item : groups.items) {
    PlanGroup group;
    if (!item["configuration"].isString() || !item["dir"].isString() || !wholeNumber(item["repeat"], 1e9, group.repeat) ||
        !words(item["options"], group.options) || !words(item["command"], group.command) || group.command.empty() ||
        !item["env"].isObject())
      return bad("a group without its configuration, repeat, dir, options, command or env");
    group.configuration = item["configuration"].text;
    group.dir = item["dir"].text;
    // The name is joined into paths below the groups folder: a slash or ".." would lead out of it,
    // and an empty name would mean the folder itself. Emptiness is tested before the first
    // character is looked at.
    if (group.dir.empty() || group.dir.find('/') != std::string::npos || group.dir[0] == '.')
      return bad("a group's dir that is no plain name");
    for (const auto& [name, value] : item["env"].members) {
      if (!value.isString()) return bad("an env value that is no string");
      group.env.emplace_back(name, value.text);
    }
    plan.groups.push_back(std::move(group));
  }
  const JsonValue& chunks = root["chunks"];
  if (!chunks.isArray()) return bad("no chunks");
  std::vector<std::vector<bool>> seen(plan.groups.size(), std::vector<bool>(plan.slices, false));
  for (const JsonValue& item : chunks.items) {
    size_t group = 0, slice = 0;
    // The order of the tests matters: both numbers are known to be in range before they index
    // `seen`.
    if (!item.isArray() || item.items.size() != 2 || !wholeNumber(item.items[0], 1e9, group) ||
        !wholeNumber(item.items[1], 1e12, slice) || group >= plan.groups.size() || slice >= plan.slices ||
        seen[group][slice])
      return bad("a chunk that names no group's slice, or one twice");
    seen[group][slice] = true;
    plan.chunks.push_back(PlanChunk{static_cast<uint32_t>(group), static_cast<uint32_t>(slice)});
  }
  // No pair is out of range or given twice by now, so the right count proves that every pair is
  // there: 3 groups of 4 slices need 12 chunks.
  if (plan.chunks.size() != plan.groups.size() * plan.slices) return bad("fewer chunks than every group's slices");
  return "";
}

std::string groupPath(const PlanGroup& group) { return std::string(groupsFolder) + "/" + group.dir; }

bool holdsPlan(int dirFd) {
  struct stat st{};
  // A link named like the plan does not count, since the link itself is examined and is no regular
  // file. Any failure of the call, not just a missing file, reads as no plan.
  return fstatat(dirFd, planName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::string readPlan(const std::string& work, CampaignPlan& plan) {
  std::string text, path = work + "/" + planName;
  if (std::string error = readWholeFile(path, text); !error.empty()) return error;
  return parsePlan(text, path, plan);
}

std::string campaignChanged(const std::string& work, const CampaignPlan& plan) {
  std::string path = work + "/" + campaignCopyName, hex;
  // A copy that cannot be read gives its read error as the reason, so an empty result means that
  // the file was read and its digest matched.
  if (std::string error = sha256OfFile(path, hex); !error.empty()) return error;
  if (hex == plan.sha256) return "";
  return "'" + path + "' is not the campaign file that was planned (its SHA-256 differs from " + work + "/" +
         planName + "'s); plan the changed campaign into a new work directory";
}

// The path is relative to WORK. A chunk that is slice 3 of the group in quick.2 lives in
// groups/quick.2/3, whatever its index in the hand-out order.
std::string plannedChunkDir(const CampaignPlan& plan, size_t index) {
  const PlanChunk& chunk = plan.chunks[index];
  return groupPath(plan.groups[chunk.group]) + "/" + chunkDirName(chunk.slice);
}

std::string plannedListName(const CampaignPlan& plan, size_t index) {
  const PlanChunk& chunk = plan.chunks[index];
  return groupPath(plan.groups[chunk.group]) + "/" + chunkListName(chunk.slice);
}

std::string plannedDoneName(const CampaignPlan& plan, size_t index) {
  const PlanChunk& chunk = plan.chunks[index];
  return groupPath(plan.groups[chunk.group]) + "/" + doneName(chunk.slice);
}

std::string handoutClaimName(const CampaignPlan* plan, size_t index) {
  // Without a plan the mark carries the hand-out index itself. With one it carries the slice's
  // number, which repeats from group to group, so the group's folder has to be part of the name.
  if (!plan) return claimName(index);
  const PlanChunk& chunk = plan->chunks[index];
  return groupPath(plan->groups[chunk.group]) + "/" + claimName(chunk.slice);
}

std::string handoutDoneName(const CampaignPlan* plan, size_t index) {
  return plan ? plannedDoneName(*plan, index) : doneName(index);
}

// 120 inputs in slices of 50 start at 0, 50 and 100, the last slice holding 20. `slice` must not
// be 0, or the loop would never advance; no inputs give no starts.
std::vector<size_t> evenStarts(size_t inputs, size_t slice) {
  std::vector<size_t> starts;
  for (size_t first = 0; first < inputs; first += slice) starts.push_back(first);
  return starts;
}

std::vector<std::vector<size_t>> sliceRanges(size_t inputs, const std::vector<size_t>& starts) {
  std::vector<std::vector<size_t>> slices;
  for (size_t j = 0; j < starts.size(); ++j) {
    slices.emplace_back();
    // A slice ends where the next one starts, and the last at the end of the inputs: of 120
    // inputs, the slice from 100 holds positions 100 to 119.
    size_t end = j + 1 < starts.size() ? starts[j + 1] : inputs;
    for (size_t p = starts[j]; p < end; ++p) slices.back().push_back(p);
  }
  return slices;
}
