/*
 * Deals the inputs out by stride and writes one list file per shard.
 */
#include "scale/split.h"

#include "resultdir/io.h"

std::vector<std::string> pickShard(const std::vector<std::string>& inputs, size_t shards, size_t index) {
  std::vector<std::string> picked;
  // With 5 inputs and 2 shards, index 1 takes inputs 1 and 3; `shards` must be nonzero or j never
  // advances.
  for (size_t j = index; j < inputs.size(); j += shards) picked.push_back(inputs[j]);
  return picked;
}

std::string listText(const std::vector<std::string>& inputs) {
  std::string text;
  for (const std::string& input : inputs) {
    text += input;
    text += '\n';
  }
  return text;
}

std::string writeShardLists(const std::vector<std::string>& inputs, size_t shards, const std::string& prefix) {
  // The first failure ends the loop; lists already written stay in place.
  for (size_t i = 0; i < shards; ++i)
    if (std::string error = writeWholeFile(prefix + std::to_string(i), listText(pickShard(inputs, shards, i)));
        !error.empty())
      return error;
  return "";
}
