#include "check/proof.h"

#include "resultdir/message.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

void hugePages(const void* data, size_t bytes) {
  // Below 64 MiB, a page of 2 MiB taken whole for a few words would add
  // more to the memory than it saves in time.
  if (bytes < (size_t(64) << 20)) return;
  const uintptr_t huge = uintptr_t(2) << 20;
  uintptr_t from = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool ClauseList::close() {
  // A repeated literal is dropped: each literal is marked with the clause
  // that holds it (the marks start again when their count wraps).
  uint64_t from = start.back();
  uint64_t out = from;
  uint32_t stamp = static_cast<uint32_t>(size() + 1);
  if (stamp == 0) std::fill(mark.begin(), mark.end(), 0);
  for (uint64_t i = from; i < literals.size(); i++) {
    uint32_t lit = literals[i];
    if (lit >= mark.size()) mark.resize(std::max<size_t>(2 * mark.size(), lit + 1), 0);
    if (mark[lit] == stamp) continue;
    mark[lit] = stamp;
    literals[out++] = lit;
  }
  if (out + kHeader > kMaxWords) {
    literals.resize(from);
    return false;
  }
  literals.resize(out);
  literals.insert(literals.begin() + static_cast<long>(from), kHeader, 0);
  start.push_back(static_cast<uint32_t>(out + kHeader));
  return true;
}

bool ClauseList::add(const uint32_t* clause, size_t n) {
  size_t from = literals.size();
  if (from + kHeader + n > kMaxWords) return false;
  literals.resize(from + kHeader + n);
  uint32_t* out = literals.data() + from + kHeader;
  uint32_t stamp = static_cast<uint32_t>(size() + 1);
  if (stamp == 0) std::fill(mark.begin(), mark.end(), 0);
  for (size_t i = 0; i < n; i++) {
    uint32_t lit = clause[i];
    if (lit >= mark.size()) mark.resize(std::max<size_t>(2 * mark.size(), lit + 1), 0);
    if (mark[lit] == stamp) continue;
    mark[lit] = stamp;
    *out++ = lit;
  }
  literals.resize(static_cast<size_t>(out - literals.data()));
  start.push_back(static_cast<uint32_t>(literals.size()));
  return true;
}

std::string clauseText(const uint32_t* literals, uint32_t length) {
  std::string text;
  for (uint32_t i = 0; i < length; i++) {
    if (literals[i] & 1) text += '-';
    text += std::to_string(literals[i] >> 1);
    text += ' ';
  }
  return text + "0";
}

std::string Proof::at(size_t i) const {
  uint64_t high = static_cast<uint64_t>(std::upper_bound(whereWraps.begin(), whereWraps.end(), i) - whereWraps.begin());
  return (binary ? "byte " : "line ") + std::to_string(high << 32 | where[i]);
}

bool Proof::literals(size_t i, const Formula& formula, std::vector<uint32_t>& out) const {
  out.clear();
  uint32_t c = static_cast<uint32_t>(i);
  if (deletion[i]) {
    c = deleted(i);
    if (c == kNoClause) return false;
    if (c < formula.clauses.size()) {
      out.assign(formula.clauses.begin(c), formula.clauses.begin(c) + formula.clauses.length(c));
      return true;
    }
    c -= static_cast<uint32_t>(formula.clauses.size());
  }
  out.assign(clauses.begin(c), clauses.begin(c) + clauses.length(c));
  return true;
}

// A formula or a proof of more words than a clause list holds.
static std::string tooLarge(const std::string& path, const char* what) {
  return formatText("'%s': the %s holds more than %llu words of clauses, more than a proof's check takes",
                    path.c_str(), what, static_cast<unsigned long long>(ClauseList::kMaxWords));
}

namespace {

// One byte at a time from a Source, refilled as it runs out.
struct Bytes {
  Source& source;
  std::string error;
  uint64_t offset = 0;  // of the next byte
  explicit Bytes(Source& s) : source(s) {}
  // The next byte, or -1 at the end (or on an error, then in `error`).
  int next() {
    if (source.pos == source.end) {
      if (source.eof) return -1;
      error = refill(source);
      if (!error.empty() || source.pos == source.end) {
        source.eof = true;
        return -1;
      }
    }
    offset++;
    return static_cast<unsigned char>(source.buffer[source.pos++]);
  }
  // The next byte without taking it: next() leaves it at pos - 1 of the
  // buffer it refilled, so stepping back returns it.
  int peek() {
    int c = next();
    if (c >= 0) {
      source.pos--;
      offset--;
    }
    return c;
  }
};

bool blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Reads text clauses: whole numbers, 0 ending each; `deletions` takes 'd'
// before a clause; 'c' starts a comment to the line's end. `fault` names
// the first thing wrong, `step` says whether any step was complete.
struct TextReader {
  Bytes bytes;
  uint64_t line = 1;
  explicit TextReader(Source& s) : bytes(s) {}

  // The next token's first byte after blanks and comments, or -1.
  int skip() {
    for (;;) {
      int c = bytes.peek();
      if (c == '\n') line++;
      if (blank(c)) {
        bytes.next();
        continue;
      }
      if (c == 'c') {
        while (c != -1 && c != '\n') {
          bytes.next();
          c = bytes.peek();
        }
        continue;
      }
      return c;
    }
  }
};

}  // namespace

std::string readFormula(Source& input, uint64_t line, Formula& formula) {
  TextReader reader(input);
  reader.line = line;
  bool open = false;
  for (;;) {
    int c = reader.skip();
    if (c == -1 || c == '%') break;
    uint64_t at = reader.line;
    bool negative = false;
    if (c == '-') {
      negative = true;
      reader.bytes.next();
      c = reader.bytes.peek();
    }
    if (c < '0' || c > '9')
      return formatText("'%s': line %llu holds a word that is no literal", input.path.c_str(),
                        static_cast<unsigned long long>(at));
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v > 0x7fffffffULL)
        return formatText("'%s': line %llu holds a literal beyond 2147483647", input.path.c_str(),
                          static_cast<unsigned long long>(at));
      reader.bytes.next();
      c = reader.bytes.peek();
    }
    if (c != -1 && !blank(c))
      return formatText("'%s': line %llu holds a word that is no literal", input.path.c_str(),
                        static_cast<unsigned long long>(at));
    if (v == 0) {
      if (!formula.clauses.close()) return tooLarge(input.path, "formula");
      open = false;
      continue;
    }
    if (v > kMaxProofVariable)
      return formatText("'%s': line %llu holds variable %llu, beyond the %u that a proof's check takes",
                        input.path.c_str(), static_cast<unsigned long long>(at), static_cast<unsigned long long>(v),
                        kMaxProofVariable);
    formula.variables = std::max(formula.variables, static_cast<uint32_t>(v));
    formula.clauses.literals.push_back(static_cast<uint32_t>(v) * 2 + (negative ? 1 : 0));
    open = true;
  }
  if (!reader.bytes.error.empty()) return reader.bytes.error;
  if (open && !formula.clauses.close()) return tooLarge(input.path, "formula");  // a last clause without its 0
  return "";
}

