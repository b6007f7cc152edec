#include "run/meta.h"

#include "resultdir/json.h"
#include "run/settings.h"
#include "resultdir/sha256.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// This part of the batch. Static: one batch per process, and finishMeta
// writes them from the signal path too (the batch's stopByInterrupt).
std::string started;
size_t firstRunIndex = 0;
size_t runsDone = 0;
std::vector<std::string> earlier;
std::string fixedText;  // everything before the parts, the same at the start and at the end
// The space of the last update: more than it can outgrow the first text by
// (two times of ending, the endings' names, the run counts' digits).
SpareFile spare;
constexpr size_t spareMargin = 256;

std::string utcNow() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string list(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); i++) out += (i ? ", " : "") + jsonString(words[i]);
  return out + "]";
}

std::string limit(uint64_t value) { return unlimited(value) ? "null" : std::to_string(value); }

// The CPU model and the physical cores, from /proc/cpuinfo: a core is a
// distinct (physical id, core id) pair.
void cpuInfo(std::string& model, size_t& physical) {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string physicalId, line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Cuts the padding before the colon. In "core id", two tabs, ": 3", the colon is at 9, the key
    // ends after 7 characters and the value starts at 11.
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "model name" && model.empty()) model = value;
    if (key == "physical id") physicalId = value;
    // Relies on "physical id" standing before "core id" in a processor's block. Two hardware
    // threads of one core give the same pair and count once; core 0 of two packages counts twice.
    if (key == "core id") cores.emplace(physicalId, value);
  }
  physical = cores.size();
}

std::string hostObject() {
  struct utsname name;
  uname(&name);
  std::string model;
  size_t physical = 0;
  cpuInfo(model, physical);
  long logical = sysconf(_SC_NPROCESSORS_ONLN);
  // Without any "core id" line the set stays empty, and the logical count stands in for the cores.
  if (physical == 0) physical = static_cast<size_t>(logical);
  uint64_t memory = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return "{\"name\": " + jsonString(name.nodename) + ", \"kernel\": " + jsonString(name.release) +
         ", \"cpuModel\": " + jsonString(model) + ", \"logicalCores\": " + std::to_string(logical) +
         ", \"physicalCores\": " + std::to_string(physical) + ", \"memoryBytes\": " + std::to_string(memory) + "}";
}

std::string partLine(const std::string& ended, const std::string& ending) {
  return "    {\"started\": " + jsonString(started) + ", \"ended\": " + (ended.empty() ? "null" : jsonString(ended)) +
         ", \"firstRun\": " + std::to_string(firstRunIndex) + ", \"runsDone\": " + std::to_string(runsDone) +
         ", \"ending\": " + jsonString(ending) + "}";
}

// The whole text: the fixed part, the part entries, and the batch's end.
std::string metaText(const std::string& fixed, const std::vector<std::string>& parts, size_t done,
                     const std::string& ended, const std::string& ending) {
  std::string text = fixed + "  \"parts\": [\n";
  for (size_t i = 0; i < parts.size(); i++) text += parts[i] + (i + 1 < parts.size() ? ",\n" : "\n");
  text += "  ],\n";
  text += "  \"runsDone\": " + std::to_string(done) + ",\n";
  text += "  \"ended\": " + (ended.empty() ? std::string("null") : jsonString(ended)) + ",\n";
  text += "  \"ending\": " + jsonString(ending) + "\n}\n";
  return text;
}

std::string metaText(const std::string& ended, const std::string& ending) {
  std::vector<std::string> parts = earlier;
  parts.push_back(partLine(ended, ending));
  // The total spans all parts: a resume that starts at input 40 and finishes 5 runs writes 45
  // here, but 5 in its own entry.
  return metaText(fixedText, parts, firstRunIndex + runsDone, ended, ending);
}

// An executable the batch runs, as "{"path": ..., "sha256": ...}": the file
// that `given` resolves to, through every link and relative to the working
// directory, as execv finds it, and the SHA-256 of that file (of a script,
// the script's); null for what cannot be resolved or read. A front end
// whose solver is a shared library is told by its own file alone.
std::string executableObject(const std::string& given) {
  char resolved[PATH_MAX];
  std::string path = "null", digest = "null", hex;
  if (realpath(given.c_str(), resolved)) {
    path = jsonString(resolved);
    if (sha256OfFile(resolved, hex).empty()) digest = jsonString(hex);
  }
  return "{\"path\": " + path + ", \"sha256\": " + digest + "}";
}

