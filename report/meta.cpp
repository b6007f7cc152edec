/*
 * Turns the text of a directory's meta.json into one RunMeta, settles the CPU limit to score
 * under, and renders the metadata as report lines or JSON. readMeta parses a copy of the text
 * without its long inputs lists where it can, and folds the shards of a merged directory into one
 * record. resolveLimit then weighs the limits of all configurations against --limit and leaves its
 * result in settings.limit. Throughout, a limit is a pair: a flag that says whether it was
 * recorded, and seconds, where 0 means that there was no limit.
 */
#include "report/meta.h"

#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// ----------------------------------------------------------------- meta ---

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string stringOf(const JsonValue& value) { return value.isString() ? value.text : ""; }

// A limit: a number, or null for none; anything else leaves it unknown.
void readLimit(const JsonValue& value, bool& known, double& seconds) {
  known = value.isNumber() || value.kind == JsonValue::Kind::Null;
  // A zero or negative number ends as 0 seconds with known still true, so it reads as no limit,
  // just as null does. A string gives 0 too, but with known false.
  seconds = value.isNumber() && value.number > 0 ? value.number : 0;
}

// The metadata of one batch, as vemlox writes it.
RunMeta readBatch(const JsonValue& root) {
  RunMeta meta;
  meta.present = true;
  meta.vemlox = stringOf(root["vemlox"]);
  meta.started = stringOf(root["started"]);
  const JsonValue& host = root["host"];
  meta.hostName = stringOf(host["name"]);
  meta.kernel = stringOf(host["kernel"]);
  meta.cpuModel = stringOf(host["cpuModel"]);
  // A count that is not a number leaves the field at its initial value. The output functions show
  // a count only when it is above 0.
  if (host["logicalCores"].isNumber()) meta.logicalCores = static_cast<long>(host["logicalCores"].number);
  if (host["physicalCores"].isNumber()) meta.physicalCores = static_cast<long>(host["physicalCores"].number);
  if (host["memoryBytes"].isNumber()) meta.memoryBytes = host["memoryBytes"].number;
  const JsonValue& limits = root["limits"];
  // readLimit takes null for "no limit", so it is asked only where the entry is an object;
  // otherwise the limit keeps its initial state.
  if (limits["cpu"].kind == JsonValue::Kind::Object)
    readLimit(limits["cpu"]["seconds"], meta.cpuKnown, meta.cpuSeconds);
  if (limits["wall"].kind == JsonValue::Kind::Object)
    readLimit(limits["wall"]["seconds"], meta.wallKnown, meta.wallSeconds);
  const JsonValue& memory = limits["memory"];
  if (memory["megabytes"].isNumber()) {
    meta.memoryKnown = true;
    meta.memoryMegabytes = memory["megabytes"].number;
    // Anything but a literal true counts as not applied, which metaLines then says beside the
    // number.
    meta.memoryApplied = memory["applied"].kind == JsonValue::Kind::Bool && memory["applied"].boolean;
  }
  return meta;
}

std::string seconds(double value) { return formatText("%g s", value); }

}  // namespace

// The flag is tested first, so a value of 0 means "none" only for a limit that was recorded.
std::string limitText(bool known, double value) {
  if (!known) return "unknown";
  return value > 0 ? seconds(value) : "none";
}