namespace {

// The clauses put in so far by their literals as sets, one of each set:
// each deletion is given one with its set, or none.
struct Matcher {
  const Formula& formula;
  Proof& proof;
  size_t formulaSize;
  ClauseTable table;
  std::vector<uint8_t> mark;  // per literal

  Matcher(const Formula& f, Proof& p) : formula(f), proof(p), formulaSize(f.clauses.size()), table(f.clauses.size()) {
    for (size_t c = 0; c < formulaSize; c++) put(static_cast<uint32_t>(c), f.clauses.begin(c), f.clauses.length(c));
  }
  // Clause c, the formula's or a step's (numbered after them).
  const uint32_t* literals(uint32_t c, uint32_t& n) const {
    if (c < formulaSize) {
      n = formula.clauses.length(c);
      return formula.clauses.begin(c);
    }
    n = proof.clauses.length(c - formulaSize);
    return proof.clauses.begin(c - formulaSize);
  }
  uint32_t find(const uint32_t* y, uint32_t n, uint64_t hash) {
    for (uint32_t k = 0; k < n; k++) {
      if (y[k] >= mark.size()) mark.resize(std::max<size_t>(2 * mark.size(), y[k] + 1), 0);
      mark[y[k]] = 1;
    }
    uint32_t found = table.find(hash, [&](uint32_t c) {
      uint32_t m;
      const uint32_t* x = literals(c, m);
      bool same = m == n;
      for (uint32_t k = 0; k < m && same; k++) same = x[k] < mark.size() && mark[x[k]];
      return same;
    });
    for (uint32_t k = 0; k < n; k++) mark[y[k]] = 0;
    return found;
  }
  // A set put in again is not kept twice: equal sets share their probe, so
  // that a proof that repeats its clauses would make it ever longer.
  void put(uint32_t c, const uint32_t* y, uint32_t n) { put(c, y, n, setHash(y, n)); }
  void put(uint32_t c, const uint32_t* y, uint32_t n, uint64_t hash) {
    if (find(y, n, hash) == kNoClause) table.insert(hash, c, c);
  }
  // The proof's last step, just closed: a lemma is put in; a deletion
  // keeps only its header, which names a clause with its literals (with
  // `trim`, the list's literals are cut after it, else only its end). The
  // steps wait in a batch, their slots of the table asked for ahead, so
  // that the table's cache misses overlap instead of following each other
  // (the lookups themselves run in order, as if one step at a time).
  void step(bool deletion, bool trim) {
    ClauseList& list = proof.clauses;
    size_t i = list.size() - 1;
    uint32_t n = list.length(i);
    uint64_t hash = setHash(list.begin(i), n);
    table.prefetch(hash);
    Waiting w{i, hash, 0, n, deletion, kNoClause};
    if (deletion) {
      // Its literals wait aside; the list keeps the header alone.
      w.from = waitingLiterals.size();
      waitingLiterals.insert(waitingLiterals.end(), list.begin(i), list.begin(i) + n);
      uint64_t from = list.start[i];
      if (trim) list.literals.resize(from + ClauseList::kHeader);
      list.start.back() = static_cast<uint32_t>(from + ClauseList::kHeader);
    }
    waiting.push_back(w);
    if (waiting.size() == kBatch) flush();
  }
  // Matches the steps that wait.
  void flush() {
    ClauseList& list = proof.clauses;
    // The slots asked for have come in by now: the places of the clauses
    // that they name are asked for in turn, then their literals, for the
    // comparisons of the sets.
    for (Waiting& w : waiting) {
      w.first = table.first(w.hash);
      if (w.first >= formulaSize && w.first != kNoClause) __builtin_prefetch(&list.start[w.first - formulaSize]);
    }
    for (const Waiting& w : waiting) {
      if (w.first != kNoClause) {
        uint32_t m;
        __builtin_prefetch(literals(w.first, m));
      }
    }
    for (const Waiting& w : waiting) {
      if (!w.deletion) {
        uint64_t c = formulaSize + w.step;
        if (c < kNoClause) put(static_cast<uint32_t>(c), list.begin(w.step), w.n, w.hash);
        continue;
      }
      list.literals[list.start[w.step]] = find(waitingLiterals.data() + w.from, w.n, w.hash);
    }
    waiting.clear();
    waitingLiterals.clear();
  }

