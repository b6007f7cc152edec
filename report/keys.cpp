// The text store and the key index of report.h.
#include "report/report.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <sys/mman.h>

// Only the whole, aligned 2 MiB pages inside the range are advised. For 4 MiB of data starting at
// 3 MiB, start rounds up to 4 MiB and end down from 7 to 6: one page. The result of madvise is
// ignored, as the memory works the same without.
void adviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(1) << 21;
  if (bytes < kHuge) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// A block is never resized or moved once made, so the views handed out hold as long as the store's
// blocks do. The kept text has no terminating null.
std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return std::string_view();
  if (text.size() > left_) {
    // Blocks of 1 MiB, or one of its own for a longer text.
    const size_t size = std::max<size_t>(text.size(), size_t(1) << 20);
    // What was left of the previous block stays unused from here on.
    blocks_.emplace_back(new char[size]);
    next_ = blocks_.back().get();
    left_ = size;
  }
  memcpy(next_, text.data(), text.size());
  std::string_view kept(next_, text.size());
  next_ += text.size();
  left_ -= text.size();
  return kept;
}

namespace {

uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

// The slot's hash part: the high half, never all of a slot's bits.
uint64_t tagOf(uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }

// Where the probe for a tag starts.
size_t home(uint64_t tag, size_t mask) { return static_cast<size_t>((tag >> 32) * 0x9E3779B97F4A7C15ull >> 7) & mask; }

}  // namespace

// `slots` must be a power of two, since probes wrap with slots - 1. The advice comes between
// reserve and resize so that it is given before the zeros touch the pages.
void KeyIndex::fresh(size_t slots) {
  slots_ = std::vector<uint64_t>();
  slots_.reserve(slots);
  adviseHugePages(slots_.data(), slots * sizeof(uint64_t));
  slots_.resize(slots, 0);
}

// Keeps the table at most half full: 100 runs need 200 slots and get 256. It never shrinks the
// table.
void KeyIndex::reserve(size_t runs) {
  size_t want = 16;
  while (want < 2 * runs) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<uint64_t> old = std::move(slots_);
  fresh(want);
  const size_t mask = want - 1;
  // A slot's place follows from its tag alone: it moves without its key.
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    size_t at = home(slot, mask);
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

// On a stale index this rebuilds the table despite being const, so such a call is not a mere read.
size_t KeyIndex::find(std::string_view key, const std::vector<Run>& runs) const {
  if (stale_) const_cast<KeyIndex*>(this)->rebuild(runs);
  if (slots_.empty()) return kNoRun;
  const uint64_t hash = hashOf(key), tag = tagOf(hash);
  const size_t mask = slots_.size() - 1;
  // Ends because insert keeps at least half of the slots empty.
  for (size_t at = home(tag, mask);; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return kNoRun;
    if (tagOf(slot) != tag) continue;
    // The low half holds the run's number plus one, so that run 0 never looks like an empty slot.
    // Different keys can share a tag, hence the comparison of the keys.
    const size_t r = static_cast<size_t>(slot & 0xFFFFFFFFull) - 1;
    if (runs[r].key == key) return r;
  }
}

// Returns r when the key is new, else the earlier run that has it, and then stores nothing. Run r
// must already be in `runs`.
size_t KeyIndex::insert(size_t r, const std::vector<Run>& runs) {
  if (stale_) {
    // Made anew from the runs before r.
    clear();
    for (size_t before = 0; before < r; before++) insert(before, runs);
  }
  // Grows before the table is over half full: with 16 slots, the ninth key doubles it to 32.
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<uint64_t> old = std::move(slots_);
    fresh(old.empty() ? 16 : 2 * old.size());
    size_ = 0;
    const size_t mask = slots_.size() - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t at = home(slot, mask);
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = slot;
      size_++;
    }
  }
  const std::string_view key = runs[r].key;
  const uint64_t tag = tagOf(hashOf(key));
  const size_t mask = slots_.size() - 1;
  for (size_t at = home(tag, mask);; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) {
      slots_[at] = tag | static_cast<uint64_t>(r + 1);
      size_++;
      return r;
    }
    if (tagOf(slot) != tag) continue;
    const size_t other = static_cast<size_t>(slot & 0xFFFFFFFFull) - 1;
    if (runs[other].key == key) return other;
  }
}

// Reserving first spares the inserts any regrowth.
void KeyIndex::rebuild(const std::vector<Run>& runs) {
  clear();
  reserve(runs.size());
  for (size_t r = 0; r < runs.size(); r++) insert(r, runs);
}
