#include "scale/split.h"

#include "resultdir/io.h"

#include <algorithm>

std::vector<std::string> parseInputList(const std::string& text) {
  std::vector<std::string> inputs;
  if (!splitLines(text, inputs)) splitLines(text + "\n", inputs);
  inputs.erase(std::remove(inputs.begin(), inputs.end(), std::string()), inputs.end());
  for (std::string& input : inputs) input = inputArgument(input);
  return inputs;
}

std::string inputArgument(const std::string& entry) { return entry[0] == '-' ? "./" + entry : entry; }

std::vector<std::string> pickShard(const std::vector<std::string>& inputs, size_t shards, size_t index) {
  std::vector<std::string> picked;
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
  for (size_t i = 0; i < shards; ++i)
    if (std::string error = writeWholeFile(prefix + std::to_string(i), listText(pickShard(inputs, shards, i)));
        !error.empty())
      return error;
  return "";
}
