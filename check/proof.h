// Clauses in memory for the proof checks: the formula's and the proof's,
// read once. A literal is 2 * variable + sign (sign 1: negative), so that
// literal ^ 1 is its negation.
#pragma once

#include "check/source.h"

#include <cstdint>
#include <string>
#include <vector>

// No clause.
constexpr uint32_t kNoClause = 0xffffffffu;

// The proof's largest variable that is taken; beyond it a proof is malformed.
constexpr uint32_t kMaxProofVariable = (1u << 28) - 1;

// A list of clauses in one arena. A clause keeps its literals in the order
// in which they were written (the first is a RAT lemma's pivot), a
// repeated literal dropped. Before its literals each clause has a header of
// kHeader words, zero as the list leaves them (a proof's deletion names a
// clause there, see Proof): the backward checker keeps a clause's number
// and size there, beside the literals that it visits.
struct ClauseList {
  static constexpr uint32_t kHeader = 2;
  // The words that a list holds at most.
  static constexpr uint64_t kMaxWords = 0xffffffffu;
  std::vector<uint32_t> literals;  // the headers and the literals
  std::vector<uint32_t> start;     // clause i is literals[start[i], start[i + 1]), its header first
  ClauseList() { start.push_back(0); }
  size_t size() const { return start.size() - 1; }
  uint32_t length(size_t i) const { return static_cast<uint32_t>(start[i + 1] - start[i] - kHeader); }
  const uint32_t* begin(size_t i) const { return literals.data() + start[i] + kHeader; }
  // Ends the clause of the literals appended since the last one; false
  // (and the clause dropped) when the list would pass kMaxWords.
  bool close();
  // Appends the clause of these literals (none appended since the last),
  // false as close().
  bool add(const uint32_t* clause, size_t n);

 private:
  std::vector<uint32_t> mark;  // per literal: 1 + the clause that holds it, for close()
};

struct Formula {
  ClauseList clauses;
  uint32_t variables = 0;  // the largest that occurs
};

// Reads the clauses after the problem line (`line` is the line after it).
// Syntax errors are returned, as the model's check has them.
std::string readFormula(Source& input, uint64_t line, Formula& formula);

enum class ProofForm { Guess, Text, Binary };

struct Proof {
  // One per step. A deletion's clause is empty: its header's first word is
  // a clause with its literals (as a set) put in before it, the formula's
  // numbered from 0, then the steps after them, or kNoClause when there is
  // none; a deletion is only looked up, and takes no room for literals.
  ClauseList clauses;
  std::vector<uint8_t> deletion;  // per step: 1 for a deletion
  // Per step: its line (text) or byte offset (binary), the lower 32 bits;
  // the upper ones count the entries of whereWraps up to the step (the
  // steps from which they grow by one).
  std::vector<uint32_t> where;
  std::vector<uint64_t> whereWraps;
  bool binary = false;
  uint32_t variables = 0;
  // What went wrong, if anything: notDrat when the data is no DRAT proof at
  // all (its first step does not parse), else `fault` names a malformed
  // step, after which nothing is taken.
  bool notDrat = false;
  std::string fault;
  // "line N" or "byte N" for step i.
  std::string at(size_t i) const;
  // Notes where the next step is.
  void place(uint64_t at) {
    while ((at >> 32) > whereWraps.size()) whereWraps.push_back(where.size());
    where.push_back(static_cast<uint32_t>(at));
  }
  // A clause with the literals of deletion i, as a set (see clauses).
  uint32_t deleted(size_t i) const { return clauses.literals[clauses.start[i]]; }
  // The literals of step i, a deletion's too, in `out`; false for a
  // deletion of no clause put in before it.
  bool literals(size_t i, const Formula& formula, std::vector<uint32_t>& out) const;
};

// Reads a DRAT proof from `source` (opened: decompressed), its form told by
// its first bytes unless `form` says it: binary when it starts with 'a', or
// when a NUL byte stands in its first 64 KiB and it starts with 'd' (every
// binary step ends with a NUL byte; text never holds one); text otherwise.
// Read errors are returned; a malformed proof is proof.fault.
// The deletions are matched to clauses of `formula` and of the proof.
std::string readProof(Source& source, ProofForm form, const Formula& formula, Proof& proof);

// Asks the kernel for huge pages under [data, data + bytes) (the whole
// pages of 2 MiB inside it) when that is 64 MiB or more: an array visited
// out of order misses far fewer translations then, and one that is filled
// takes fewer faults.
void hugePages(const void* data, size_t bytes);

