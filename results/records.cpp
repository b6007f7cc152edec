#include "results/records.h"


#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The scan is defined by what a loop of fscanf(f, "%200s", buf) reads, and it
// runs over every byte a tool prints, twice per run: it must keep up with the
// disk. So it looks for the marker's first byte with memchr (and, where that
// byte is frequent, for its first and last bytes a block at a time), compares
// the rest in place, and only where the whole marker stands works out whether
// a token starts there. Whole tokens are read byte by byte only for the
// marker, the name and the value of a record.

namespace {

constexpr size_t bufferSize = 256 * 1024;
constexpr size_t tokenMax = 200;
const char marker[] = "VEMLOX_STAT";
constexpr size_t markerLength = sizeof marker - 1;

// One buffer for the whole process keeps memory constant, however much a
// tool prints; the harness scans one file at a time.
char buffer[bufferSize];

inline bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The answer lines of an output, fed each block as it is read. An answer
// line ends in t, n, E or N before its trailing blanks, so only the lines
// that end so are looked at, in place. The line that a block cuts is kept
// for the block after it as far as an answer needs it: each run of blanks
// and tabs as one blank, which answerOfLine reads alike, so that however
// many blanks stand around or inside an answer, what is kept is short; a
// line that holds more than an answer line can is no answer.
struct AnswerLines {
  explicit AnswerLines(Answer* answer) : last(answer) {}
  Answer* last;
  char cut[24];           // the cut line, its blank runs as one blank each
  size_t cutLength = 0;
  bool cutTooLong = false;  // it holds more than any answer line

  static bool blank(char c) { return c == ' ' || c == '\t'; }

  // Whether the line that ends with `c` (its last byte) may be an answer.
  static bool mayAnswer(char c) { return c == 't' || c == 'n' || c == 'E' || c == 'N' || blank(c) || c == '\r'; }

  void feed(const char* data, size_t n) {
    const char* end = data + n;
    // The first line may have begun in the block before.
    const char* newline = static_cast<const char*>(memchr(data, '\n', n));
    if (!newline) {
      keepTail(data, end);
      return;
    }
    lineEnds(data, newline);
    const char* start = newline + 1;  // of the line now read
    const char* at = start;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    at = avx2 ? linesAvx2(at, end, start) : linesSse2(at, end, start);
#endif
    for (; at < end; at++) {
      if (*at != '\n') continue;
      if (at > start && mayAnswer(at[-1])) judge(start, static_cast<size_t>(at - start));
      start = at + 1;
    }
    keepTail(start, end);
  }

#if defined(__x86_64__)
  // The lines of [at, end) 64 bytes at a time, up to where fewer are left;
  // each returns where it stopped, `start` the beginning of the line there.
  // A line is looked at only where its last byte other than a blank, tab
  // or CR is one that an answer's word ends with (t n E N; T passes too:
  // the exact test decides): almost every 64 bytes of an output hold a line
  // feed, and few lines end so. Of the 64 bytes at `at`, `feeds` marks the
  // line feeds, `blanks` the blanks, tabs and CRs, `enders` those bytes.
  static bool blankOrReturn(char c) { return blank(c) || c == '\r'; }
  static bool ender(char c) { return (c | 0x20) == 't' || (c | 0x20) == 'n' || c == 'E'; }

  // `carry` tells, for the 64 bytes before `at` when `carryAt` is `at`,
  // whether they end in an ender and blanks.
  struct Carry {
    const char* at;
    bool ender = false;
  };

  __attribute__((always_inline)) void takeLines(const char* at, uint64_t feeds, uint64_t blanks, uint64_t enders,
                                                Carry& carry, const char*& start) {
    // Each ender's mark moved one on and carried through the blanks after
    // it lands on the next other byte: the line feeds it lands on end lines
    // that end in an ender. The bytes before `at` count only where nothing
    // but blanks stands before the first line feed: the carry of the 64
    // bytes before, where they were looked at, else a look back (the region
    // began after a line feed, so it stops there at the latest).
    uint64_t moved = enders << 1;
    uint64_t first = feeds & -feeds;
    if (carry.at == at) {
      moved |= static_cast<uint64_t>(carry.ender);
    } else if ((~blanks & (first - 1)) == 0) {
      const char* before = at;
      while (blankOrReturn(before[-1])) before--;
      moved |= static_cast<uint64_t>(ender(before[-1]));
    }
    uint64_t sum;
    bool over = __builtin_add_overflow(moved, blanks, &sum);
    uint64_t landed = sum & ~blanks;
    carry.at = at + 64;
    carry.ender = (enders >> 63) != 0 || over;
    for (uint64_t hits = feeds & landed; hits; hits &= hits - 1) {
      unsigned k = static_cast<unsigned>(__builtin_ctzll(hits));
      uint64_t earlier = feeds & ((uint64_t(1) << k) - 1);
      const char* begin = earlier ? at + (63 - __builtin_clzll(earlier)) + 1 : start;
      judge(begin, static_cast<size_t>(at + k - begin));
    }
    start = at + (63 - __builtin_clzll(feeds)) + 1;
  }