 private:
  static constexpr size_t kBatch = 64;
  struct Waiting {
    size_t step;
    uint64_t hash;
    size_t from;  // a deletion's literals in waitingLiterals
    uint32_t n;
    bool deletion;
    uint32_t first;  // the first clause on the probe for `hash` with its key
  };
  std::vector<Waiting> waiting;
  std::vector<uint32_t> waitingLiterals;
};

}  // namespace

static std::string readText(Source& source, Proof& proof, Matcher& matcher) {
  TextReader reader(source);
  bool inClause = false, deletion = false, any = false;
  uint64_t at = 1;
  for (;;) {
    int c = reader.skip();
    if (c == -1) break;
    if (!inClause) {
      at = reader.line;
      deletion = false;
      if (c == 'd') {
        reader.bytes.next();
        int after = reader.bytes.peek();
        if (after != -1 && !blank(after)) {
          proof.notDrat = !any;
          proof.fault = formatText("line %llu: 'd' runs into the next word", static_cast<unsigned long long>(at));
          return "";
        }
        deletion = true;
        inClause = true;
        continue;
      }
    }
    bool negative = false;
    if (c == '-') {
      negative = true;
      reader.bytes.next();
      c = reader.bytes.peek();
    }
    uint64_t v = 0;
    bool digits = false;
    while (c >= '0' && c <= '9') {
      digits = true;
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v > kMaxProofVariable) break;
      reader.bytes.next();
      c = reader.bytes.peek();
    }
    if (!digits || (c != -1 && !blank(c)) || v > kMaxProofVariable || (negative && v == 0)) {
      proof.notDrat = !any;
      proof.fault = v > kMaxProofVariable
                        ? formatText("line %llu: a variable beyond %u", static_cast<unsigned long long>(reader.line),
                                     kMaxProofVariable)
                        : formatText("line %llu: a word that is no literal", static_cast<unsigned long long>(reader.line));
      return "";
    }
    if (!inClause) {
      inClause = true;
    }
    if (v == 0) {
      if (!proof.clauses.close()) return tooLarge(source.path, "proof");
      matcher.step(deletion, true);
      proof.deletion.push_back(deletion ? 1 : 0);
      proof.place(at);
      inClause = false;
      any = true;
      continue;
    }
    proof.variables = std::max(proof.variables, static_cast<uint32_t>(v));
    proof.clauses.literals.push_back(static_cast<uint32_t>(v) * 2 + (negative ? 1 : 0));
  }
  if (inClause) {
    proof.fault = formatText("line %llu: the proof ends inside a step (no 0 ends it)", static_cast<unsigned long long>(at));
    proof.clauses.literals.resize(proof.clauses.start.back());
  }
  return reader.bytes.error;
}

