// The clauses of a DIMACS CNF against the model, at the speed of reading.
//
// The clauses after the problem line are read in blocks of about a MiB, each
// cut just after its last line end (or, in a line longer than the block, its
// last blank), so that no word spans two blocks. Each block is scanned on
// its own, on as many threads as the process may run on: a block's scan
// needs nothing of the blocks before it but the model. What does cross a
// block's border is put back together in file order on the reading thread:
// the clause that one block leaves open and the next one ends, the line and
// clause numbers, and which of the blocks' findings (a syntax error, a false
// clause, SATLIB's '%') comes first. So the verdict and its text are those
// of one pass from the start, whatever the blocks.
#include "check/dimacs.h"

#include "resultdir/message.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A run of this many bytes without a blank or line end is no DIMACS word:
// the input is refused rather than read without a bound.
const size_t kWordLimit = 1 << 20;
// Zero bytes after a block's data: the number scan loads 8 bytes at a time,
// and a word at the end of the file ends at a zero byte.
const size_t kPadding = 64;
// Bytes kept after a block's cut, so that the text of a bad word shows what
// follows it as a single pass would.
const size_t kContext = 32;
// At most this many scanning threads: past it the reading thread is the
// bottleneck.
const unsigned kMaxThreads = 8;

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The model at two bits a variable (0 none, 1 true, 2 false), four to a
// byte: a quarter of a byte per variable keeps the model of a million
// variables in a core's cache beside the data streaming past, where the
// byte per variable of the model's reader did not, and the random lookups
// missed it. The variables from `dense` on are the model's map, looked up
// off the hot path.
struct PackedModel {
  std::vector<uint8_t> bits;
  uint64_t dense;
  const DimacsModel& model;

  explicit PackedModel(const DimacsModel& m) : bits(m.value.size() / 4 + 1, 0), dense(m.value.size()), model(m) {
    const std::vector<uint8_t>& value = m.value;
    for (size_t v = 0; v < value.size(); v++) bits[v >> 2] |= static_cast<uint8_t>((value[v] & 3) << ((v & 3) * 2));
  }
  // v below `dense` only.
  uint8_t packed(uint64_t v) const { return (bits[v >> 2] >> ((v & 3) * 2)) & 3; }
  uint8_t operator[](uint64_t v) const { return v < dense ? packed(v) : model.of(v); }
};

// A clause, or the part of one that a block holds: what its message needs.
struct ClausePart {
  bool begun = false;      // a token of it seen (a literal or its 0)
  uint64_t line = 0;       // the line of its first token
  uint64_t size = 0;       // its literals
  int64_t first[20];       // the first 20 of them
  uint64_t missing = 0;    // its first variable that the model leaves out
  bool satisfied = false;  // a literal true under the model

  void add(int64_t literal, uint8_t has) {
    if (size < 20) first[size] = literal;
    size++;
    uint64_t v = static_cast<uint64_t>(literal < 0 ? -literal : literal);
    if (has == 0 && missing == 0) missing = v;
    satisfied |= has == (literal < 0 ? 2 : 1);
  }

  // This part followed by `later`.
  void append(const ClausePart& later) {
    if (!begun) {
      begun = later.begun;
      line = later.line;
    }
    for (uint64_t i = 0; i < later.size && size + i < 20; i++) first[size + i] = later.first[i];
    size += later.size;
    if (missing == 0) missing = later.missing;
    satisfied |= later.satisfied;
  }

  // The literals as DIMACS writes them, the first 20 of them.
  std::string text() const {
    std::string out;
    for (uint64_t i = 0; i < size && i < 20; i++) out += formatText("%lld ", static_cast<long long>(first[i]));
    if (size > 20) out += formatText("... (%zu literals) ", static_cast<size_t>(size));
    return out + "0";
  }
};

// What the scan of one block found, with line numbers counted from the
// block's start.
struct BlockResult {
  enum Stop { kNone, kSyntax, kFalse, kPercent, kTooLong };
  uint64_t newlines = 0;    // line ends before the stop, or in the block
  ClausePart head;          // before the block's first 0: the end of the clause open before it
  bool headClosed = false;  // a 0 ended the head
  uint64_t clauses = 0;     // clauses after the head that were ended and hold
  ClausePart tail;          // the clause open at the block's end or at '%'
  Stop stop = kNone;
  uint64_t stopLine = 0;
  std::string error;        // kSyntax: what, without the path and line
  ClausePart failed;        // kFalse: the clause
  bool endsInComment = false;
};

