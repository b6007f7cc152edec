// Splitting an input list into shards. Input j (counting from 0, empty lines
// skipped) goes to shard j mod K, so that every shard gets a fair mix of the
// list: inputs of one family, listed together, spread over all shards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The inputs of a list text: one per line, empty lines skipped, each as
// inputArgument gives it. A last line without "\n" counts, as lists are
// often typed by hand.
std::vector<std::string> parseInputList(const std::string& text);

// A list entry as an argument of vemlox: a relative name that starts with
// '-' gets "./" in front (the same file, the same label), so that no entry
// can be taken for an option (an entry "--out" followed by "precious.txt"
// would otherwise make that file the result directory). Every other name
// stays as it is.
std::string inputArgument(const std::string& entry);

// The inputs of shard `index` out of `shards`, in list order.
std::vector<std::string> pickShard(const std::vector<std::string>& inputs, size_t shards, size_t index);

// The text of a list file: each input followed by "\n".
std::string listText(const std::vector<std::string>& inputs);

// Writes shard i's list into `prefix` + i for every i below `shards`, empty
// shards included, so that a script finds exactly `shards` files. Returns
// the error message, "" on success.
std::string writeShardLists(const std::vector<std::string>& inputs, size_t shards, const std::string& prefix);