  const char* linesSse2(const char* at, const char* end, const char*& start) {
    Carry carry{at};  // after a line feed
    for (; at + 64 <= end; at += 64) {
      uint64_t feeds = 0, blanks = 0, enders = 0;
      for (int i = 0; i < 4; i++) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        feeds |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n')))))
                 << (16 * i);
      }
      if (!feeds) continue;
      for (int i = 0; i < 4; i++) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        __m128i lower = _mm_or_si128(b, _mm_set1_epi8(0x20));
        __m128i e = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(lower, _mm_set1_epi8('t')), _mm_cmpeq_epi8(lower, _mm_set1_epi8('n'))),
                                 _mm_cmpeq_epi8(b, _mm_set1_epi8('E')));
        __m128i w = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\t'))),
                                 _mm_cmpeq_epi8(b, _mm_set1_epi8('\r')));
        enders |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e))) << (16 * i);
        blanks |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(w))) << (16 * i);
      }
      takeLines(at, feeds, blanks, enders, carry, start);
    }
    return at;
  }

  __attribute__((target("avx2"))) const char* linesAvx2(const char* at, const char* end, const char*& start) {
    Carry carry{at};  // after a line feed
    for (; at + 64 <= end; at += 64) {
      __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
      __m256i feed = _mm256_set1_epi8('\n');
      uint64_t feeds = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b0, feed))) |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b1, feed))))
                           << 32;
      if (!feeds) continue;
      uint64_t blanks = 0, enders = 0;
      for (int i = 0; i < 2; i++) {
        __m256i b = i == 0 ? b0 : b1;
        __m256i lower = _mm256_or_si256(b, _mm256_set1_epi8(0x20));
        __m256i e = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(lower, _mm256_set1_epi8('t')),
                                                    _mm256_cmpeq_epi8(lower, _mm256_set1_epi8('n'))),
                                    _mm256_cmpeq_epi8(b, _mm256_set1_epi8('E')));
        __m256i w = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(' ')),
                                                    _mm256_cmpeq_epi8(b, _mm256_set1_epi8('\t'))),
                                    _mm256_cmpeq_epi8(b, _mm256_set1_epi8('\r')));
        enders |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(e))) << (32 * i);
        blanks |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(w))) << (32 * i);
      }
      takeLines(at, feeds, blanks, enders, carry, start);
    }
    return at;
  }
#endif

  // The first line of a block, which may have begun in the blocks before.
  void lineEnds(const char* begin, const char* end) {
    if (cutLength == 0 && !cutTooLong) {
      if (end > begin && mayAnswer(end[-1])) judge(begin, static_cast<size_t>(end - begin));
      return;
    }
    keepTail(begin, end);
    if (!cutTooLong) judge(cut, cutLength);
    cutLength = 0;
    cutTooLong = false;
  }

  void judge(const char* line, size_t length) {
    if (!mayBeAnswer(line, length)) return;
    Answer answer = answerOfLine(line, length);
    if (answer != Answer::None) *last = answer;
  }

  // A quick look from the line's end, which most lines that end in an
  // ender (a solver's "... sat" at the end of a longer line) fail at once:
  // whether the line is, but for blanks, one word of at most 13 bytes,
  // perhaps after "s" (what answerOfLine may take; it decides).
  static bool mayBeAnswer(const char* line, size_t length) {
    size_t end = length;
    if (end > 0 && line[end - 1] == '\r') end--;
    while (end > 0 && blank(line[end - 1])) end--;
    size_t word = end;
    while (word > 0 && !blank(line[word - 1])) word--;
    if (end == word || end - word > 13) return false;
    while (word > 0 && blank(line[word - 1])) word--;
    if (word == 0) return true;
    if (line[word - 1] != 's' || (word > 1 && !blank(line[word - 2]))) return false;
    word--;
    while (word > 0 && blank(line[word - 1])) word--;
    return word == 0;
  }

  // Adds the bytes of a line that goes on in the next block to `cut`.
  void keepTail(const char* begin, const char* end) {
    for (const char* at = begin; at < end && !cutTooLong; at++) {
      char c = *at;
      if (blank(c)) {
        if (cutLength > 0 && cut[cutLength - 1] == ' ') continue;
        c = ' ';
      }
      if (cutLength == sizeof cut)
        cutTooLong = true;
      else
        cut[cutLength++] = c;
    }
  }

  // The last line, which no '\n' ended.
  void finish() {
    if (cutLength > 0 && !cutTooLong) judge(cut, cutLength);
  }
};

