// Whole-file reads and writes for vemlox-shard. Each function reports its
// own failure on stderr, naming the path and the reason, and returns false.
#pragma once

#include <string>
#include <vector>

// Reads the file at `path` ("-" is standard input) into `text`.
bool readWholeFile(const std::string& path, std::string& text);

// Like readWholeFile, but a missing file reads as empty and sets `missing`.
bool readFileIfPresent(const std::string& path, std::string& text,
                       bool& missing);

// Creates or truncates `path` and writes `text`, checking write and close.
bool writeWholeFile(const std::string& path, const std::string& text);

// Splits `text` into its "\n"-ended lines (without the "\n"). Returns false
// when the last line has no "\n": a writer stopped halfway through it.
bool splitLines(const std::string& text, std::vector<std::string>& lines);
