#include "run/meta.h"

#include "resultdir/json.h"
#include "run/settings.h"
#include "resultdir/sha256.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// This part of the batch.
std::string started;
size_t firstRunIndex = 0;
size_t runsDone = 0;
std::vector<std::string> earlier;
std::string fixedText;  // everything before the parts, the same at the start and at the end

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
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "model name" && model.empty()) model = value;
    if (key == "physical id") physicalId = value;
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

// The settings a resumed batch must share, each as the JSON text that
// meta.json holds for it, in the order of identityNames.
const char* const identityKeys[] = {"inputs", "tool",   "cpuLimit", "memLimit", "wallLimit", "applyMem",
                                    "format", "labPref", "check",   "proof",    "proofMax",  "checkCpu"};
const char* const identityNames[] = {"the inputs or their order", "the tool command", "--cpu", "--mem", "--wall",
                                     "--applyMem", "--format", "--labPref", "--check", "--proof", "--proofMax",
                                     "--checkCpu"};
// The keys from this one on may be missing from the meta.json of an older
// vemlox, whose batches had none of their options: a missing one reads as
// the value of a command line without the option (null: matches any, for
// the checker's CPU limit, which an older vemlox did not record).
constexpr size_t firstNewerKey = 8;
const char* const newerKeyDefaults[] = {"null", "false", "null", nullptr};

// "X" and "./X" name the same input (vemlox-shard hands a name that starts
// with '-' over as "./-NAME").
std::string sameInput(const std::string& name) { return name.compare(0, 2, "./") == 0 ? name.substr(2) : name; }

}  // namespace

std::vector<std::string> identityLines() {
  return {
      "  \"inputs\": " + list(settings.smtFiles) + ",",
      "  \"tool\": " + list(settings.toolCommand) + ",",
      "  \"cpuLimit\": " + limit(settings.cpuLimit) + ",",
      "  \"memLimit\": " + std::to_string(settings.memLimit) + ",",
      "  \"wallLimit\": " + (settings.wallGiven ? limit(settings.wallLimit) : std::string("null")) + ",",
      "  \"applyMem\": " + std::string(settings.applyMem ? "true" : "false") + ",",
      "  \"format\": " + list(settings.labels) + ",",
      "  \"labPref\": " + jsonString(settings.labPref) + ",",
      "  \"check\": " + (settings.checker.empty() ? std::string("null") : jsonString(settings.checker)) + ",",
      "  \"proof\": " + std::string(settings.proof ? "true" : "false") + ",",
      "  \"proofMax\": " + (settings.proofMaxGiven ? limit(settings.proofMax) : std::string("null")) + ",",
      // The checker's CPU limit in effect (eight times --cpu by default).
      "  \"checkCpu\": " + limit(checkCpuLimit()) + ",",
  };
}

std::string startMeta(const ResultDir& dir, int argc, char** argv, const std::vector<std::string>& earlierParts,
                      size_t firstRun, const std::string& treeWatch) {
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
  for (const std::string& line : identityLines()) fixedText += line + "\n";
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
  return replaceWhole(dir, metaName, metaText("", "running"));
}

void metaRunDone() { runsDone++; }

std::string finishMeta(const ResultDir& dir, const std::string& ending) {
  return replaceWhole(dir, metaName, metaText(utcNow(), ending));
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
  for (size_t i = 0; i < firstNewerKey; i++) {
    const char* key = identityKeys[i];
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

std::string identityDifference(const EarlierMeta& meta) {
  std::vector<std::string> now = identityLines();
  for (size_t i = 0; i < std::size(identityKeys); i++) {
    const JsonValue& before = meta.root[identityKeys[i]];
    bool found = false;
    for (const auto& member : meta.root.members) found = found || member.first == identityKeys[i];
    if (!found && i >= firstNewerKey && !newerKeyDefaults[i - firstNewerKey]) continue;
    std::string value = found || i < firstNewerKey ? jsonText(before) : newerKeyDefaults[i - firstNewerKey];
    std::string text = "  \"" + std::string(identityKeys[i]) + "\": " + value + ",";
    if (text == now[i]) continue;
    if (i == 0 && before.isArray() && before.items.size() == settings.smtFiles.size()) {
      bool same = true;
      for (size_t k = 0; k < before.items.size() && same; k++)
        same = before.items[k].isString() && sameInput(before.items[k].text) == sameInput(settings.smtFiles[k]);
      if (same) continue;
    }
    return std::string("this command line differs from its earlier batch's in ") + identityNames[i];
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
  return replaceWhole(dir, metaName, metaText(fixed, meta.parts, rows, end, "normal"));
}