// Reads binary steps straight from the source's buffer: each a byte 'a'
// or 'd', then literals of 7 bits a byte (the high bit set on all but a
// literal's last byte), 0 ending it. The literals go straight into the
// list's arena, which is kept a block longer than what it holds (cut to
// size at the end), a repeated literal dropped as they come.
static std::string readBinary(Source& source, Proof& proof, Matcher& matcher) {
  ClauseList& list = proof.clauses;
  std::vector<uint32_t>& arena = list.literals;
  const unsigned char* buffer = reinterpret_cast<const unsigned char*>(source.buffer.data());
  size_t pos = source.pos, end = source.end;
  uint64_t before = 0;  // the proof's bytes before buffer[0]
  std::string error;
  // With every byte in the buffer taken, the next ones; false at the end.
  auto more = [&]() {
    source.pos = pos;
    if (source.eof) return false;
    before += source.end;
    error = refill(source);
    pos = source.pos;
    end = source.end;
    if (!error.empty() || pos == end) {
      source.eof = true;
      return false;
    }
    return true;
  };
  // The arena's words before `out` are taken; [out, limit) is room.
  constexpr size_t kBlock = 1 << 16;
  size_t top = list.start.back();
  if (arena.size() < top + kBlock) arena.resize(top + kBlock);
  uint32_t* out = arena.data() + top;
  uint32_t* limit = arena.data() + arena.size();
  auto room = [&]() {
    size_t at = static_cast<size_t>(out - arena.data());
    arena.resize(arena.size() + kBlock);
    out = arena.data() + at;
    limit = arena.data() + arena.size();
  };
  // Per literal below kMarked: the step that holds it; the rarer larger
  // literals of the step are a set of their own, so that one large
  // literal costs no array of its size.
  constexpr uint32_t kMarked = 1u << 20;
  std::vector<uint32_t> mark(256, 0);
  std::unordered_set<uint32_t> large;
  uint32_t stamp = 0;
  uint32_t highest = 0;  // of the literals taken
  for (;;) {
    if (pos == end && !more()) break;
    uint64_t at = before + pos;
    int c = buffer[pos++];
    if (c != 'a' && c != 'd') {
      proof.notDrat = proof.deletion.empty();
      proof.fault = formatText("byte %llu: 0x%02x is no step ('a' or 'd')", static_cast<unsigned long long>(at), c);
      break;
    }
    if (++stamp == 0) {
      std::fill(mark.begin(), mark.end(), 0);
      stamp = 1;
    }
    if (!large.empty()) large.clear();
    if (limit - out < static_cast<long>(ClauseList::kHeader)) room();
    out[0] = out[1] = 0;
    out += ClauseList::kHeader;
    size_t first = static_cast<size_t>(out - arena.data());  // the step's first literal
    size_t n = 0;  // the literals read, repeated ones too
    bool whole = true;
    for (;;) {
      uint64_t value;
      unsigned shift;
      if (end - pos >= 8 && buffer[pos] < 0x80) {
        value = buffer[pos++];
        shift = 7;
      } else {
        value = 0;
        shift = 0;
        unsigned b = 0;
        bool open = true;
        if (end - pos >= 8) {
          // The first 5 bytes with no end of the buffer among them.
          do {
            b = buffer[pos++];
            value |= static_cast<uint64_t>(b & 0x7f) << shift;
            shift += 7;
          } while ((b & 0x80) && shift < 35);
          open = b & 0x80;
        }
        while (open) {
          if (pos == end && !more()) {
            whole = false;
            break;
          }
          b = buffer[pos++];
          if (shift < 35) value |= static_cast<uint64_t>(b & 0x7f) << shift;
          shift += 7;
          open = b & 0x80;
        }
        if (!whole) {
          proof.fault = formatText("byte %llu: the proof ends inside a step", static_cast<unsigned long long>(at));
          break;
        }
      }
      if (value == 0) break;
      if (shift > 35 || (value >> 1) > kMaxProofVariable || (value >> 1) == 0) {
        proof.fault = formatText("byte %llu: a literal that is no variable's or beyond variable %u",
                                 static_cast<unsigned long long>(at), kMaxProofVariable);
        whole = false;
        break;
      }
      n++;
      uint32_t lit = static_cast<uint32_t>(value);
      if (lit < kMarked) {
        if (lit >= mark.size()) mark.resize(std::min<size_t>(std::max<size_t>(2 * mark.size(), lit + 1), kMarked), 0);
        if (mark[lit] == stamp) continue;
        mark[lit] = stamp;
      } else if (!large.insert(lit).second) {
        continue;
      }
      highest = std::max(highest, lit);
      if (out == limit) room();
      *out++ = lit;
    }
    if (!whole) break;
    if (first + n > ClauseList::kMaxWords) {
      arena.resize(list.start.back());
      return tooLarge(source.path, "proof");
    }
    list.start.push_back(static_cast<uint32_t>(out - arena.data()));
    matcher.step(c == 'd', false);
    out = arena.data() + list.start.back();
    proof.deletion.push_back(c == 'd' ? 1 : 0);
    proof.place(at);
  }
  arena.resize(list.start.back());
  proof.variables = std::max(proof.variables, highest >> 1);
  source.pos = pos;
  return error;
}

