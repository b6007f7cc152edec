/*
 * Checks refutations in two independent ways that share a map of assigned literals and a
 * conversion to signed literals. The first replays an LRAT certificate line by line: it stores
 * clauses by id, assumes each lemma false, and lets only the clauses named as hints propagate,
 * until an empty clause is accepted. The second rebuilds the clauses active before one DRAT step
 * and propagates over all of them. In both, the assignment must be undone between attempts, since
 * values left from one would count as derived in the next.
 */
#include "check/lrat.h"

#include "resultdir/message.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

// Literals as signed numbers here; the assignment is a map of them.
struct Assignment {
  // 1 is true, -1 false, 0 open. Variable 3 has index 6 for 3 and 7 for -3, so i ^ 1 is always the
  // negation. It grows on demand, and an index past its end reads as open.
  std::vector<int8_t> value;  // index 2 * variable + (negative ? 1 : 0)
  std::vector<uint32_t> set;  // what was set, to undo it
  static uint32_t index(int64_t lit) { return static_cast<uint32_t>(lit < 0 ? -lit * 2 + 1 : lit * 2); }
  int8_t of(int64_t lit) {
    uint32_t i = index(lit);
    return i < value.size() ? value[i] : 0;
  }
  // The literal must be open: one recorded twice would be cleared by an undoTo that was meant to
  // keep its earlier entry. The callers test for that first.
  void makeFalse(int64_t lit) {
    uint32_t i = index(lit);
    // i | 1 is the odd index of the pair, so both the literal and its negation get room.
    if (value.size() <= (i | 1)) value.resize((i | 1) + 1, 0);
    value[i] = -1;
    value[i ^ 1] = 1;
    set.push_back(i);
  }
  // n is a size that set had earlier, which makes nested assumptions possible: 0 drops everything,
  // a saved size only what came later.
  void undoTo(size_t n) {
    while (set.size() > n) {
      uint32_t i = set.back();
      set.pop_back();
      value[i] = value[i ^ 1] = 0;
    }
  }
};

// A whole number in decimal as strtoll reads one (blanks before it, a
// sign, the digits; beyond the range, the range's end), without the
// locale: *end is p when there is none.
int64_t wholeNumber(char* p, char** end) {
  char* q = p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) q++;
  bool negative = *q == '-';
  if (*q == '-' || *q == '+') q++;
  if (*q < '0' || *q > '9') {
    *end = p;
    return 0;
  }
  // The largest magnitude allowed: a negative number may reach 2^63, one more than a positive one.
  uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  uint64_t v = 0;
  bool over = false;
  for (; *q >= '0' && *q <= '9'; q++) {
    uint64_t d = static_cast<uint64_t>(*q - '0');
    // Tested before multiplying, so that v never wraps. With the positive limit
    // 9223372036854775807 and v = 922337203685477580, the digit 7 still fits, as (limit - 7) / 10
    // equals v, while 8 gives one less and is over.
    if (v > (limit - d) / 10) over = true;
    // After an overflow the loop still consumes digits, so that *end lands behind the whole number
    // and not inside it.
    if (!over) v = v * 10 + d;
  }
  *end = q;
  if (over) return negative ? INT64_MIN : INT64_MAX;
  // Negated while unsigned, because 2^63 has no positive signed counterpart.
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// The low bit is the sign and the rest the variable: 6 becomes 3, 7 becomes -3.
int64_t signedLit(uint32_t lit) { return lit & 1 ? -static_cast<int64_t>(lit >> 1) : static_cast<int64_t>(lit >> 1); }

}  // namespace