struct Input {
  int fd;
  AnswerLines* answers = nullptr;
  size_t pos = 0;
  size_t len = 0;
  bool eof = false;

  // Replaces the buffer's content with the next block, after the last
  // `keep` bytes of the current one, moved to the front; false at the end.
  bool fill(size_t keep = 0) {
    memmove(buffer, buffer + len - keep, keep);
    while (!eof) {
      ssize_t n = read(fd, buffer + keep, bufferSize - keep);
      if (n > 0) {
        pos = 0;
        len = keep + static_cast<size_t>(n);
        if (answers) answers->feed(buffer + keep, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      eof = true;  // a read error ends the scan like the end of the file
    }
    return false;
  }
};

// Reads one token as "%200s" does: skips white space, then takes at most 200
// bytes up to the next white space, which stays unread. `out` receives the
// bytes and a terminating NUL; returns false when the input ends before a
// token starts.
bool readToken(Input& in, char* out) {
  for (;;) {
    if (in.pos == in.len && !in.fill()) return false;
    if (!isSpace(static_cast<unsigned char>(buffer[in.pos]))) break;
    in.pos++;
  }
  size_t n = 0;
  while (n < tokenMax) {
    if (in.pos == in.len && !in.fill()) break;
    char c = buffer[in.pos];
    if (isSpace(static_cast<unsigned char>(c))) break;
    out[n++] = c;
    in.pos++;
  }
  out[n] = '\0';
  return true;
}

// Sixteen bytes at a time, in the vector registers of whatever machine the
// compiler targets: which of them are white space, as two 64-bit masks with
// 0xff in the bytes that are.
typedef unsigned char Block __attribute__((vector_size(16)));

inline void spaceMasks(const char* at, uint64_t masks[2]) {
  Block b;
  memcpy(&b, at, sizeof b);
  Block space = (b == ' ') | ((b - '\t') < 5);  // blank, or \t \n \v \f \r
  memcpy(masks, &space, sizeof space);
}

// The index of the last marked byte in a nonzero 8-byte mask.
inline unsigned lastMarked(uint64_t mask) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return (63 - __builtin_clzll(mask)) / 8;
#else
  return 7 - __builtin_ctzll(mask) / 8;
#endif
}

// The position of the last white space in the 16 bytes at `from`, or -1.
inline long lastSpace(size_t from) {
  uint64_t masks[2];
  spaceMasks(buffer + from, masks);
  if (masks[1]) return static_cast<long>(from + 8 + lastMarked(masks[1]));
  if (masks[0]) return static_cast<long>(from + lastMarked(masks[0]));
  return -1;
}

// Whether any of the 64 bytes at `from` is a control byte or a blank, as
// every white-space byte is: a quicker test than the exact one, to pass
// over long runs.
inline bool anyControlOrBlank(size_t from) {
  Block low = {};
  for (size_t k = 0; k < 4 * sizeof(Block); k += sizeof(Block)) {
    Block b;
    memcpy(&b, buffer + from + k, sizeof b);
    low |= b <= ' ';
  }
  uint64_t halves[2];
  memcpy(halves, &low, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The length, modulo 200, of the run of non-space bytes that ends just
// before `end`, given that `runMod` held it for `start`. Long runs without
// white space (a proof trace, a long model value) are skipped a block at a
// time.
size_t runModAt(size_t start, size_t end, size_t runMod) {
  constexpr size_t block = sizeof(Block);
  long space = -1;
  if (end - start >= block) {
    size_t i = end;
    while (i - start >= 4 * block && !anyControlOrBlank(i - 4 * block)) i -= 4 * block;
    while (space < 0 && i - start >= block) space = lastSpace(i -= block);
    // The first bytes, in a block that overlaps bytes known to be no space.
    if (space < 0 && i > start) space = lastSpace(start);
  } else {
    for (size_t i = end; i > start && space < 0; i--) {
      if (isSpace(static_cast<unsigned char>(buffer[i - 1]))) space = static_cast<long>(i - 1);
    }
  }
  if (space >= 0) return (end - static_cast<size_t>(space) - 1) % tokenMax;
  return (runMod + (end - start)) % tokenMax;
}

// Whether a 'V' at one of the sixteen positions from `at` has the marker's
// last byte ten bytes on.
inline Block candidates(size_t at) {
  constexpr size_t last = markerLength - 1;
  Block first, end;
  memcpy(&first, buffer + at, sizeof(Block));
  memcpy(&end, buffer + at + last, sizeof(Block));
  return (first == marker[0]) & (end == marker[last]);
}

// From `i` on, 64 positions at a time, the first such candidate; stops, with
// `i` where it stopped, at `stop` or where the next test would read past
// `len`, and then returns `len`.
size_t filterCandidates(size_t& i, size_t stop, size_t len) {
  constexpr size_t step = 4 * sizeof(Block), last = markerLength - 1;
  for (; i < stop && i + step + last <= len; i += step) {
    Block hit = (candidates(i) | candidates(i + 16)) | (candidates(i + 32) | candidates(i + 48));
    uint64_t halves[2];
    memcpy(halves, &hit, sizeof halves);
    if (halves[0] | halves[1]) {
      for (size_t j = i;; j++) {
        if (buffer[j] == marker[0] && buffer[j + last] == marker[last]) return j;
      }
    }
  }
  return len;
}

// The first position at or after `i` where the marker may stand: a 'V' with
// the marker's last byte ten bytes on, or any 'V' too near the end of the
// block to tell; `len` when there is none.
size_t findCandidate(size_t i, size_t len) {
  constexpr size_t last = markerLength - 1, stretch = 4096;
  for (;;) {
    const void* hit = memchr(buffer + i, marker[0], len - i);
    if (!hit) return len;
    size_t at = static_cast<const char*>(hit) - buffer;
    if (at + last >= len || buffer[at + last] == marker[last]) return at;
    // memchr stops at every 'V', and where they are many (base64, random
    // text) that costs more than testing the bytes that follow in blocks.
    i = at + 1;
    size_t found = filterCandidates(i, std::min(len, i + stretch), len);
    if (found < len) return found;
  }
}

// The scan of a whole output; it returns at the output's end.
void scanAll(Input& in, RecordSink sink, void* context) {
  char name[tokenMax + 1], value[tokenMax + 1];
  // A token starts at a non-space byte whose run so far is a multiple of
  // 200 bytes long: after white space, or where a long run is cut. `runMod`
  // is that length, modulo 200, at `known`; it is brought forward only to
  // where the marker's bytes stand and to the end of each block.
  size_t scan = 0, known = 0, runMod = 0;
  if (!in.fill()) return;
  for (;;) {
    size_t at = findCandidate(scan, in.len);
    if (at + markerLength >= in.len) {
      // Too near the end to tell: the last bytes go on to the next block.
      size_t keep = in.len - at;
      runMod = runModAt(known, at, runMod);
      if (!in.fill(keep)) return;  // a marker at the very end has no record
      scan = known = 0;
      continue;
    }
    if (memcmp(buffer + at, marker, markerLength) != 0) {
      scan = at + 1;
      continue;
    }
    unsigned char next = static_cast<unsigned char>(buffer[at + markerLength]);
    runMod = runModAt(known, at, runMod);
    known = at;
    // The token here is the marker when one starts here and ends, or counts
    // no further, right after the marker's bytes.
    if (runMod != 0 || !(isSpace(next) || next == '\0')) {
      scan = at + 1;
      continue;
    }
    in.pos = at;
    readToken(in, name);  // the marker itself, up to 200 bytes
    if (!readToken(in, name) || !readToken(in, value)) return;
    sink(name, value, context);
    // The value ended at white space, at the end, or where a long run is
    // cut: in each case a new token may start at the next non-space.
    scan = known = in.pos;
    runMod = 0;
    if (scan == in.len) {
      if (!in.fill()) return;
      scan = known = 0;
    }
  }
}

}  // namespace

void scanRecords(int fd, RecordSink sink, void* context, Answer* answer) {
  AnswerLines lines(answer);
  Input in{fd, answer ? &lines : nullptr};
  if (answer) *answer = Answer::None;
  scanAll(in, sink, context);
  if (answer) lines.finish();
}

namespace {

struct Merge {
  const StatNames& wanted;
  StatMap& stats;
  bool verbose;
};

void setStat(const char* name, const char* value, void* context) {
  Merge* merge = static_cast<Merge*>(context);
  if (merge->verbose) printf("setting stat[%s] = %s\n", name, value);
  if (merge->wanted.count(std::string_view(name)) != 0) merge->stats[name] = value;
}

}  // namespace

void mergeStatRecords(int fd, const StatNames& wanted, StatMap& stats, bool verbose, Answer* answer) {
  Merge merge = {wanted, stats, verbose};
  if (answer) *answer = Answer::None;
  if (fd >= 0) scanRecords(fd, setStat, &merge, answer);
}