namespace {

// The text without the elements of its "inputs" lists, which the report
// does not read and which hold a string per input: a list as the harness
// writes it, on a line of its own, of strings of printable ASCII without
// escapes, becomes []. Such strings read as JSON whatever they hold, so the
// text reads as JSON exactly when the whole does. Empty where there is no
// such list.
std::string withoutInputs(std::string_view json) {
  // The match is exact, with one blank after the colon. A list spaced differently is not found and
  // simply stays in the text.
  static const std::string_view opening = "\"inputs\": [";
  std::string kept;
  size_t from = 0;  // copied up to here
  for (size_t at = json.find(opening); at != std::string_view::npos; at = json.find(opening, at + 1)) {
    // After a line end and blanks only: outside every string.
    size_t before = at;
    while (before > 0 && (json[before - 1] == ' ' || json[before - 1] == '\t')) before--;
    // A JSON string cannot hold a raw line break, so a match that follows one is a real member and
    // not text inside a string. The test against from keeps the copied ranges in ascending order;
    // without it the length passed to substr below could wrap around.
    if (before == 0 || json[before - 1] != '\n' || at < from) continue;
    size_t i = at + opening.size();
    bool plain = true;
    // Each round takes one string and then a comma or the closing bracket. A bracket in place of a
    // string is accepted in the first round alone, so [] passes while ["a", ] does not: that list
    // stays in the text for the parser to judge.
    for (bool first = true;; first = false) {
      while (i < json.size() && json[i] == ' ') i++;
      if (i < json.size() && json[i] == ']' && first) break;
      if (i >= json.size() || json[i] != '"') {
        plain = false;
        break;
      }
      // Up to the closing quote, every byte printable and no backslash.
      const char* text = json.data();
      // This may stop at an escaped quote, but then the backslash before it lies in the range
      // checked next and the list is refused.
      const size_t close = json.find('"', i + 1);
      bool printable = close != std::string_view::npos;
      for (size_t j = i + 1; printable && j < close; j++)
        printable = static_cast<unsigned char>(text[j] - 0x20) < 0x5F && text[j] != '\\';
      // Moving to the end of the text makes the next test fail, so a bad string and a missing
      // quote leave by the same path.
      i = printable ? close : json.size();
      if (i >= json.size() || json[i] != '"') {
        plain = false;
        break;
      }
      i++;
      while (i < json.size() && json[i] == ' ') i++;
      if (i < json.size() && json[i] == ']') break;
      if (i >= json.size() || json[i] != ',') {
        plain = false;
        break;
      }
      i++;
    }
    // from stays where it was, so the refused list is copied whole with the text that follows it.
    if (!plain) continue;
    // json[i] is the closing bracket.
    kept.append(json.substr(from, at + opening.size() - from));
    // The copy so far ends with the opening bracket and the next one starts at the closing
    // bracket: "inputs": ["a", "b"] becomes "inputs": [].
    from = i;
  }
  // A dropped list ends past its opening, so from is above 0 once anything was dropped. The empty
  // result tells the callers to use their own text.
  if (from == 0) return "";
  kept.append(json.substr(from));
  return kept;
}

}  // namespace

bool parseMetaJson(std::string_view text, JsonValue& root) {
  const std::string shorter = withoutInputs(text);
  // parseJson returns its error as text, so an empty string is success.
  return parseJson(shorter.empty() ? text : std::string_view(shorter), root).empty();
}

RunMeta readMeta(const std::string& text, const std::string& dir, std::vector<std::string>& warnings) {
  const std::string path = quoted(dir + "/meta.json");
  JsonValue root;
  // The mark goes first, so that both parses below start at the JSON itself.
  std::string_view json = skipByteOrderMark(text);
  // The inputs lists would cost more than the rest together; where the text
  // without them is no JSON, the whole says where it fails.
  const std::string shorter = withoutInputs(json);
  // Discards whatever a failed parse left in root, so that the next test cannot take it for a
  // result.
  if (shorter.empty() || !parseJson(shorter, root).empty()) root = JsonValue();
  // The whole text is parsed unless the shortened one gave an object. A file with no list to drop
  // gets its one parse here, and an error message describes the file as it is on disk.
  if (std::string error = !shorter.empty() && root.kind == JsonValue::Kind::Object ? "" : parseJson(json, root);
      !error.empty()) {
    warnings.push_back(path + " is no JSON (" + error + "); the runs' limit and machine are unknown");
    return RunMeta();
  }
  // This applies to merged files as well: their top level needs the vemlox string before the
  // shards are looked at.
  if (root.kind != JsonValue::Kind::Object || !root["vemlox"].isString()) {
    warnings.push_back(path + " was not written by vemlox; the runs' limit and machine are unknown");
    return RunMeta();
  }
  const JsonValue& shards = root["shards"];
  if (shards.kind != JsonValue::Kind::Array) return readBatch(root);

  // Merged: made where and how its shards were.
  std::vector<RunMeta> parts;
  // A shard without usable metadata is left out of parts but still counted in meta.shards: three
  // shards of which one has none give 3 shards and 2 parts.
  for (const JsonValue& shard : shards.items)
    if (shard["meta"].kind == JsonValue::Kind::Object && shard["meta"]["vemlox"].isString())
      parts.push_back(readBatch(shard["meta"]));
  if (parts.empty()) return RunMeta();
  // The first usable shard supplies the version, the machine and the wall and memory limits. The
  // loop below changes just the start, the count of other hosts and the CPU limit.
  RunMeta meta = parts[0];
  meta.shards = shards.items.size();
  std::vector<std::string> hosts = {meta.hostName}, limits = {limitText(meta.cpuKnown, meta.cpuSeconds)};
  for (const RunMeta& part : parts) {
    // The starts are compared as strings, which finds the earliest as long as the shards write the
    // time in one format that sorts as text.
    if (!part.started.empty() && (meta.started.empty() || part.started < meta.started)) meta.started = part.started;
    // This counts shards, while hosts collects distinct names: shards on a, b and b give
    // otherHosts 2 and the list "a, b".
    if (part.hostName != meta.hostName) meta.otherHosts++;
    if (std::find(hosts.begin(), hosts.end(), part.hostName) == hosts.end()) hosts.push_back(part.hostName);
    std::string limit = limitText(part.cpuKnown, part.cpuSeconds);
    // Limits are compared as printed, so an unknown limit differs from none, and two values that
    // %g prints alike count as one.
    if (std::find(limits.begin(), limits.end(), limit) == limits.end()) limits.push_back(limit);
    // The lowest limit is the one that every shard's runs had.
    if (part.cpuKnown && part.cpuSeconds > 0 && (meta.cpuSeconds == 0 || part.cpuSeconds < meta.cpuSeconds)) {
      // Shards with no limit, 60 s and 30 s take this from 0 to 60 to 30. The flag is set along
      // with it because the first shard may not have recorded a limit.
      meta.cpuSeconds = part.cpuSeconds;
      meta.cpuKnown = true;
    }
  }
  auto joined = [](const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
  };
  if (hosts.size() > 1)
    warnings.push_back(path + ": the shards ran on different hosts (" + joined(hosts) +
                       "); times from them may not compare");
  if (limits.size() > 1)
    warnings.push_back(path + ": the shards had different CPU limits (" + joined(limits) +
                       "); the directory counts as made under the lowest");
  return meta;
}

