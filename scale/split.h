// Splitting an input list into shards. Input j (counting from 0, empty lines
// skipped) goes to shard j mod K, so that every shard gets a fair mix of the
// list: inputs of one family, listed together, spread over all shards.
#pragma once

#include "resultdir/work.h"

#include <cstddef>
#include <string>
#include <vector>

// The list files' format (parseInputList, inputArgument) belongs to the
// work directory's description, resultdir/work.h.

// The inputs of shard `index` out of `shards`, in list order.
std::vector<std::string> pickShard(const std::vector<std::string>& inputs, size_t shards, size_t index);

// The text of a list file: each input followed by "\n".
std::string listText(const std::vector<std::string>& inputs);

// Writes shard i's list into `prefix` + i for every i below `shards`, empty
// shards included, so that a script finds exactly `shards` files. Returns
// the error message, "" on success.
std::string writeShardLists(const std::vector<std::string>& inputs, size_t shards, const std::string& prefix);