// "X" and "./X" name the same input (vemlox-shard hands a name that starts
// with '-' over as "./-NAME").
std::string sameInput(const std::string& name) { return name.compare(0, 2, "./") == 0 ? name.substr(2) : name; }

}  // namespace

std::vector<std::string> identityLines(const RunSettings& settings) {
  std::vector<std::string> lines;
  for (const ResumeSetting& setting : resumeSettings(settings))
    lines.push_back("  \"" + std::string(setting.key) + "\": " + setting.json + ",");
  return lines;
}

std::string startMeta(const RunSettings& settings, const ResultDir& dir, int argc, char** argv,
                      const std::vector<std::string>& earlierParts, size_t firstRun, const std::string& treeWatch) {
  started = utcNow();
  firstRunIndex = firstRun;
  runsDone = 0;
  earlier = earlierParts;
  char cwd[PATH_MAX];
  std::string here = getcwd(cwd, sizeof cwd) ? cwd : "";
  std::vector<std::string> args(argv, argv + argc);
  const char* cpuWatch = treeWatch == "cgroup" ? "\"rlimit\", \"cgroup\"" : "\"rlimit\", \"sampling\"";
  std::string memory = settings.applyMem ? "[" + jsonString(treeWatch == "cgroup" ? "cgroup" : "sampling") + "]" : "[]";
  fixedText = "{\n  \"vemlox\": " + jsonString(VEMLOX_VERSION) + ",\n  \"argv\": " + list(args) +
              ",\n  \"cwd\": " + jsonString(here) + ",\n";
  for (const std::string& line : identityLines(settings)) fixedText += line + "\n";
  fixedText += "  \"limits\": {\"cpu\": {\"seconds\": " + limit(settings.cpuLimit) + ", \"enforcement\": [" +
               (unlimited(settings.cpuLimit) ? "" : cpuWatch) +
               "]}, \"wall\": {\"seconds\": " + (settings.wallGiven ? limit(settings.wallLimit) : "null") +
               ", \"enforcement\": [" + (settings.wallGiven && !unlimited(settings.wallLimit) ? "\"timer\"" : "") +
               "]}, \"memory\": {\"megabytes\": " + std::to_string(settings.memLimit) +
               ", \"applied\": " + (settings.applyMem ? "true" : "false") + ", \"enforcement\": " + memory + "}},\n";
  fixedText += "  \"keepProofs\": " + std::string(settings.keepProofs ? "true" : "false") + ",\n";
  const char* solver = getenv("VEMLOX_CHECK_SOLVER");
  fixedText += "  \"checkSolver\": " + (solver && *solver ? jsonString(solver) : std::string("null")) + ",\n";
  fixedText += "  \"executables\": {\"tool\": " + executableObject(settings.toolCommand[0]);
  if (!settings.checker.empty()) fixedText += ", \"checker\": " + executableObject(settings.checker);
  fixedText += "},\n";
  fixedText += "  \"host\": " + hostObject() + ",\n";
  // The batch started with its first part.
  std::string batchStarted = jsonString(started);
  JsonValue first;
  if (!earlierParts.empty() && parseJson(earlierParts[0], first).empty() && first["started"].isString())
    batchStarted = jsonString(first["started"].text);
  fixedText += "  \"started\": " + batchStarted + ",\n";
  std::string text = metaText("", "running");
  if (std::string error = reserveSpare(dir, metaSpareName, text.size() + spareMargin, spare); !error.empty())
    return error;
  // A resumed batch's meta.json replaces one that explains rows already on
  // disk: synced before it does so. A new batch's is synced, with the
  // directory, by the table's sync thread as the first run starts.
  return replaceWhole(dir, metaName, text, !earlierParts.empty());
}

// Counts in memory only; the number reaches the file with finishMeta, so the entry of a killed
// part still says 0.
void metaRunDone() { runsDone++; }