// A block of the input: the data [0, filled), scanned up to limit, with
// kPadding zero bytes after filled.
struct Block {
  // Not zeroed when made: only the pages that the data reach are touched.
  std::unique_ptr<char[]> data{new char[kWordLimit + kPadding]};
  size_t limit = 0, filled = 0;
  bool last = false;     // the data's end is the file's
  bool tooLong = false;  // kWordLimit bytes without a cut
  bool startInComment = false;
  BlockResult result;
};

// The literal's digits from p on, at most 12 of them (a 13th makes the word
// no literal); p is left after them.
inline uint64_t readDigits(const char*& p) {
  uint64_t v = 0;
  const char* start = p;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes at once: the first byte that is no digit, then the digits
  // before it as one number (three multiplications).
  uint64_t x;
  memcpy(&x, p, 8);
  uint64_t t = x ^ 0x3030303030303030ULL;
  uint64_t nonDigit = ((t + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
  unsigned n = nonDigit ? static_cast<unsigned>(__builtin_ctzll(nonDigit)) >> 3 : 8;
  if (n == 0) return 0;
  uint64_t y = n == 8 ? t : t << (8 * (8 - n));
  y = (y * 10 + (y >> 8)) & 0x00ff00ff00ff00ffULL;
  y = (y * 100 + (y >> 16)) & 0x0000ffff0000ffffULL;
  y = (y * 10000 + (y >> 32)) & 0xffffffffULL;
  v = y;
  p += n;
  if (n < 8) return v;
#endif
  while (isDigit(*p) && p - start < 12) v = v * 10 + static_cast<uint64_t>(*p++ - '0');
  return v;
}

// The tokens of [from, to) as one clause's part, until its 0: for the
// messages, away from the hot loop. The syntax is known to be good there.
ClausePart collect(const char* from, const char* to, bool inComment, uint64_t line, const PackedModel& value) {
  ClausePart part;
  const char* p = from;
  if (inComment) {
    const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(to - p)));
    p = newline ? newline : to;
  }
  while (p < to) {
    char c = *p;
    if (c == '\n') {
      line++;
      p++;
    } else if (c == 'c') {
      const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(to - p)));
      p = newline ? newline : to;
    } else if (c == '-' || isDigit(c)) {
      bool negative = c == '-';
      p += negative;
      uint64_t v = readDigits(p);
      if (!part.begun) {
        part.begun = true;
        part.line = line;
      }
      if (v == 0) break;
      int64_t literal = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
      part.add(literal, value[v]);
    } else {
      p++;
    }
  }
  return part;
}

inline uint64_t bitCount(uint64_t x) {
#ifdef __POPCNT__
  return static_cast<uint64_t>(__builtin_popcountll(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return (x * 0x0101010101010101ULL) >> 56;
#endif
}

#ifdef __SSE2__
// The bytes [p, p + 64) as masks, bit i for byte i: those of a literal
// (digits, '-'), line ends, and any byte that is neither those nor a blank.
inline void classify(const char* p, uint64_t& word, uint64_t& newline, uint64_t& other) {
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), minus = _mm_set1_epi8('-');
  const __m128i space = _mm_set1_epi8(' '), lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'),
                cr = _mm_set1_epi8('\r');
  word = newline = other = 0;
  for (int i = 0; i < 4; i++) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i d = _mm_sub_epi8(b, zero);
    __m128i w = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d), _mm_cmpeq_epi8(b, minus));
    __m128i n = _mm_cmpeq_epi8(b, lf);
    __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, space), _mm_cmpeq_epi8(b, tab)), _mm_cmpeq_epi8(b, cr));
    __m128i known = _mm_or_si128(_mm_or_si128(w, n), blank);
    word |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(w))) << (16 * i);
    newline |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(n))) << (16 * i);
    other |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(known))) << (16 * i);
  }
}
#endif

