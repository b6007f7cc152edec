// SHA-256 (FIPS 180-4), for the digests of the executables that meta.json
// names: a small streaming implementation of the standard library's means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
  uint32_t state[8];
  unsigned char block[64];
  size_t used = 0;      // bytes of `block` filled
  uint64_t length = 0;  // bytes taken in all

  Sha256();
  void add(const void* data, size_t size);
  // The digest of everything added, as 64 lowercase hex digits. Ends the
  // stream: add nothing after it.
  std::string hex();
};

// The digest of the file at `path`, read in blocks, in `hex`. Returns the
// error ("cannot open 'PATH': ..."), empty on success.
std::string sha256OfFile(const std::string& path, std::string& hex);