// The returned string reports only failures to read. A certificate that is wrong sets `fault`,
// which leaves the loop and ends up in the verdict with its line number.
std::string checkLrat(const Formula& formula, int fd, LratVerdict& verdict) {
  if (lseek(fd, 0, SEEK_SET) != 0) return formatText("cannot read the certificate again: %s", strerror(errno));
  // The stream gets its own descriptor, so fclose leaves the caller's fd open; the file offset is
  // shared by both.
  int copy = dup(fd);
  FILE* in = copy < 0 ? nullptr : fdopen(copy, "r");
  if (!in) return formatText("cannot read the certificate: %s", strerror(errno));
  // The clauses by id: the formula's are 1 to n.
  std::vector<int32_t> arena;  // literals fit: variables stop at 2^28
  // Clause id holds the literals arena[from[id]] up to but not including arena[to[id]]. A deletion
  // only clears alive[id]; the literals stay in the arena.
  std::vector<uint64_t> from, to;
  std::vector<uint8_t> alive;
  auto store = [&](uint64_t id, const std::vector<int64_t>& clause) {
    // Ids may skip numbers; the slots in between are filled with alive = 0 and so count as no
    // active clause.
    if (from.size() <= id) {
      from.resize(id + 1, 0);
      to.resize(id + 1, 0);
      alive.resize(id + 1, 0);
    }
    from[id] = arena.size();
    arena.insert(arena.end(), clause.begin(), clause.end());
    to[id] = arena.size();
    alive[id] = 1;
  };
  bool refuted = false;
  std::vector<int64_t> clause;
  for (size_t c = 0; c < formula.clauses.size(); c++) {
    clause.clear();
    for (uint32_t k = 0; k < formula.clauses.length(c); k++) clause.push_back(signedLit(formula.clauses.begin(c)[k]));
    if (clause.empty()) refuted = true;
    store(c + 1, clause);
  }
  uint64_t lastId = formula.clauses.size();
  Assignment a;
  char* line = nullptr;
  size_t room = 0;
  uint64_t number = 0;
  std::string fault;
  std::vector<int64_t> hints;
  auto isAlive = [&](int64_t id) { return id > 0 && static_cast<uint64_t>(id) < alive.size() && alive[id]; };
  // Runs the hints [i, end) that are positive: each unit, then assigned,
  // until one is false. Returns 1 on a false clause, 0 at the end of the
  // run without one, -1 on a fault.
  auto unitRun = [&](size_t& i) {
    // i belongs to the caller: it is left at the first negative hint or the end, or just past the
    // hint that was false.
    for (; i < hints.size() && hints[i] > 0; i++) {
      int64_t h = hints[i];
      if (!isAlive(h)) {
        fault = formatText("hint %lld is no active clause", static_cast<long long>(h));
        return -1;
      }
      int64_t open = 0;
      int count = 0;
      for (uint64_t k = from[h]; k < to[h]; k++) {
        int8_t v = a.of(arena[k]);
        if (v == 1) {
          fault = formatText("hint %lld is true, not unit", static_cast<long long>(h));
          return -1;
        }
        // A literal repeated in a row counts once, so (5 5) is unit. In (5 6 5) the second 5 is
        // counted again, but the clause has more than one open literal anyway.
        if (v == 0 && arena[k] != open) {
          open = arena[k];
          count++;
        }
      }
      if (count == 0) {
        i++;
        return 1;
      }
      if (count > 1) {
        fault = formatText("hint %lld is not unit", static_cast<long long>(h));
        return -1;
      }
      // Making the negation false makes the unit literal true for the hints that follow.
      a.makeFalse(-open);
    }
    return 0;
  };
  // Reading stops once the empty clause is there; lines after it are not looked at.
  while (!refuted && getline(&line, &room, in) >= 0) {
    number++;
    char* p = line;
    char* end;
    int64_t id = wholeNumber(p, &end);
    if (end == p) continue;  // a blank line
    p = end;
    while (*p == ' ') p++;
    // The id in front of a deletion is not compared with lastId and does not advance it.
    if (*p == 'd') {
      p++;
      for (;;) {
        int64_t d = wholeNumber(p, &end);
        if (end == p) {
          fault = "a deletion without its 0";
          break;
        }
        p = end;
        if (d == 0) break;
        if (!isAlive(d)) {
          fault = formatText("deletes %lld, which is no active clause", static_cast<long long>(d));
          break;
        }
        alive[d] = 0;
      }
      if (!fault.empty()) break;
      continue;
    }
    // Ids must rise strictly, starting above the formula's, so a lemma can never overwrite a
    // clause stored before it.
    if (id <= 0 || static_cast<uint64_t>(id) <= lastId) {
      fault = formatText("lemma %lld does not come after %llu", static_cast<long long>(id),
                         static_cast<unsigned long long>(lastId));
      break;
    }
    lastId = static_cast<uint64_t>(id);
    clause.clear();
    hints.clear();
    bool inHints = false, closed = false;
    // The first 0 switches from literals to hints, the second closes the step: "8 1 -2 0 3 5 0" is
    // lemma 8, the clause (1 -2), with hints 3 and 5.
    for (;;) {
      int64_t v = wholeNumber(p, &end);
      if (end == p) break;
      p = end;
      if (v == 0) {
        if (inHints) {
          closed = true;
          break;
        }
        inHints = true;
        continue;
      }
      (inHints ? hints : clause).push_back(v);
    }
    if (!closed) {
      fault = "a step without its two 0s";
      break;
    }
    // The lemma false, then its hints.
    a.undoTo(0);
    // With x and -x in the lemma, making the first false makes the second true. Such a lemma holds
    // without its hints being run.
    bool tautology = false;
    for (int64_t lit : clause) {
      if (a.of(lit) == 1) tautology = true;
      if (a.of(lit) == 0) a.makeFalse(lit);
    }
    size_t i = 0;
    int run = tautology ? 1 : unitRun(i);
    if (run < 0) break;
    if (run == 0) {
      // With no RAT hints, a lemma whose first literal's negation is in
      // no active clause holds: no clause to resolve with.
      bool candidates = clause.empty();
      // This scan over the clauses runs only when the hints are used up; otherwise the groups
      // below decide.
      for (uint64_t d = 1; d < alive.size() && !candidates && i == hints.size(); d++)
        candidates = alive[d] && std::find(arena.begin() + static_cast<long>(from[d]),
                                           arena.begin() + static_cast<long>(to[d]),
                                           -clause[0]) != arena.begin() + static_cast<long>(to[d]);
      if (i == hints.size() && candidates) {
        fault = "the hints end without a false clause";
        break;
      }
      // A RAT step on the first literal: a group for each active clause
      // with its negation, and for no other.
      int64_t pivot = clause[0];
      std::vector<uint8_t> done(alive.size(), 0);
      // What is set so far, the negated lemma and the units of the leading hints, is common to all
      // groups; each group is undone back to here.
      size_t base = a.set.size();
      while (i < hints.size() && fault.empty()) {
        // A negative hint -d opens the group of clause d, and the positive hints behind it belong
        // to that group.
        int64_t d = -hints[i++];
        if (!isAlive(d) || done[d] || std::find(arena.begin() + static_cast<long>(from[d]),
                                                  arena.begin() + static_cast<long>(to[d]), -pivot) ==
                                            arena.begin() + static_cast<long>(to[d])) {
          fault = formatText("RAT hint -%lld names no active clause with %lld, or one twice", static_cast<long long>(d),
                             static_cast<long long>(-pivot));
          break;
        }
        done[d] = 1;
        bool satisfied = false;
        // Assumes false the rest of the clause, which with the negated lemma negates the
        // resolvent. If a literal is already true, the group needs no propagation and its hints
        // are skipped.
        for (uint64_t k = from[d]; k < to[d]; k++) {
          if (arena[k] == -pivot) continue;
          if (a.of(arena[k]) == 1) satisfied = true;
          if (a.of(arena[k]) == 0) a.makeFalse(arena[k]);
        }
        int got = satisfied ? 1 : unitRun(i);
        if (got < 0) break;
        if (got == 0) {
          fault = formatText("the hints for clause %lld end without a false clause", static_cast<long long>(d));
          break;
        }
        while (i < hints.size() && hints[i] > 0) i++;  // after the false clause
        a.undoTo(base);
      }
      if (!fault.empty()) break;
      // The groups prove the lemma only if none is left out, so each active clause with the
      // pivot's negation must have been ticked off.
      for (uint64_t d = 1; d < alive.size() && fault.empty(); d++)
        if (alive[d] && !done[d] && std::find(arena.begin() + static_cast<long>(from[d]),
                                              arena.begin() + static_cast<long>(to[d]),
                                              -pivot) != arena.begin() + static_cast<long>(to[d]))
          fault = formatText("clause %llu holds %lld and has no RAT hints", static_cast<unsigned long long>(d),
                             static_cast<long long>(-pivot));
      if (!fault.empty()) break;
    }
    a.undoTo(0);
    // Stored only after its check, so a lemma cannot serve as its own hint.
    store(static_cast<uint64_t>(id), clause);
    if (clause.empty()) refuted = true;
  }
  // getline returns -1 at the end and on an error alike; the stream has to be asked before it is
  // closed.
  bool readError = ferror(in);
  free(line);
  fclose(in);
  if (readError) return "cannot read the certificate";
  if (!fault.empty())
    verdict.fault = formatText("certificate line %llu: %s", static_cast<unsigned long long>(number), fault.c_str());
  else if (!refuted)
    verdict.fault = "the certificate ends without the empty clause";
  verdict.ok = verdict.fault.empty();
  return "";
}