// With recorded limits of 60 s and 30 s, the result is 30 without --limit, 20 with --limit 20 and
// 30 with --limit 100. When no directory recorded a limit, settings.limit stays as it came.
void resolveLimit(ReportSettings& settings, const std::vector<Config>& configs, std::vector<std::string>& warnings) {
  // The recorded limits; 0 is none.
  std::vector<std::string> recorded, unrecorded;
  bool any = false, differ = false;
  double lowest = 0;  // 0: no limit at all
  bool first = true;
  double firstLimit = 0;
  for (const Config& config : configs) {
    // A meta.json that does not record its CPU limit is treated like a missing one.
    if (!config.meta.present || !config.meta.cpuKnown) {
      unrecorded.push_back(quoted(config.dir));
      continue;
    }
    double limit = config.meta.cpuSeconds;
    recorded.push_back(config.name + " " + limitText(true, limit));
    if (first) firstLimit = limit;
    // Comparing with the first limit is enough to notice any difference; no limit (0) against 60 s
    // counts as one.
    differ = differ || limit != firstLimit;
    first = false;
    // A lowest of 0 means that no positive limit has been seen yet, so directories with no limit
    // and 60 s give 60.
    if (limit > 0 && (!any || lowest == 0 || limit < lowest)) lowest = limit;
    any = true;
  }
  if (!any) return;  // --limit, as the tables of older harnesses need it
  auto joined = [](const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
  };
  if (differ)
    warnings.push_back("the directories were made with different CPU limits (" + joined(recorded) +
                       "); all are scored under the lowest, " + limitText(true, lowest) + ", which every run had");
  const double given = settings.limit;
  if (given > 0 && given != lowest) {
    if (lowest > 0 && given > lowest) {
      warnings.push_back("--limit " + formatText("%g", given) + " is above the CPU limit the runs had, " +
                         seconds(lowest) +
                         " (meta.json): a run that it stopped cannot be scored as if it had more time; scored under " +
                         seconds(lowest));
      settings.limit = lowest;
    } else {
      // settings.limit already holds --limit and stays. Runs recorded without a limit (lowest 0)
      // come here too, since any limit is below none.
      warnings.push_back("--limit " + formatText("%g", given) + " is below the CPU limit the runs had, " +
                         (lowest > 0 ? seconds(lowest) : std::string("none")) + " (meta.json): scored as if they had " +
                         seconds(given) + "; a solved run above it counts as a timeout");
    }
  } else if (given <= 0) {
    // This is 0 when the recorded directories all ran without a limit. Then nothing is imposed on
    // the unrecorded ones, and the warning is not needed.
    settings.limit = lowest;
    if (!unrecorded.empty() && lowest > 0)
      warnings.push_back(joined(unrecorded) + " record" + (unrecorded.size() == 1 ? "s" : "") +
                         " no CPU limit (no meta.json); scored under the others' " + seconds(lowest) +
                         " (--limit sets it)");
  }
}

bool anyMeta(const std::vector<Config>& configs) {
  for (const Config& config : configs)
    if (config.meta.present) return true;
  return false;
}

