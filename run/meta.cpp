#include "run/meta.h"

#include "resultdir/json.h"
#include "run/settings.h"

#include <cinttypes>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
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

std::string metaText(const std::string& ended, const std::string& ending) {
  std::string text = fixedText + "  \"parts\": [\n";
  for (const std::string& part : earlier) text += part + ",\n";
  text += partLine(ended, ending) + "\n  ],\n";
  text += "  \"runsDone\": " + std::to_string(firstRunIndex + runsDone) + ",\n";
  text += "  \"ended\": " + (ended.empty() ? std::string("null") : jsonString(ended)) + ",\n";
  text += "  \"ending\": " + jsonString(ending) + "\n}\n";
  return text;
}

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
  fixedText += "  \"host\": " + hostObject() + ",\n";
  // The batch started with its first part.
  std::string batchStarted = jsonString(started);
  if (!earlierParts.empty()) {
    size_t at = earlierParts[0].find("{\"started\": ");
    if (at != std::string::npos)
      batchStarted = earlierParts[0].substr(at + 12, earlierParts[0].find(',', at) - at - 12);
  }
  fixedText += "  \"started\": " + batchStarted + ",\n";
  return replaceWhole(dir, metaName, metaText("", "running"));
}

void metaRunDone() { runsDone++; }

std::string finishMeta(const ResultDir& dir, const std::string& ending) {
  return replaceWhole(dir, metaName, metaText(utcNow(), ending));
}

bool readEarlierMeta(const std::string& text, std::vector<std::string>& identity, std::vector<std::string>& parts) {
  identity.clear();
  parts.clear();
  if (text.compare(0, 14, "{\n  \"vemlox\": ") != 0) return false;
  std::vector<std::string> names;
  for (const std::string& line : identityLines()) names.push_back(line.substr(0, line.find(':') + 1));
  bool inParts = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (inParts) {
      if (line == "  ],") {
        inParts = false;
        continue;
      }
      if (!line.empty() && line.back() == ',') line.pop_back();
      // A part that never came to its end was cut short (a kill -9, a
      // machine that went down).
      size_t running = line.find("\"ending\": \"running\"");
      if (running != std::string::npos) line.replace(running, 19, "\"ending\": \"cut short\"");
      parts.push_back(line);
      continue;
    }
    if (line == "  \"parts\": [") {
      inParts = true;
      continue;
    }
    for (const std::string& name : names)
      if (line.compare(0, name.size(), name) == 0) identity.push_back(line);
  }
  return identity.size() == names.size() && !parts.empty();
}