std::string readProof(Source& source, ProofForm form, const Formula& formula, Proof& proof) {
  if (form == ProofForm::Guess) {
    // The first 64 KiB (or all of a shorter proof) decide.
    while (!source.eof && source.end - source.pos < (64u << 10) && source.end + 1 < source.buffer.size()) {
      std::string error = refill(source, source.pos);
      if (!error.empty()) return error;
    }
    const char* data = source.buffer.data() + source.pos;
    size_t n = std::min<size_t>(source.end - source.pos, 64u << 10);
    bool nul = memchr(data, 0, n) != nullptr;
    form = n > 0 && (data[0] == 'a' || (data[0] == 'd' && nul)) ? ProofForm::Binary : ProofForm::Text;
    if (form == ProofForm::Text && nul) {
      proof.notDrat = true;
      proof.fault = "a NUL byte, which no text proof holds, and no binary step at its start";
      return "";
    }
  }
  proof.binary = form == ProofForm::Binary;
  // A file read as it is bounds the literals and the steps: every binary
  // literal takes a byte, every text one two, every step two. Reserved
  // and not touched, the rest costs no memory. A compressed file gets ten
  // times its size, about what the decompressors reach on proofs: a proof
  // beyond that grows its arrays by doubling, for a while twice their size.
  // A reservation stays below a quarter of the machine's memory, which the
  // kernel grants without a second look.
  struct stat st;
  bool plain = source.decompressor <= 0;
  if ((plain ? fstat(source.fd, &st) : stat(source.path.c_str(), &st)) == 0 && S_ISREG(st.st_mode) &&
      st.st_size > 0) {
    size_t bytes = static_cast<size_t>(st.st_size) * (plain ? 1 : 10);
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    size_t quarter = pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize) : 0;
    if (quarter > 0) bytes = std::min(bytes, quarter / sizeof(uint32_t));
    // With its header (two words), a step takes at most as many words as
    // its bytes.
    proof.clauses.literals.reserve(bytes + ClauseList::kHeader);
    proof.clauses.start.reserve(bytes / 2 + 2);
    proof.deletion.reserve(bytes / 2 + 1);
    proof.where.reserve(bytes / 2 + 1);
    hugePages(proof.clauses.literals.data(), proof.clauses.literals.capacity() * sizeof(uint32_t));
    hugePages(proof.clauses.start.data(), proof.clauses.start.capacity() * sizeof(uint32_t));
    hugePages(proof.where.data(), proof.where.capacity() * sizeof(uint32_t));
  }
  Matcher matcher(formula, proof);
  std::string error = proof.binary ? readBinary(source, proof, matcher) : readText(source, proof, matcher);
  matcher.flush();
  return error;
}