// ------------------------------------------------- the forward check ---

namespace {

using Clause = std::vector<int64_t>;

// Unit propagation over every clause until nothing changes: whether some
// clause becomes false.
bool refutes(const std::vector<Clause>& clauses, Assignment& a) {
  // Each further round needs a newly assigned variable, so the loop ends. The assignments stay in
  // `a` for the caller to undo.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Clause& c : clauses) {
      int open = 0;
      int64_t last = 0;
      bool satisfied = false;
      for (int64_t lit : c) {
        int8_t v = a.of(lit);
        if (v == 1) satisfied = true;
        if (v == 0 && lit != last) {
          open++;
          last = lit;
        }
      }
      if (satisfied) continue;
      // An empty clause also gets here with nothing open, and refutes at once.
      if (open == 0) return true;
      if (open == 1) {
        a.makeFalse(-last);
        changed = true;
      }
    }
  }
  return false;
}

// Assigns every literal of `c` false but `except`; false when one is true
// already (the clause with them is a tautology).
bool falsify(const Clause& c, int64_t except, Assignment& a) {
  // Passing 0 as `except` spares no literal. On a false return, the literals before the true one
  // remain assigned.
  for (int64_t lit : c) {
    if (lit == except) continue;
    if (a.of(lit) == 1) return false;
    if (a.of(lit) == 0) a.makeFalse(lit);
  }
  return true;
}