// The scan of one block, the hot loop: every literal's syntax and range, and
// every clause that begins and ends in the block against the model. Stretches
// of 64 bytes of literals and blanks alone take a fast path, where the words
// are found from masks and each is read apart from the others; anything else
// (comments, '%', a word that is no literal, a literal of 8 digits or more)
// goes through the byte loop, which decides every error.
void scanBlock(Block& block, const PackedModel& value, uint32_t variables) {
  // The fast path takes the variables of the model's vector alone.
  const uint64_t fastLimit = std::min<uint64_t>(variables, value.dense > 0 ? value.dense - 1 : 0);
  BlockResult& r = block.result;
  r = BlockResult();
  const char* begin = block.data.get();
  const char* limit = begin + block.limit;
  const char* p = begin;
  uint64_t newlines = 0;
  bool inHead = true;  // before the block's first 0
  const char* clauseStart = begin;
  bool begun = false, satisfied = false, missing = false;
  if (block.startInComment) {
    const char* newline = static_cast<const char*>(memchr(p, '\n', block.limit));
    p = newline ? newline : limit;
    r.endsInComment = !newline;
  }
  auto stopAt = [&](BlockResult::Stop stop, uint64_t line) {
    r.stop = stop;
    r.stopLine = line;
  };
  // The line of `at`, from the line of a later place.
  auto lineOf = [&](const char* at, const char* later, uint64_t laterLine) {
    uint64_t line = laterLine;
    for (const char* q = at; q < later; q++) line -= *q == '\n';
    return line;
  };
  // A literal of good syntax and range, `end` just after it, on `line` (a
  // function: only a false clause needs it), `has` its variable's value;
  // false at a false clause.
  auto literal = [&](const char* word, const char* end, bool negative, uint64_t v, uint8_t has, auto line) -> bool {
    if (!begun) {
      begun = true;
      if (!inHead) clauseStart = word;
    }
    if (v == 0) {
      if (inHead) {
        r.head = collect(begin, end, block.startInComment, 0, value);
        r.headClosed = true;
        inHead = false;
      } else if (missing || !satisfied) {
        uint64_t at = line();
        stopAt(BlockResult::kFalse, at);
        r.failed = collect(clauseStart, end, false, lineOf(clauseStart, word, at), value);
        return false;
      } else {
        r.clauses++;
      }
      begun = satisfied = missing = false;
      return true;
    }
    satisfied |= has == (negative ? 2 : 1);
    missing |= has == 0;
    return true;
  };
  bool stopped = false;
  while (p < limit && !stopped) {
#ifdef __SSE2__
    while (limit - p >= 64) {
      uint64_t words, lines, other;
      classify(p, words, lines, other);
      if (other) break;
      const char* chunk = p;
      const char* next = p + 64;
      uint64_t starts = words & ~(words << 1);
      bool slow = false;
      while (starts) {
        unsigned at = static_cast<unsigned>(__builtin_ctzll(starts));
        starts &= starts - 1;
        const char* word = chunk + at;
        bool negative = *word == '-';
        const char* digits = word + negative;
        uint64_t x;
        memcpy(&x, digits, 8);
        uint64_t t = x ^ 0x3030303030303030ULL;
        uint64_t nonDigit = ((t + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
        unsigned n = nonDigit ? static_cast<unsigned>(__builtin_ctzll(nonDigit)) >> 3 : 8;
        char after = digits[n];
        auto line = [&] { return newlines + bitCount(lines & ((1ULL << at) - 1)); };
        if (n == 0 || n == 8 || !(after == ' ' || after == '\n' || after == '\t' || after == '\r')) {
          // The byte loop reads this word again, and says what is wrong.
          newlines = line();
          p = word;
          slow = true;
          break;
        }
        uint64_t y = t << (8 * (8 - n));
        y = (y * 10 + (y >> 8)) & 0x00ff00ff00ff00ffULL;
        y = (y * 100 + (y >> 16)) & 0x0000ffff0000ffffULL;
        uint64_t v = (y * 10000 + (y >> 32)) & 0xffffffffULL;
        if (v > fastLimit) {
          newlines = line();
          p = word;
          slow = true;
          break;
        }
        if (digits + n > next) next = digits + n;
        if (!literal(word, digits + n, negative, v, value.packed(v), line)) return;
      }
      if (slow) break;
      newlines += bitCount(lines);
      p = next;
    }
#endif
    // The byte loop, for a stretch of at least 64 bytes.
    const char* stretch = std::min(limit, p + 64);
    while (p < stretch) {
      char c = *p;
      if (c == ' ') {
        p++;
      } else if (c == '-' || isDigit(c)) {
        const char* word = p;
        bool negative = c == '-';
        p += negative;
        const char* start = p;
        uint64_t v = readDigits(p);
        char after = *p;
        if (p == start || !(after == ' ' || after == '\n' || after == '\t' || after == '\r' ||
                            (after == '\0' && p == limit && block.last))) {
          stopAt(BlockResult::kSyntax, newlines);
          r.error = formatText("'%.*s' is no literal", static_cast<int>(std::min<ptrdiff_t>(p - start + 8, 24)), word);
          stopped = true;
          break;
        }
        if (v > variables) {
          stopAt(BlockResult::kSyntax, newlines);
          r.error = formatText("variable %llu is beyond the %u of the problem line",
                               static_cast<unsigned long long>(v), variables);
          stopped = true;
          break;
        }
        if (!literal(word, p, negative, v, value[v], [&] { return newlines; })) return;
      } else if (c == '\n') {
        newlines++;
        p++;
      } else if (c == '\t' || c == '\r') {
        p++;
      } else if (c == 'c') {
        const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(limit - p)));
        p = newline ? newline : limit;
        r.endsInComment = !newline;
      } else if (c == '%') {
        stopAt(BlockResult::kPercent, newlines);  // the end of the formula in the files of SATLIB
        stopped = true;
        break;
      } else {
        stopAt(BlockResult::kSyntax, newlines);
        r.error = formatText("unexpected '%s'", plainText(std::string(1, c)).c_str());
        stopped = true;
        break;
      }
    }
  }
  r.newlines = newlines;
  if (r.stop == BlockResult::kSyntax) return;
  if (inHead)
    r.head = collect(begin, p, block.startInComment, 0, value);
  else if (begun)
    r.tail = collect(clauseStart, p, false, lineOf(clauseStart, p, newlines), value);
}