std::string finishMeta(const ResultDir& dir, const std::string& ending) {
  std::string text = metaText(utcNow(), ending);
  if (replaceFromSpare(dir, spare, metaName, text).empty()) return "";
  // The spare was lost (removed, replaced) or could not be written over:
  // on a disk with room the update goes as at the start.
  return replaceWhole(dir, metaName, text, true);
}

std::string readEarlierMeta(const ResultDir& dir, const std::string& text, EarlierMeta& meta) {
  meta = EarlierMeta();
  const std::string path = pathIn(dir, metaName);
  if (std::string error = parseJson(text, meta.root); !error.empty())
    return "cannot resume '" + dir.path + "': '" + path + "' is damaged (no JSON: " + error +
           "); mend it, or start the batch anew without --resume";
  const JsonValue& root = meta.root;
  if (root["shards"].isArray())
    return "cannot resume '" + dir.path + "': vemlox-shard merged it; resume each shard in its own directory";
  bool ours = root.isObject() && root["vemlox"].isString() && root["parts"].isArray() && !root["parts"].items.empty();
  for (const ResumeSetting& setting : resumeSettings(RunSettings())) {  // the keys alone
    if (setting.olderValue) continue;                                   // an older vemlox may lack it
    const char* key = setting.key;
    bool found = false;
    for (const auto& member : root.members) found = found || member.first == key;
    ours = ours && found;
  }
  if (!ours) return "cannot resume '" + dir.path + "': it holds no metadata of an earlier batch (" + metaName + ")";
  meta.lastCutShort = false;
  for (const JsonValue& part : root["parts"].items) {
    if (!part.isObject())
      return "cannot resume '" + dir.path + "': '" + path + "' is damaged (a part that is no object)" +
             "; mend it, or start the batch anew without --resume";
    // A part that never came to its end was cut short (a kill -9, a
    // machine that went down).
    JsonValue entry = part;
    meta.lastCutShort = false;
    for (auto& member : entry.members)
      if (member.first == "ending" && member.second.isString() && member.second.text == "running") {
        member.second.text = "cut short";
        meta.lastCutShort = true;
      }
    meta.parts.push_back("    " + jsonText(entry));
  }
  return "";
}

std::string identityDifference(const RunSettings& settings, const EarlierMeta& meta) {
  std::vector<std::string> now = identityLines(settings);
  std::vector<ResumeSetting> settingsNow = resumeSettings(settings);
  for (size_t i = 0; i < settingsNow.size(); i++) {
    const ResumeSetting& setting = settingsNow[i];
    const JsonValue& before = meta.root[setting.key];
    bool found = false;
    for (const auto& member : meta.root.members) found = found || member.first == setting.key;
    // A key missing from an older vemlox's meta.json reads as the value
    // without the option, or matches any ("").
    if (!found && setting.olderValue && !*setting.olderValue) continue;
    std::string value = found || !setting.olderValue ? jsonText(before) : setting.olderValue;
    std::string text = "  \"" + std::string(setting.key) + "\": " + value + ",";
    if (text == now[i]) continue;
    if (i == 0 && before.isArray() && before.items.size() == settings.smtFiles.size()) {
      bool same = true;
      for (size_t k = 0; k < before.items.size() && same; k++)
        same = before.items[k].isString() && sameInput(before.items[k].text) == sameInput(settings.smtFiles[k]);
      if (same) continue;
    }
    return std::string("this command line differs from its earlier batch's in ") + setting.name;
  }
  return "";
}

std::string finishWithoutPart(const ResultDir& dir, const EarlierMeta& meta, size_t rows) {
  // Everything before the parts as it was, the parts as read (a part left
  // running reads cut short), and the end of a batch that ran to its end.
  std::string fixed = "{\n";
  for (const auto& [key, value] : meta.root.members) {
    if (key == "parts" || key == "runsDone" || key == "ended" || key == "ending") continue;
    fixed += "  " + jsonString(key) + ": " + jsonText(value) + ",\n";
  }
  const JsonValue& ended = meta.root["ended"];
  std::string end = ended.isString() && !meta.lastCutShort ? ended.text : utcNow();
  unlinkat(dir.fd, metaSpareName, 0);  // left by a harness that was killed
  return replaceWhole(dir, metaName, metaText(fixed, meta.parts, rows, end, "normal"), true);
}
