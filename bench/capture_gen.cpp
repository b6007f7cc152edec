/*
 * Builds synthetic solver output in memory. makeCapture appends pieces to one string until it
 * reaches the wanted size, slips a record in ahead of a piece once the next mark is passed, then
 * cuts the excess. The helpers share one generator state by reference, so adding, dropping or
 * reordering a draw changes all the random text after it.
 */
#include "bench/capture_gen.h"

#include <cstdio>

const char* captureKindName(CaptureKind kind) {
  switch (kind) {
    case typicalOutput: return "typical";
    case oneLongLine: return "nowhitespace";
    case mostlyBlank: return "mostlyblank";
  }
  return "?";
}

// xorshift64: fast, and the same on every machine.
static uint64_t nextRandom(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Lines as SAT and SMT solvers print them: progress tables, statistics
// dumps, timings, a few long words.
static void appendSolverLine(std::string& out, uint64_t& rng) {
  char line[160];
  unsigned a = nextRandom(rng) % 100000, b = nextRandom(rng) % 1000000, c = nextRandom(rng) % 10000;
  double t = (nextRandom(rng) % 100000) / 1000.0;
  int n = 0;
  switch (nextRandom(rng) % 6) {
    case 0:
      n = snprintf(line, sizeof line, "c %8.2f %7u %9u %6u %4u%% restarts conflicts decisions\n", t, a, b, c, a % 100);
      break;
    case 1: n = snprintf(line, sizeof line, " :conflicts %u\n :decisions %u\n :propagations %u\n", a, b, a + b); break;
    case 2:
      n = snprintf(line, sizeof line, "[%.3f] learned clause lbd %u size %u glue %u\n", t, c % 30, c % 200, c % 7);
      break;
    case 3: n = snprintf(line, sizeof line, "(check-sat) ; elapsed %.3fs memory %u.%02u MB\n", t, c, a % 100); break;
    case 4:
      n = snprintf(line, sizeof line, "simplify: eliminated %u variables, %u clauses, subsumed %u\n", a, b, c);
      break;
    default: n = snprintf(line, sizeof line, "unknown_reason_incomplete_quantifier_instantiation_%u sat\n", c); break;
  }
  // snprintf returns the length the text needed, not what fitted, so every format must stay below
  // 160 bytes or this reads past the buffer.
  out.append(line, static_cast<size_t>(n));
}

static void appendBlankRun(std::string& out, uint64_t& rng) {
  static const char blanks[] = "   \t   \n     \r\n\t\t        \n\f\v   ";
  size_t length = 40 + nextRandom(rng) % 200;
  for (size_t i = 0; i < length; i++) out += blanks[nextRandom(rng) % (sizeof blanks - 1)];
}

static void appendRecord(std::string& out, CaptureKind kind, unsigned index) {
  char record[96];
  int n = kind == mostlyBlank
              ? snprintf(record, sizeof record, "VEMLOX_STAT\n\t  counter%u \n\n   %u  \t", index, index * 7)
              : snprintf(record, sizeof record, "VEMLOX_STAT counter%u %u\n", index, index * 7);
  out.append(record, static_cast<size_t>(n));
}

std::string makeCapture(CaptureKind kind, uint64_t bytes, unsigned records) {
  std::string out;
  out.reserve(bytes + 512);
  // Must not be zero: xorshift maps zero to zero and would never leave it.
  uint64_t rng = 0x9e3779b97f4a7c15ull;
  // Each turn adds one byte, from the 94 characters '!' to '~', so the size is exact without a
  // cut.
  if (kind == oneLongLine) {
    while (out.size() < bytes) out += static_cast<char>('!' + nextRandom(rng) % ('~' - '!' + 1));
    return out;
  }
  // Record i goes at the first line start past (i + 1) / (records + 1) of the
  // size, so none falls near the end, where the cut below could split it.
  unsigned placed = 0;
  while (out.size() < bytes) {
    // With 1000 bytes and 3 records the marks are 250, 500 and 750. A turn places at most one
    // record, so a very small capture can end with fewer.
    if (placed < records && out.size() >= bytes / (records + 1) * (placed + 1)) appendRecord(out, kind, placed++);
    if (kind == typicalOutput) {
      appendSolverLine(out, rng);
    } else {
      appendBlankRun(out, rng);
      out += std::to_string(nextRandom(rng) % 100000);
      // Either separator ends the number, so a marker appended next is a token of its own.
      out += nextRandom(rng) % 2 ? "\n" : " ";
    }
  }
  out.resize(bytes);
  return out;
}