// Reads the input's next block: what the block before left after its cut,
// then at least `size` bytes more where there are; cut after the last line
// end, else the last blank.
std::string fillBlock(Source& input, Block& block, const char* carry, size_t carrySize, size_t size) {
  char* data = block.data.get();
  if (carrySize > 0) memmove(data, carry, carrySize);
  size_t filled = carrySize;
  bool eof = input.eof;
  // Reads until `want` bytes are there, `size` at a time where they fit.
  auto readMore = [&](size_t want) -> std::string {
    while (!eof && filled < want) {
      ssize_t n = read(input.fd, data + filled, std::min(kWordLimit - filled, std::max(want - filled, size)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return cannot("read", input.path, errno);
      if (n == 0) eof = true;
      filled += static_cast<size_t>(n);
    }
    return "";
  };
  std::string error = readMore(std::min(kWordLimit, std::max(size, carrySize + 1)));
  size_t limit = filled;
  block.tooLong = false;
  while (error.empty() && !eof) {
    const char* cut = static_cast<const char*>(memrchr(data, '\n', filled));
    if (!cut)
      for (const char* q = data + filled; q > data; q--)
        if (q[-1] == ' ' || q[-1] == '\t') {
          cut = q - 1;
          break;
        }
    if (cut) {
      limit = static_cast<size_t>(cut + 1 - data);
      error = readMore(std::min(kWordLimit, limit + kContext));
      break;
    }
    if (filled >= kWordLimit) {
      block.tooLong = true;
      break;
    }
    error = readMore(filled + 1);
    limit = filled;
  }
  input.eof = eof;
  block.filled = filled;
  block.limit = limit;
  block.last = eof && limit == filled;
  memset(data + filled, 0, kPadding);
  return error;
}

// The CPUs that this process may run on, as many threads, from 1 to kMaxThreads.
unsigned threadsToUse() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return static_cast<unsigned>(std::max(1, std::min(n, static_cast<int>(kMaxThreads))));
}

// The blocks' findings put together in file order.
struct Merge {
  Merge(const PackedModel& v, uint32_t n, const std::string& p, uint64_t l) : value(v), variables(n), path(p), line(l) {}
  const PackedModel& value;
  uint32_t variables;
  const std::string& path;
  uint64_t line;           // the line at the next block's start
  uint64_t count = 0;      // clauses ended
  ClausePart open;         // the clause that the blocks so far leave open
  bool inComment = false;  // the blocks so far end in a comment
  bool done = false;
  Verdict verdict;         // when done and not holding

  Verdict syntax(uint64_t at, const std::string& what) const {
    return Verdict{kError, formatText("'%s', line %llu: %s", path.c_str(), static_cast<unsigned long long>(at),
                                      what.c_str())};
  }

  // Ends a clause; false (and the verdict set) when it fails.
  bool endClause(const ClausePart& clause) {
    count++;
    if (clause.missing != 0) {
      verdict = {kFails, formatText("clause %llu (line %llu) holds variable %llu, which the model leaves unassigned: %s",
                                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(clause.line),
                                    static_cast<unsigned long long>(clause.missing), clause.text().c_str())};
      return false;
    }
    if (!clause.satisfied) {
      verdict = {kFails, formatText("clause %llu (line %llu) is false under the model: %s",
                                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(clause.line),
                                    clause.text().c_str())};
      return false;
    }
    return true;
  }

  // Takes the next block's findings; sets done at the end of the formula,
  // or at its first fault.
  void take(Block& block) {
    if (block.tooLong) {
      verdict = syntax(line, "a word longer than 1 MiB");
      done = true;
      return;
    }
    if (inComment && !block.startInComment) {
      // Its scan took it to start outside a comment: the rare line longer
      // than a block, scanned again here.
      block.startInComment = true;
      scanBlock(block, value, variables);
    }
    BlockResult& r = block.result;
    ClausePart head = r.head;
    head.line += line;
    open.append(head);
    if (r.headClosed) {
      if (!endClause(open)) {
        done = true;
        return;
      }
      open = ClausePart();
    }
    switch (r.stop) {
      case BlockResult::kSyntax:
        verdict = syntax(line + r.stopLine, r.error);
        done = true;
        return;
      case BlockResult::kFalse: {
        count += r.clauses;
        ClausePart failed = r.failed;
        failed.line += line;
        endClause(failed);
        done = true;
        return;
      }
      default: break;
    }
    count += r.clauses;
    if (r.headClosed && r.tail.begun) {
      open = r.tail;
      open.line += line;
    }
    line += r.newlines;
    inComment = r.endsInComment;
    if (r.stop == BlockResult::kPercent || block.last) finish();
  }

  // A last clause without its 0 still counts.
  void finish() {
    done = true;
    verdict = {kHolds, ""};
    if (open.begun && open.size > 0 && !endClause(open)) return;
  }
};

// The blocks in turn, on this thread alone or with scanning threads: the
// reading thread fills the blocks in order, any thread scans them, and the
// reading thread takes their findings in order.
std::string readBlocks(Source& input, Merge& merge, size_t blockSize, unsigned threads) {
  size_t ring = threads <= 1 ? 1 : static_cast<size_t>(threads) + 2;
  std::vector<Block> blocks(ring);
  // The data after the header, left in the source's buffer.
  std::vector<char> carry(input.buffer.begin() + static_cast<ptrdiff_t>(input.pos),
                          input.buffer.begin() + static_cast<ptrdiff_t>(input.end));
  input.pos = input.end;

  if (ring == 1) {
    Block& block = blocks[0];
    std::string error = fillBlock(input, block, carry.data(), carry.size(), blockSize);
    for (;;) {
      if (!error.empty()) return error;
      block.startInComment = merge.inComment;
      if (!block.tooLong) scanBlock(block, merge.value, merge.variables);
      merge.take(block);
      if (merge.done) return "";
      error = fillBlock(input, block, block.data.get() + block.limit, block.filled - block.limit, blockSize);
    }
  }

  // Block k of the input sits in blocks[k % ring]. Filled and scanned are
  // counts of blocks; the mutex guards `scanning`, `scanned` and `stop`.
  std::mutex mutex;
  std::condition_variable toScan, wasScanned;
  std::deque<uint64_t> queue;
  std::vector<bool> scanned(ring, false);
  bool stop = false;
  std::vector<std::thread> workers;
  auto work = [&]() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      toScan.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;
      uint64_t k = queue.front();
      queue.pop_front();
      lock.unlock();
      Block& block = blocks[k % ring];
      if (!block.tooLong) scanBlock(block, merge.value, merge.variables);
      lock.lock();
      scanned[k % ring] = true;
      wasScanned.notify_one();
    }
  };
  auto stopWorkers = [&]() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    toScan.notify_all();
    for (std::thread& worker : workers) worker.join();
  };

  uint64_t filled = 0, taken = 0;
  bool readEnd = false;
  std::string error;
  while (!merge.done) {
    // Fill the next block while its place in the ring is free.
    if (!readEnd && filled - taken < ring) {
      Block& block = blocks[filled % ring];
      if (filled == 0) {
        error = fillBlock(input, block, carry.data(), carry.size(), blockSize);
      } else {
        const Block& before = blocks[(filled - 1) % ring];
        error = fillBlock(input, block, before.data.get() + before.limit, before.filled - before.limit, blockSize);
      }
      if (!error.empty()) {
        readEnd = true;
        continue;
      }
      block.startInComment = false;
      readEnd = block.last || block.tooLong;
      // Threads start with the second block: a small input needs none.
      if (filled == 1 && workers.empty()) {
        try {
          for (unsigned i = 0; i < threads; i++) workers.emplace_back(work);
        } catch (const std::system_error&) {
          // Fewer threads, or none but this one: see below.
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(filled);
      }
      toScan.notify_one();
      filled++;
      continue;
    }
    if (taken == filled) break;  // a read failed, and every block before it is taken
    // The next block in order, scanned here when no thread has taken it yet
    // (or none could be started).
    Block& next = blocks[taken % ring];
    {
      std::unique_lock<std::mutex> lock(mutex);
      auto queued = std::find(queue.begin(), queue.end(), taken);
      if (queued != queue.end()) {
        queue.erase(queued);
        lock.unlock();
        if (!next.tooLong) scanBlock(next, merge.value, merge.variables);
        lock.lock();
        scanned[taken % ring] = true;
      }
      wasScanned.wait(lock, [&] { return scanned[taken % ring]; });
      scanned[taken % ring] = false;
    }
    merge.take(next);
    taken++;
  }
  stopWorkers();
  if (!merge.done && !error.empty()) return error;
  return "";
}

}  // namespace

