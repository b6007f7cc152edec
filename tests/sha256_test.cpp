// The SHA-256 of meta.json's executables against sha256sum, at the lengths
// where the padding changes shape and on files read in blocks.
#include "resultdir/sha256.h"
#include "support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string sha256sum(const std::string& path) {
  Outcome o = runProgram({"/bin/sh", "-c", "sha256sum < \"$0\"", path});
  return o.exitCode == 0 ? o.out.substr(0, 64) : "sha256sum failed: " + o.err;
}

TEST(Sha256, AgreesWithSha256sum) {
  if (!haveProgram("sha256sum")) GTEST_SKIP() << "no sha256sum";
  TempDir dir;
  std::mt19937 random(7);
  std::vector<std::string> contents = {"", "abc", std::string(1000000, 'a')};
  for (size_t size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 262143, 262144, 262145, 3000001}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    contents.push_back(bytes);
  }
  for (size_t i = 0; i < contents.size(); i++) {
    SCOPED_TRACE(contents[i].size());
    std::string path = dir / std::to_string(i);
    writeFile(path, contents[i]);
    std::string hex;
    EXPECT_EQ(sha256OfFile(path, hex), "");
    EXPECT_EQ(hex, sha256sum(path));
    // The same stream in pieces of every size up to 130 bytes.
    Sha256 pieces;
    for (size_t at = 0, n = 1; at < contents[i].size(); at += n, n = n % 130 + 1)
      pieces.add(contents[i].data() + at, std::min(n, contents[i].size() - at));
    EXPECT_EQ(pieces.hex(), hex);
  }
  Sha256 abc;  // FIPS 180-4's own example
  abc.add("abc", 3);
  EXPECT_EQ(abc.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string hex;
  EXPECT_NE(sha256OfFile(dir / "missing", hex).find("cannot open"), std::string::npos);
}

}  // namespace
