#include "scale/chunk.h"

#include "resultdir/csv.h"
#include "resultdir/io.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <queue>
#include <unordered_map>

namespace {

// What an input costs on a command line: its bytes, a NUL and a pointer.
size_t argCost(const std::string& input) { return input.size() + 1 + 8; }

bool parseSeconds(std::string_view text, double& seconds) {
  std::string copy(text);
  char* end = nullptr;
  seconds = strtod(copy.c_str(), &end);
  return !copy.empty() && end && *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

// A run counts as this many seconds when no earlier campaign says more.
constexpr double nominalSeconds = 1;

// Splits every chunk whose names exceed the budget into halves, in place.
void fitBudget(std::vector<std::vector<size_t>>& chunks, const std::vector<std::string>& inputs, size_t budget) {
  if (budget == 0) return;
  std::vector<std::vector<size_t>> fitted;
  std::vector<std::vector<size_t>> pending(chunks.rbegin(), chunks.rend());
  while (!pending.empty()) {
    std::vector<size_t> chunk = std::move(pending.back());
    pending.pop_back();
    size_t cost = 0;
    for (size_t i : chunk) cost += argCost(inputs[i]);
    if (cost <= budget || chunk.size() == 1) {
      fitted.push_back(std::move(chunk));
      continue;
    }
    size_t half = chunk.size() / 2;
    pending.emplace_back(chunk.begin() + half, chunk.end());
    pending.emplace_back(chunk.begin(), chunk.begin() + half);
  }
  chunks = std::move(fitted);
}

}  // namespace

std::string readEarlierTimes(const std::string& path, const std::vector<std::string>& inputs,
                             std::vector<double>& times) {
  ResultDir dir;
  if (std::string error = openResultDir(path, dir); !error.empty()) return "--order-from: " + error;
  std::string text;
  std::string error = readIn(dir, statsName, text);
  closeResultDir(dir);
  if (!error.empty()) return "--order-from: " + error;

  std::vector<std::string_view> fields;
  std::string scratch;
  Record header = findRecord(text, 0);
  splitRecord(header.content, fields, scratch);
  size_t file = fields.size(), wall = fields.size(), cpu = fields.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "File") file = i;
    if (fields[i] == "Wall") wall = i;
    if (fields[i] == "Cpu") cpu = i;
  }
  if (file == fields.size())
    return "--order-from: '" + path + "/" + statsName + "' has no File column to match its rows with the inputs";
  size_t time = wall < fields.size() ? wall : cpu;
  if (time == fields.size())
    return "--order-from: '" + path + "/" + statsName + "' has neither a Wall nor a Cpu column";

  // A label that came twice (a list with repeats) keeps its longest time.
  std::unordered_map<std::string, double> byLabel;
  for (size_t pos = header.next; pos < text.size();) {
    Record record = findRecord(text, pos);
    if (!record.terminated) break;  // a row cut short says nothing
    pos = record.next;
    splitRecord(record.content, fields, scratch);
    double seconds = 0;
    if (file >= fields.size() || time >= fields.size() || !parseSeconds(fields[time], seconds)) continue;
    auto placed = byLabel.emplace(std::string(fields[file]), seconds);
    if (!placed.second) placed.first->second = std::max(placed.first->second, seconds);
  }
  times.assign(inputs.size(), unknownTime);
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto found = byLabel.find(inputLabel(inputs[i]));
    if (found != byLabel.end()) times[i] = found->second;
  }
  return "";
}

size_t chunkCount(size_t inputs, double expectedWork, const ChunkSettings& settings) {
  if (inputs == 0) return 0;
  size_t count = settings.chunks;
  if (count == 0) {
    double affordable = settings.jobCost > 0 ? expectedWork / (100 * settings.jobCost) : 1e18;
    double most = 100.0 * settings.workers;
    double least = static_cast<double>(settings.minPerWorker) * settings.workers;
    count = static_cast<size_t>(std::max(least, std::min(most, std::floor(affordable))));
  }
  count = std::min(count, inputs);
  if (settings.maxChunks) count = std::min(count, settings.maxChunks);
  return std::max<size_t>(count, 1);
}

std::vector<std::vector<size_t>> planChunks(const std::vector<std::string>& inputs, const std::vector<double>& times,
                                            const ChunkSettings& settings) {
  size_t n = inputs.size();
  std::vector<std::vector<size_t>> chunks;
  if (n == 0) return chunks;

  if (times.empty()) {
    size_t count = chunkCount(n, n * nominalSeconds, settings);
    // Consecutive runs of nearly equal length: the first n mod count chunks
    // take one input more.
    for (size_t c = 0, next = 0; c < count; ++c) {
      size_t size = n / count + (c < n % count ? 1 : 0);
      chunks.emplace_back(size);
      std::iota(chunks.back().begin(), chunks.back().end(), next);
      next += size;
    }
    fitBudget(chunks, inputs, settings.argBudget);
    return chunks;
  }

  // An input the earlier campaign lacks weighs as much as its longest run,
  // and goes first.
  double longest = 0, known = 0;
  size_t unknown = 0;
  for (double t : times) {
    if (t == unknownTime) {
      ++unknown;
    } else {
      longest = std::max(longest, t);
      known += t;
    }
  }
  if (unknown == n) longest = nominalSeconds;
  std::vector<double> weight(n);
  for (size_t i = 0; i < n; ++i) weight[i] = times[i] == unknownTime ? longest : times[i];
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    bool ua = times[a] == unknownTime, ub = times[b] == unknownTime;
    if (ua != ub) return ua;
    return weight[a] > weight[b];
  });

  // LPT: each input, longest first, into the chunk with the least work so
  // far (the lowest-numbered among equals). Chunk c first gets the c-th
  // longest, so chunks in index order start the longest runs first.
  size_t count = chunkCount(n, known + unknown * longest, settings);
  chunks.resize(count);
  using Load = std::pair<double, size_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
  for (size_t k = 0; k < n; ++k) {
    size_t i = order[k];
    if (k < count) {  // every chunk gets one before any gets two
      chunks[k].push_back(i);
      loads.push({weight[i], k});
      continue;
    }
    Load least = loads.top();
    loads.pop();
    chunks[least.second].push_back(i);
    loads.push({least.first + weight[i], least.second});
  }
  for (std::vector<size_t>& chunk : chunks) std::sort(chunk.begin(), chunk.end());
  fitBudget(chunks, inputs, settings.argBudget);
  return chunks;
}