uint64_t largestVariable(const DimacsModel& model) {
  uint64_t top = model.value.size();
  while (top > 0 && model.value[top - 1] == 0) top--;
  top = top > 0 ? top - 1 : 0;
  for (const auto& entry : model.sparse) top = std::max<uint64_t>(top, entry.first);
  return top;
}

std::string clauseCounts(uint64_t clauses, uint64_t top, uint64_t announced, uint32_t variables) {
  std::string text = formatText("(%llu clauses, %llu variables", static_cast<unsigned long long>(clauses),
                                static_cast<unsigned long long>(top));
  if (top != variables && clauses != announced)
    text += formatText("; its problem line says %u variables, %llu clauses", variables,
                       static_cast<unsigned long long>(announced));
  else if (top != variables)
    text += formatText("; its problem line says %u variables", variables);
  else if (clauses != announced)
    text += formatText("; its problem line says %llu clauses", static_cast<unsigned long long>(announced));
  return text + ")";
}

Verdict checkDimacsClauses(Source& input, const DimacsModel& model, uint32_t variables, uint64_t announced,
                           uint64_t line, const ClauseReading& how) {
  PackedModel packed(model);
  Merge merge(packed, variables, input.path, line);
  unsigned threads = how.threads > 0 ? how.threads : threadsToUse();

  std::string error = readBlocks(input, merge, std::max<size_t>(1, std::min(how.blockSize, kWordLimit)), threads);
  if (!error.empty()) return {kError, error};
  if (merge.verdict.status != kHolds) return merge.verdict;
  if (merge.count != announced)
    printWarning(formatText("'%s' holds %llu clauses, its problem line says %llu", input.path.c_str(),
                            static_cast<unsigned long long>(merge.count), static_cast<unsigned long long>(announced)));
  return {kHolds, "the model satisfies every clause " + clauseCounts(merge.count, largestVariable(model), announced, variables)};
}
