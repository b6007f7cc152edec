#include "scale/split.h"

#include "scale/files.h"

std::vector<std::string> parseInputList(const std::string& text) {
  std::vector<std::string> inputs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) inputs.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return inputs;
}

std::vector<std::string> pickShard(const std::vector<std::string>& inputs,
                                   size_t shards, size_t index) {
  std::vector<std::string> picked;
  for (size_t j = index; j < inputs.size(); j += shards)
    picked.push_back(inputs[j]);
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

bool writeShardLists(const std::vector<std::string>& inputs, size_t shards,
                     const std::string& prefix) {
  for (size_t i = 0; i < shards; ++i)
    if (!writeWholeFile(prefix + std::to_string(i),
                        listText(pickShard(inputs, shards, i))))
      return false;
  return true;
}