// The hash of a clause's literals as a set.
inline uint64_t setHash(const uint32_t* l, uint32_t n) {
  uint64_t sum = 0, x = 0, prod = 1;
  for (uint32_t k = 0; k < n; k++) {
    uint64_t h = (l[k] + 1) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 29;
    sum += h;
    x ^= h * 0xbf58476d1ce4e5b9ULL;
    prod *= (h | 1);
  }
  return sum ^ (x << 1) ^ prod ^ n;
}

// The active clauses by the hash of their literals as a set, for the
// deletions to find theirs: open addressing with linear probing (filled
// to three quarters at most), a slot the clause, 32 bits of its hash and
// its order. Of the clauses with the
// deletion's set the one put in last is taken (a clause whose deletion is
// ignored is put in again, as the last).
class ClauseTable {
 public:
  explicit ClauseTable(size_t expected) {
    size_t room = 1024;
    bits = 10;
    while (3 * room < 4 * expected) room *= 2, bits++;
    slots.assign(room, Slot{0, kNoClause, 0});
    hugePages(slots.data(), slots.size() * sizeof(Slot));
  }
  void insert(uint64_t hash, uint32_t clause, uint32_t order) {
    if (4 * (count + 1) > 3 * slots.size()) grow();
    place(Slot{static_cast<uint32_t>(hash >> 32), clause, order});
    count++;
  }
  // Asks for the slot where a probe for `hash` starts, ahead of a find.
  void prefetch(uint64_t hash) const { __builtin_prefetch(&slots[home(static_cast<uint32_t>(hash >> 32))]); }
  // The first clause on the probe for `hash` with its 32 bits of the
  // hash (kNoClause for none), to prefetch its literals ahead of a find.
  uint32_t first(uint64_t hash) const {
    size_t mask = slots.size() - 1;
    uint32_t key = static_cast<uint32_t>(hash >> 32);
    for (size_t i = home(key); slots[i].clause != kNoClause; i = (i + 1) & mask)
      if (slots[i].key == key) return slots[i].clause;
    return kNoClause;
  }
  // One of the clauses with `hash` for which `same` holds, or kNoClause.
  template <class Same>
  uint32_t find(uint64_t hash, Same same) const {
    size_t mask = slots.size() - 1;
    uint32_t key = static_cast<uint32_t>(hash >> 32);
    for (size_t i = home(key); slots[i].clause != kNoClause; i = (i + 1) & mask)
      if (slots[i].key == key && same(slots[i].clause)) return slots[i].clause;
    return kNoClause;
  }
  // Takes out the last put in of the clauses with `hash` for which `same`
  // holds; kNoClause when there is none.
  template <class Same>
  uint32_t take(uint64_t hash, Same same) {
    size_t mask = slots.size() - 1;
    uint32_t key = static_cast<uint32_t>(hash >> 32);
    size_t best = kNoSlot;
    for (size_t i = home(key); slots[i].clause != kNoClause; i = (i + 1) & mask)
      if (slots[i].key == key && (best == kNoSlot || slots[i].order > slots[best].order) && same(slots[i].clause))
        best = i;
    if (best == kNoSlot) return kNoClause;
    uint32_t clause = slots[best].clause;
    erase(best);
    count--;
    return clause;
  }

 private:
  struct Slot {
    uint32_t key;  // the hash's upper half
    uint32_t clause;
    uint32_t order;
  };
  static constexpr size_t kNoSlot = ~size_t(0);
  std::vector<Slot> slots;
  unsigned bits;  // slots.size() is 2^bits
  size_t count = 0;

  size_t home(uint32_t key) const { return static_cast<size_t>((key * 0x9e3779b97f4a7c15ULL) >> (64 - bits)); }
  void place(Slot slot) {
    size_t mask = slots.size() - 1;
    size_t i = home(slot.key);
    while (slots[i].clause != kNoClause) i = (i + 1) & mask;
    slots[i] = slot;
  }
  // Empties slot i, moving back the slots after it whose probe passed it.
  void erase(size_t i) {
    size_t mask = slots.size() - 1;
    for (size_t j = (i + 1) & mask; slots[j].clause != kNoClause; j = (j + 1) & mask) {
      size_t h = home(slots[j].key);
      // j's probe runs h .. j; it passes i when i lies in that cyclic range.
      if (((j - h) & mask) >= ((j - i) & mask)) {
        slots[i] = slots[j];
        i = j;
      }
    }
    slots[i].clause = kNoClause;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    bits++;
    slots.reserve(old.size() * 2);
    hugePages(slots.data(), slots.capacity() * sizeof(Slot));
    slots.assign(old.size() * 2, Slot{0, kNoClause, 0});
    for (const Slot& slot : old)
      if (slot.clause != kNoClause) place(slot);
  }
};

// The clause as DIMACS text: "1 -2 0".
std::string clauseText(const uint32_t* literals, uint32_t length);