Clause asClause(const ClauseList& list, size_t i) {
  Clause c;
  for (uint32_t k = 0; k < list.length(i); k++) c.push_back(signedLit(list.begin(i)[k]));
  return c;
}

}  // namespace

// Replays the proof up to `step` into a plain list of clauses, then tries propagation on the
// negated lemma, and last each resolvent on its first literal.
bool lemmaFollows(const Formula& formula, const Proof& proof, const std::vector<uint8_t>& ignored, size_t step) {
  std::vector<Clause> active;
  for (size_t c = 0; c < formula.clauses.size(); c++) active.push_back(asClause(formula.clauses, c));
  std::vector<uint32_t> literals;
  for (size_t s = 0; s < step; s++) {
    bool any = proof.literals(s, formula, literals);
    if (!any) continue;  // a deletion of no clause put in before it
    Clause c;
    for (uint32_t lit : literals) c.push_back(signedLit(lit));
    if (!proof.deletion[s]) {
      active.push_back(c);
      continue;
    }
    if (s < ignored.size() && ignored[s]) continue;
    // Sorting both sides compares the literals regardless of their order in the clause.
    std::sort(c.begin(), c.end());
    // Searches from the newest and removes a single copy, so a clause added twice stays active
    // after one deletion.
    for (size_t k = active.size(); k-- > 0;) {
      Clause d = active[k];
      std::sort(d.begin(), d.end());
      if (d == c) {
        active.erase(active.begin() + static_cast<long>(k));
        break;
      }
    }
  }
  // Left unsorted, because lemma[0] is the pivot.
  Clause lemma = asClause(proof.clauses, step);
  Assignment a;
  if (!falsify(lemma, 0, a) || refutes(active, a)) return true;
  // The empty clause has no literal to resolve on, so propagation alone decides it.
  if (lemma.empty()) return false;
  int64_t pivot = lemma[0];
  for (const Clause& d : active) {
    if (std::find(d.begin(), d.end(), -pivot) == d.end()) continue;
    a.undoTo(0);
    // For the lemma (1 2) and d = (-1 3), this sets 1, 2 and 3 false. If d brings a literal that
    // is already true, the resolvent is a tautology and needs no check.
    if (!falsify(lemma, 0, a) || !falsify(d, -pivot, a)) continue;
    if (!refutes(active, a)) return false;
  }
  // Also reached when no active clause holds the pivot's negation: there is then nothing to
  // resolve with.
  return true;
}
