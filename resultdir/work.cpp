#include "resultdir/work.h"

#include "resultdir/io.h"
#include "resultdir/message.h"

#include <fcntl.h>
#include <sys/stat.h>

std::string chunkListName(size_t index) { return chunkListPrefix + std::to_string(index); }
std::string chunkDirName(size_t index) { return std::to_string(index); }
std::string claimName(size_t index) { return claimPrefix + std::to_string(index); }
std::string doneName(size_t index) { return donePrefix + std::to_string(index); }
std::string aliveName(const std::string& worker) { return alivePrefix + worker; }

size_t countChunks(int dirFd) {
  size_t count = 0;
  for (struct stat st{}; fstatat(dirFd, chunkListName(count).c_str(), &st, 0) == 0; ++count) {
  }
  return count;
}

std::string positionsText(const std::vector<std::vector<size_t>>& chunks) {
  std::string text;
  for (const std::vector<size_t>& chunk : chunks) {
    for (size_t j = 0; j < chunk.size(); ++j) {
      if (j) text += ' ';
      text += std::to_string(chunk[j]);
    }
    text += '\n';
  }
  return text;
}

std::string parsePositions(const std::string& text, const std::string& path, std::vector<std::vector<size_t>>& chunks) {
  chunks.clear();
  std::vector<std::string> lines;
  if (!splitLines(text, lines)) return "'" + path + "' ends in an unfinished line";
  size_t total = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    chunks.emplace_back();
    const std::string& line = lines[l];
    for (size_t pos = 0; pos < line.size();) {
      size_t end = line.find(' ', pos);
      if (end == std::string::npos) end = line.size();
      std::string word = line.substr(pos, end - pos);
      bool digits = !word.empty() && word.size() < 19 && word.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return formatText("'%s' line %zu: '%s' is no list position", path.c_str(), l + 1, word.c_str());
      chunks.back().push_back(std::stoull(word));
      pos = end + 1;
    }
    total += chunks.back().size();
  }
  std::vector<bool> seen(total, false);
  for (size_t l = 0; l < chunks.size(); ++l)
    for (size_t position : chunks[l]) {
      if (position >= total || seen[position])
        return formatText(
            "'%s' line %zu: position %zu is %s; the file must name each of "
            "0 to %zu once",
            path.c_str(), l + 1, position, position >= total ? "out of range" : "given twice", total ? total - 1 : 0);
      seen[position] = true;
    }
  return "";
}