// Lists the first five versions and counts the rest: seven give five names and "and 2 more".
static std::string versionsText(const std::vector<std::string>& versions) {
  const size_t shown = 5;
  std::string text;
  for (size_t i = 0; i < versions.size() && i < shown; i++) text += (i ? ", " : "") + versions[i];
  if (versions.size() > shown) text += formatText(" and %zu more", versions.size() - shown);
  return text;
}

// The version line comes from config.versions and not from meta.json, so a directory without
// metadata can still have one.
std::vector<std::string> metaLines(const Config& config) {
  const RunMeta& meta = config.meta;
  std::vector<std::string> lines;
  if (!meta.present) {
    lines.push_back("no meta.json");
  } else {
    std::string line = "vemlox " + (meta.vemlox.empty() ? "?" : meta.vemlox);
    if (meta.shards > 0) line += formatText(", merged from %zu shards", meta.shards);
    if (!meta.started.empty()) line += ", started " + meta.started;
    lines.push_back(line);
    line = "host " + (meta.hostName.empty() ? "?" : meta.hostName) + ":";
    std::string parts;
    auto add = [&](const std::string& part) {
      // The first part follows the colon after a blank, later ones follow a comma, and empty ones
      // vanish, so missing details leave no stray separators.
      if (!part.empty()) parts += (parts.empty() ? " " : ", ") + part;
    };
    add(meta.kernel.empty() ? "" : "Linux " + meta.kernel);
    add(meta.cpuModel);
    if (meta.logicalCores > 0)
      add(formatText("%ld logical cores", meta.logicalCores) +
          (meta.physicalCores > 0 ? formatText(", %ld physical", meta.physicalCores) : ""));
    // 17179869184 bytes print as 16.0 GiB.
    if (meta.memoryBytes > 0) add(formatText("%.1f GiB", meta.memoryBytes / (1024.0 * 1024 * 1024)));
    if (meta.otherHosts > 0) add(formatText("and %zu shard(s) on other hosts", meta.otherHosts));
    lines.push_back(line + parts);
    line = "limits: CPU " + limitText(meta.cpuKnown, meta.cpuSeconds) + ", wall " +
           limitText(meta.wallKnown, meta.wallSeconds) + ", memory ";
    line += meta.memoryKnown ? formatText("%g MB", meta.memoryMegabytes) + (meta.memoryApplied ? "" : " (not applied)")
                             : "unknown";
    lines.push_back(line);
  }
  if (!config.versions.empty()) lines.push_back("version: " + versionsText(config.versions));
  return lines;
}

static std::string jsonNumber(double value) {
  // JSON has no way to write infinity or NaN. The 17 digits used otherwise are enough to read back
  // the same double.
  if (!std::isfinite(value)) return "null";
  return formatText("%.17g", value);
}

std::string metaJson(const Config& config) {
  const RunMeta& meta = config.meta;
  std::string versions = "[";
  for (size_t i = 0; i < config.versions.size(); i++) versions += (i ? ", " : "") + jsonString(config.versions[i]);
  versions += "]";
  if (!meta.present) return "{\"versions\": " + versions + "}";
  // Unknown and no limit both become null here, unlike in limitText, which tells them apart.
  auto limit = [](bool known, double seconds) {
    return known && seconds > 0 ? jsonNumber(seconds) : std::string("null");
  };
  auto count = [](long value) { return value > 0 ? std::to_string(value) : std::string("null"); };
  return "{\"vemlox\": " + jsonString(meta.vemlox) + ", \"started\": " + jsonString(meta.started) +
         ", \"shards\": " + std::to_string(meta.shards) + ", \"host\": {\"name\": " + jsonString(meta.hostName) +
         ", \"kernel\": " + jsonString(meta.kernel) + ", \"cpuModel\": " + jsonString(meta.cpuModel) +
         ", \"logicalCores\": " + count(meta.logicalCores) + ", \"physicalCores\": " + count(meta.physicalCores) +
         ", \"memoryBytes\": " + (meta.memoryBytes > 0 ? jsonNumber(meta.memoryBytes) : "null") +
         "}, \"limits\": {\"cpu\": " + limit(meta.cpuKnown, meta.cpuSeconds) +
         ", \"wall\": " + limit(meta.wallKnown, meta.wallSeconds) +
         ", \"memoryMegabytes\": " + (meta.memoryKnown ? jsonNumber(meta.memoryMegabytes) : "null") +
         ", \"memoryApplied\": " + (meta.memoryApplied ? "true" : "false") + "}, \"versions\": " + versions + "}";
}
