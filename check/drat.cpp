#include "check/drat.h"

#include "check/lrat.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static int unnamedFile(std::string& error);

namespace {

constexpr uint32_t kNone = 0xffffffffu;
// In a clause's size word: the clause is in the core.
constexpr uint32_t kCore = 0x80000000u;

// A watch: the clause by the place of its header (a ref) and a literal of
// it that, true, leaves the clause alone.
struct ClauseWatch {
  uint32_t ref;
  uint32_t blocker;
};

// The checker's state: every clause (the formula's, then one per step),
// each with its header in its list's arena: its number, its size (and
// whether it is in the core), then its literals, the first two the watched
// ones. A ref below formulaWords is a place in the formula's arena, else in
// the proof's; a watch names the clause by its ref, so that propagation
// reads one place for a clause. Then the assignment and its trail.
class Checker {
 public:
  // The clauses' literals are reordered in place; restorePivots puts each
  // clause's first literal back in front.
  Checker(Formula& formula, Proof& proof);
  void restorePivots();
  std::string run(int lratFd, DratResult& result);

 private:
  size_t formulaSize;
  Proof& proof;
  // The formula's clauses, then the proof's steps, in their own lists.
  size_t clauses;
  uint32_t* formulaLits;
  uint32_t* proofLits;
  uint64_t formulaWords;
  const uint32_t* formulaStart;
  const uint32_t* proofStart;
  std::vector<uint32_t> pivot;       // per clause: its first literal as written
  std::vector<uint8_t> active;
  std::vector<int8_t> value;         // per literal: 1 true, -1 false, 0 none
  std::vector<uint32_t> reason;      // per variable
  std::vector<uint8_t> seen;         // per variable, for the analysis
  // Per variable: one whose literal the check makes false, as the
  // certificate's checker does: its reason is no hint.
  std::vector<uint8_t> assumed;
  std::vector<uint32_t> trail;
  size_t headCore = 0, headAll = 0;
  std::vector<std::vector<ClauseWatch>> coreWatches, otherWatches;  // per literal
  std::vector<uint32_t> units;       // active clauses of one literal
  uint32_t conflict = kNone;         // a clause false at the top level

  uint32_t* header(uint32_t ref) { return ref < formulaWords ? formulaLits + ref : proofLits + (ref - formulaWords); }
  uint32_t refOf(uint32_t c) const {
    return static_cast<uint32_t>(c < formulaSize ? formulaStart[c] : formulaWords + proofStart[c - formulaSize]);
  }
  uint32_t* at(uint32_t c) { return header(refOf(c)) + ClauseList::kHeader; }
  uint32_t size(uint32_t c) { return header(refOf(c))[1] & ~kCore; }
  bool isCore(uint32_t c) { return header(refOf(c))[1] & kCore; }

  void assign(uint32_t lit, uint32_t why) {
    value[lit] = 1;
    value[lit ^ 1] = -1;
    reason[lit >> 1] = why;
    trail.push_back(lit);
  }
  std::vector<uint32_t> assumedList;
  void clearAssumed() {
    for (uint32_t v : assumedList) assumed[v] = 0;
    assumedList.clear();
  }
  void unassignTo(size_t length) {
    while (trail.size() > length) {
      uint32_t lit = trail.back();
      trail.pop_back();
      value[lit] = value[lit ^ 1] = 0;
      reason[lit >> 1] = kNone;
    }
    headCore = std::min(headCore, length);
    headAll = std::min(headAll, length);
  }
  bool isReason(uint32_t c) {
    uint32_t n = size(c);
    if (n == 0) return false;
    uint32_t* l = at(c);
    if (value[l[0]] == 1 && reason[l[0] >> 1] == c) return true;
    return n > 1 && value[l[1]] == 1 && reason[l[1] >> 1] == c;
  }
  std::vector<ClauseWatch>& watchesOf(uint32_t c, uint32_t lit) {
    return isCore(c) ? coreWatches[lit] : otherWatches[lit];
  }
  static void drop(std::vector<ClauseWatch>& list, uint32_t ref) {
    for (size_t i = 0; i < list.size(); i++)
      if (list[i].ref == ref) {
        list[i] = list.back();
        list.pop_back();
        return;
      }
  }
  void attach(uint32_t c);
  void markCore(uint32_t c);
  void reset();
  uint32_t propagate();
  uint32_t propagateList(std::vector<ClauseWatch>& list, uint32_t falseLit, bool coreList);
  void analyze(uint32_t confl, std::vector<int32_t>& hints);
  bool checkLemma(uint32_t c, std::vector<int32_t>& hints);
  bool assumeFalse(uint32_t lit, uint32_t& confl);
};

Checker::Checker(Formula& formula, Proof& p) : formulaSize(formula.clauses.size()), proof(p) {
  ClauseList& f = formula.clauses;
  ClauseList& q = proof.clauses;
  formulaLits = f.literals.data();
  proofLits = q.literals.data();
  formulaWords = f.literals.size();
  formulaStart = f.start.data();
  proofStart = q.start.data();
  clauses = f.size() + q.size();
  pivot.resize(clauses);
  for (size_t i = 0; i < clauses; i++) {
    uint32_t c = static_cast<uint32_t>(i);
    // A deletion's header is the proof's (where its literals are).
    if (c >= formulaSize && proof.deletion[c - formulaSize]) continue;
    uint32_t* h = header(refOf(c));
    h[0] = c;
    h[1] = c < formulaSize ? f.length(c) : q.length(c - formulaSize);
    pivot[c] = h[1] ? h[ClauseList::kHeader] : 0;
  }
  active.assign(clauses, 0);
  uint32_t variables = std::max(formula.variables, proof.variables) + 1;
  value.assign(2 * static_cast<size_t>(variables), 0);
  reason.assign(variables, kNone);
  seen.assign(variables, 0);
  assumed.assign(variables, 0);
  coreWatches.resize(2 * static_cast<size_t>(variables));
  otherWatches.resize(2 * static_cast<size_t>(variables));
}

// Makes c active: watches its first two literals, moving two that are not
// false there if it has them; a clause unit or false under the assignment
// assigns or conflicts (propagate then follows from the trail's heads).
void Checker::attach(uint32_t c) {
  active[c] = 1;
  uint32_t n = size(c);
  uint32_t* l = at(c);
  if (n == 0) {
    if (conflict == kNone) conflict = c;
    return;
  }
  if (n == 1) {
    units.push_back(c);
    if (value[l[0]] == -1) {
      if (conflict == kNone) conflict = c;
    } else if (value[l[0]] == 0) {
      assign(l[0], c);
    }
    return;
  }
  for (int w = 0; w < 2; w++)
    for (uint32_t k = static_cast<uint32_t>(w); k < n; k++)
      if (value[l[k]] != -1) {
        std::swap(l[w], l[k]);
        break;
      }
  uint32_t ref = refOf(c);
  watchesOf(c, l[0]).push_back({ref, l[1]});
  watchesOf(c, l[1]).push_back({ref, l[0]});
  if (value[l[0]] == -1) {
    if (conflict == kNone) conflict = c;
  } else if (value[l[1]] == -1 && value[l[0]] == 0) {
    assign(l[0], c);
  }
}

void Checker::markCore(uint32_t c) {
  uint32_t ref = refOf(c);
  uint32_t* h = header(ref);
  if (h[1] & kCore) return;
  h[1] |= kCore;
  if (!active[c] || (h[1] & ~kCore) < 2) return;
  uint32_t* l = h + ClauseList::kHeader;
  // The watches move to the core's lists; an entry left in the others' is
  // dropped when its list is next walked.
  coreWatches[l[0]].push_back({ref, l[1]});
  coreWatches[l[1]].push_back({ref, l[0]});
}

// The assignment from nothing: the unit clauses, then propagation from the
// trail's start.
void Checker::reset() {
  unassignTo(0);
  conflict = kNone;
  for (uint32_t u : units) {
    uint32_t lit = at(u)[0];
    if (value[lit] == -1 && conflict == kNone) conflict = u;
    if (value[lit] == 0) assign(lit, u);
  }
  headCore = headAll = 0;
}

uint32_t Checker::propagateList(std::vector<ClauseWatch>& list, uint32_t falseLit, bool coreList) {
  ClauseWatch* ws = list.data();
  size_t i = 0, j = 0, n = list.size();
  uint32_t found = kNone;
  std::vector<std::vector<ClauseWatch>>& lists = coreList ? coreWatches : otherWatches;
  const int8_t* val = value.data();
  for (; i < n; i++) {
    ClauseWatch w = ws[i];
    // The clauses ahead are read from memory while this one is looked at.
    if (i + 4 < n) __builtin_prefetch(header(ws[i + 4].ref));
    if (val[w.blocker] == 1) {
      ws[j++] = w;
      continue;
    }
    uint32_t* h = header(w.ref);
    uint32_t m = h[1];
    if (!coreList && (m & kCore)) continue;  // it is watched in the core's lists
    m &= ~kCore;
    uint32_t* l = h + ClauseList::kHeader;
    if (l[0] == falseLit) std::swap(l[0], l[1]);
    if (val[l[0]] == 1) {
      ws[j++] = {w.ref, l[0]};
      continue;
    }
    uint32_t k = 2;
    while (k < m && val[l[k]] == -1) k++;
    if (k < m) {
      std::swap(l[1], l[k]);
      lists[l[1]].push_back({w.ref, l[0]});
      continue;
    }
    ws[j++] = {w.ref, l[0]};
    if (val[l[0]] == -1) {
      found = h[0];
      for (i++; i < n; i++) ws[j++] = ws[i];
      break;
    }
    assign(l[0], h[0]);
  }
  list.resize(j);
  return found;
}

// Unit propagation, the core's clauses first: a clause outside the core
// is used only when the core's are exhausted.
uint32_t Checker::propagate() {
  if (conflict != kNone) return conflict;
  for (;;) {
    while (headCore < trail.size()) {
      uint32_t falseLit = trail[headCore++] ^ 1;
      uint32_t c = propagateList(coreWatches[falseLit], falseLit, true);
      if (c != kNone) return c;
    }
    if (headAll >= trail.size()) return kNone;
    uint32_t falseLit = trail[headAll++] ^ 1;
    uint32_t c = propagateList(otherWatches[falseLit], falseLit, false);
    if (c != kNone) return c;
  }
}

// The clauses of the implication graph that lead to the false clause
// `confl`, in the trail's order, then confl; all are marked core.
void Checker::analyze(uint32_t confl, std::vector<int32_t>& hints) {
  size_t from = hints.size();
  size_t pending = 0;
  uint32_t* l = at(confl);
  for (uint32_t k = 0; k < size(confl); k++)
    if (!seen[l[k] >> 1]) {
      seen[l[k] >> 1] = 1;
      pending++;
    }
  for (size_t t = trail.size(); t-- > 0 && pending > 0;) {
    uint32_t v = trail[t] >> 1;
    if (!seen[v]) continue;
    seen[v] = 0;
    pending--;
    uint32_t r = reason[v];
    if (r == kNone || r == confl || assumed[v]) continue;
    hints.push_back(static_cast<int32_t>(r) + 1);
    markCore(r);
    uint32_t* q = at(r);
    for (uint32_t k = 0; k < size(r); k++)
      if ((q[k] >> 1) != v && !seen[q[k] >> 1]) {
        seen[q[k] >> 1] = 1;
        pending++;
      }
  }
  // Variables of confl that are not on the trail (none, as confl is false).
  for (uint32_t k = 0; k < size(confl); k++) seen[l[k] >> 1] = 0;
  std::reverse(hints.begin() + static_cast<long>(from), hints.end());
  hints.push_back(static_cast<int32_t>(confl) + 1);
  markCore(confl);
}

// Makes lit false for a check: false already, nothing to do; true, the
// clause that made it so is false now (confl); else it is assumed.
bool Checker::assumeFalse(uint32_t lit, uint32_t& confl) {
  if (!assumed[lit >> 1]) {
    assumed[lit >> 1] = 1;
    assumedList.push_back(lit >> 1);
  }
  if (value[lit] == -1) return true;
  if (value[lit] == 1) {
    confl = reason[lit >> 1];
    return false;
  }
  assign(lit ^ 1, kNone);
  return true;
}

// Whether clause c (not active) follows from the active clauses: reverse
// unit propagation, else a resolution asymmetric tautology on its pivot.
// The hints take the certificate's form: the RUP's clauses, or per clause
// with the pivot's negation -id then its clauses.
bool Checker::checkLemma(uint32_t c, std::vector<int32_t>& hints) {
  uint32_t confl = propagate();
  size_t base = trail.size();
  if (confl != kNone) {
    conflict = confl;  // at the top level: it stays until the assignment is reset
    analyze(confl, hints);
    return true;
  }
  uint32_t* l = at(c);
  uint32_t n = size(c);
  bool tautology = false;
  for (uint32_t k = 0; k < n && confl == kNone; k++)
    if (!assumeFalse(l[k], confl) && confl == kNone) tautology = true;
  if (tautology) {
    unassignTo(base);
    clearAssumed();
    return true;  // a clause with both signs of a variable: no hints
  }
  if (confl == kNone) confl = propagate();
  if (confl != kNone) {
    analyze(confl, hints);
    unassignTo(base);
    clearAssumed();
    return true;
  }
  unassignTo(base);
  clearAssumed();
  if (n == 0) return false;
  uint32_t p = pivot[c];
  uint32_t notP = p ^ 1;
  // Every active clause with the pivot's negation, the earlier ones first.
  for (uint32_t d = 0; d < c; d++) {
    if (!active[d]) continue;
    uint32_t* m = at(d);
    uint32_t dn = size(d);
    bool has = false;
    for (uint32_t k = 0; k < dn && !has; k++) has = m[k] == notP;
    if (!has) continue;
    hints.push_back(-(static_cast<int32_t>(d) + 1));
    markCore(d);
    uint32_t dc = kNone;
    bool taut = false;
    for (uint32_t k = 0; k < n && dc == kNone && !taut; k++)
      if (!assumeFalse(l[k], dc) && dc == kNone) taut = true;
    for (uint32_t k = 0; k < dn && dc == kNone && !taut; k++)
      if (m[k] != notP && !assumeFalse(m[k], dc) && dc == kNone) taut = true;
    if (!taut && dc == kNone) dc = propagate();
    if (!taut && dc == kNone) {
      unassignTo(base);
      clearAssumed();
      return false;
    }
    if (!taut) analyze(dc, hints);
    unassignTo(base);
    clearAssumed();
  }
  return true;
}

struct Writer {
  int fd;
  std::string buffer, error;
  void flush() {
    size_t done = 0;
    while (done < buffer.size() && error.empty()) {
      ssize_t n = write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = formatText("cannot write the certificate: %s", strerror(errno));
      else done += static_cast<size_t>(n);
    }
    buffer.clear();
  }
  void number(int64_t v) {
    char text[24];
    char* p = text + sizeof text;
    *--p = ' ';
    uint64_t u = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    do *--p = static_cast<char>('0' + u % 10);
    while (u /= 10);
    if (v < 0) *--p = '-';
    buffer.append(p, static_cast<size_t>(text + sizeof text - p));
  }
  void literal(uint32_t lit) {
    int64_t v = static_cast<int64_t>(lit >> 1);
    number(lit & 1 ? -v : v);
  }
  void end() {
    buffer += "0\n";
    if (buffer.size() > (1 << 20)) flush();
  }
};

std::string Checker::run(int lratFd, DratResult& result) {
  size_t steps = proof.deletion.size();
  result.ignored.assign(steps, 0);
  // Per step: of a deletion, the clause it deletes; of a lemma, once it is
  // checked, how many hints it has (kNone: none as yet).
  std::vector<uint32_t> target(steps, kNone);
  ClauseTable byHash(formulaSize);
  // Whether clause a holds the literals y[0, n) (a set: none repeated).
  auto sameSet = [&](uint32_t a, const uint32_t* y, uint32_t n) {
    if (size(a) != n) return false;
    uint32_t* x = at(a);
    for (uint32_t k = 0; k < n; k++) seen[x[k] >> 1] = static_cast<uint8_t>((x[k] & 1) + 1);
    bool same = true;
    for (uint32_t k = 0; k < n && same; k++) same = seen[y[k] >> 1] == (y[k] & 1) + 1;
    for (uint32_t k = 0; k < n; k++) seen[x[k] >> 1] = 0;
    return same;
  };
  for (uint32_t c = 0; c < formulaSize; c++) {
    attach(c);
    byHash.insert(setHash(at(c), size(c)), c, c);
  }
  uint32_t confl = propagate();
  // The forward pass: the steps up to the one after which propagation
  // conflicts; the deletions resolved to clauses.
  size_t last = steps;  // the steps before `last` are in the refutation
  bool refuted = confl != kNone;
  if (refuted) last = 0;
  for (size_t s = 0; s < steps && !refuted; s++) {
    uint32_t c = static_cast<uint32_t>(formulaSize + s);
    if (proof.deletion[s]) {
      // The deletion's literals are those of the clause that the reader
      // found for it, if any (the active ones are among those put in).
      uint32_t rep = proof.deleted(s);
      uint32_t d = kNone;
      uint64_t hash = 0;
      if (rep != kNoClause) {
        uint32_t n = size(rep);
        hash = setHash(at(rep), n);
        d = byHash.take(hash, [&](uint32_t e) { return sameSet(e, at(rep), n); });
      }
      if (d == kNone) {
        result.ignored[s] = 1;
        result.ignoredMissing++;
        continue;
      }
      if (size(d) <= 1 || isReason(d)) {
        byHash.insert(hash, d, c);
        result.ignored[s] = 1;
        result.ignoredUnits++;
        continue;
      }
      target[s] = d;
      active[d] = 0;
      uint32_t* l = at(d);
      drop(otherWatches[l[0]], refOf(d));
      drop(otherWatches[l[1]], refOf(d));
      continue;
    }
    result.lemmas++;
    if (size(c) == 0) {
      // The empty clause: what follows is not read; it is checked as a lemma.
      last = s + 1;
      refuted = true;
      break;
    }
    attach(c);
    byHash.insert(setHash(at(c), size(c)), c, c);
    confl = propagate();
    if (confl != kNone) {
      last = s + 1;
      refuted = true;
    }
  }
  if (!refuted) {
    result.kind = DratResult::NoRefutation;
    return "";
  }
  if (confl != kNone) conflict = confl;
  byHash = ClauseTable(0);
  // The empty clause's hints, from the conflict at the end of the forward
  // pass (an empty clause in the proof is checked as any lemma is).
  std::vector<int32_t> emptyHints;
  // Each lemma's hints, found from the last lemma to the first, go to an
  // unnamed file as they come; the certificate reads them back forward.
  std::vector<int32_t> hintArena;
  // A lemma's hints end where those of the lemma checked next, the one
  // before it, start: from the end of the file back, each lemma's count.
  std::string error;
  int hintsFd = unnamedFile(error);
  if (hintsFd < 0) return error;
  uint64_t written = 0;  // hints in the file
  auto spill = [&]() {
    const char* data = reinterpret_cast<const char*>(hintArena.data());
    size_t bytes = hintArena.size() * sizeof(int32_t), done = 0;
    while (done < bytes && error.empty()) {
      ssize_t n = write(hintsFd, data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = formatText("cannot write the lemmas' hints to a temporary file: %s", strerror(errno));
      else done += static_cast<size_t>(n);
    }
    written += hintArena.size();
    hintArena.clear();
  };
  bool explicitEmpty = last > 0 && !proof.deletion[last - 1] && size(static_cast<uint32_t>(formulaSize + last - 1)) == 0;
  if (!explicitEmpty) analyze(confl, emptyHints);
  // The backward pass.
  for (size_t s = last; s-- > 0;) {
    uint32_t c = static_cast<uint32_t>(formulaSize + s);
    if (proof.deletion[s]) {
      if (target[s] == kNone) continue;
      attach(target[s]);
      continue;
    }
    bool wasReason = active[c] && isReason(c);
    if (active[c]) {
      active[c] = 0;
      uint32_t n = size(c);
      if (n == 1) {
        units.erase(std::find(units.begin(), units.end(), c));
      } else if (n > 1) {
        uint32_t* l = at(c);
        uint32_t ref = refOf(c);
        drop(coreWatches[l[0]], ref);
        drop(coreWatches[l[1]], ref);
        drop(otherWatches[l[0]], ref);
        drop(otherWatches[l[1]], ref);
      }
    }
    if (wasReason || conflict == c) reset();
    if (!isCore(c) && !(explicitEmpty && s + 1 == last)) continue;
    result.used++;
    uint64_t before = hintArena.size();
    bool holds = checkLemma(c, explicitEmpty && s + 1 == last ? emptyHints : hintArena);
    if (hintArena.size() - before >= kNone) {
      close(hintsFd);
      return "a lemma with more hints than a proof's check takes";
    }
    target[s] = static_cast<uint32_t>(hintArena.size() - before);
    if (hintArena.size() > (1 << 18)) spill();
    if (!holds) {
      result.kind = DratResult::LemmaFails;
      result.failedStep = s;
      close(hintsFd);
      return "";
    }
  }
  spill();
  if (!error.empty()) {
    close(hintsFd);
    return error;
  }
  // The certificate, forward: the lemmas in use, the deletions of clauses
  // that it holds, the empty clause.
  Writer out{lratFd, "", ""};
  int64_t lastId = static_cast<int64_t>(formulaSize);
  uint64_t nextEnd = written;
  // hintArena holds the file's hints [windowFrom, windowFrom + its size).
  constexpr uint64_t kWindow = 1 << 18;
  uint64_t windowFrom = written;
  hintArena.clear();
  for (size_t s = 0; s < last && out.error.empty(); s++) {
    uint32_t c = static_cast<uint32_t>(formulaSize + s);
    if (proof.deletion[s]) {
      uint32_t d = target[s];
      if (d == kNone || !(d < formulaSize || isCore(d))) continue;
      out.number(lastId);
      out.buffer += "d ";
      out.number(static_cast<int64_t>(d) + 1);
      out.end();
      continue;
    }
    if (target[s] == kNone) continue;
    uint64_t to = nextEnd, from = to - target[s];
    nextEnd = from;
    if (size(c) == 0) continue;
    lastId = static_cast<int64_t>(c) + 1;
    out.number(lastId);
    uint32_t* l = at(c);
    out.literal(pivot[c]);
    for (uint32_t k = 0; k < size(c); k++)
      if (l[k] != pivot[c]) out.literal(l[k]);
    out.buffer += "0 ";
    if (from < windowFrom || to > windowFrom + hintArena.size()) {
      // The file is read from its end back, a window at a time.
      windowFrom = to - from >= kWindow ? from : (to >= kWindow ? to - kWindow : 0);
      hintArena.resize(to - windowFrom);
      size_t bytes = hintArena.size() * sizeof(int32_t), done = 0;
      char* into = reinterpret_cast<char*>(hintArena.data());
      while (done < bytes && out.error.empty()) {
        ssize_t n = pread(hintsFd, into + done, bytes - done,
                          static_cast<off_t>(windowFrom * sizeof(int32_t) + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
          out.error = formatText("cannot read the lemmas' hints back: %s", n < 0 ? strerror(errno) : "cut short");
        else
          done += static_cast<size_t>(n);
      }
    }
    for (uint64_t k = from; k < to; k++) out.number(hintArena[k - windowFrom]);
    out.end();
  }
  if (out.error.empty()) {
    out.number(static_cast<int64_t>(formulaSize + steps) + 1);
    out.buffer += "0 ";
    for (int32_t h : emptyHints) out.number(h);
    out.end();
    out.flush();
  }
  close(hintsFd);
  return out.error;
}

}  // namespace

void Checker::restorePivots() {
  for (uint32_t c = 0; c < clauses; c++) {
    if (c >= formulaSize && proof.deletion[c - formulaSize]) continue;
    uint32_t* h = header(refOf(c));
    uint32_t* l = h + ClauseList::kHeader;
    for (uint32_t k = 1; k < (h[1] & ~kCore); k++)
      if (l[k] == pivot[c]) std::swap(l[0], l[k]);
    h[0] = h[1] = 0;
  }
}

std::string checkDrat(Formula& formula, Proof& proof, int lratFd, DratResult& result) {
  // Clauses are numbered in 31 bits, the certificate's hints as well.
  if (formula.clauses.size() + proof.clauses.size() >= 0x7ffffff0u)
    return formatText("the formula and the proof hold %zu clauses, more than a proof's check takes",
                      formula.clauses.size() + proof.clauses.size());
  // A watch names its clause by a place in 32 bits; a clause's size word
  // keeps a bit of its own.
  if (formula.clauses.literals.size() + proof.clauses.literals.size() >= 0xfffffff0u)
    return formatText("the formula and the proof hold %zu literals, more than a proof's check takes",
                      formula.clauses.literals.size() + proof.clauses.literals.size());
  for (const ClauseList* list : {&formula.clauses, &proof.clauses})
    for (size_t i = 0; i < list->size(); i++)
      if (list->length(i) >= kCore)
        return formatText("a clause of %u literals, more than a proof's check takes", list->length(i));
  Checker checker(formula, proof);
  std::string error = checker.run(lratFd, result);
  checker.restorePivots();
  return error;
}

// An unnamed file for the certificate, in TMPDIR or /tmp: it is gone with
// its last descriptor, whatever ends the process.
static int unnamedFile(std::string& error) {
  const char* dir = getenv("TMPDIR");
  std::string where = dir && *dir ? dir : "/tmp";
#ifdef O_TMPFILE
  int fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = where + "/vemlox-check.lrat.XXXXXX";
  fd = mkostemp(&name[0], O_CLOEXEC);
  if (fd < 0) {
    error = cannot("make a temporary file in", where, errno);
    return -1;
  }
  unlink(name.c_str());
  return fd;
}

Verdict checkUnsatProof(Source& input, uint64_t line, const ProofRequest& request) {
  Formula formula;
  std::string error = readFormula(input, line, formula);
  if (!error.empty()) return {kError, error};
  Source source;
  error = openSource(source, request.path);
  Proof proof;
  if (error.empty()) error = readProof(source, request.form, formula, proof);
  std::string closing = closeSource(source, error.empty() && proof.fault.empty());
  if (error.empty()) error = closing;
  if (!error.empty()) return {kError, error};
  if (proof.notDrat) return {kUnchecked, "unsat, not a DRAT proof (" + proof.fault + ")"};
  if (!proof.fault.empty()) return {kFails, "unsat, the proof is malformed at " + proof.fault};
  int fd = -1;
  if (request.lratPath.empty())
    fd = unnamedFile(error);
  else if ((fd = open(request.lratPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0)
    error = cannot("create", request.lratPath, errno);
  if (fd < 0) return {kError, error};
  DratResult result;
  error = checkDrat(formula, proof, fd, result);
  if (!error.empty()) {
    close(fd);
    return {kError, error};
  }
  if (result.ignoredUnits + result.ignoredMissing > 0)
    printWarning(formatText("'%s': %llu deletions of unit or reason clauses and %llu of clauses never added are "
                            "ignored",
                            request.path.c_str(), static_cast<unsigned long long>(result.ignoredUnits),
                            static_cast<unsigned long long>(result.ignoredMissing)));
  Verdict verdict;
  if (result.kind == DratResult::NoRefutation) {
    verdict = {kFails, "unsat, no refutation: the proof has no empty clause, and unit propagation over the formula "
                       "and its lemmas finds no conflict"};
  } else if (result.kind == DratResult::LemmaFails) {
    size_t s = result.failedStep;
    uint32_t n = proof.clauses.length(s);
    std::string text = formatText("the lemma at %s does not follow (no RUP, no RAT on its first literal): %s",
                                  proof.at(s).c_str(), clauseText(proof.clauses.begin(s), n).c_str());
    if (!lemmaFollows(formula, proof, result.ignored, s))
      verdict = {kFails, "unsat, " + text};
    else
      verdict = {kError, "the two checkers disagree: the backward checker says " + text +
                             "; the forward check finds that it follows"};
  } else {
    // The proof is not needed any more: its memory goes before the
    // certificate's checker takes its own.
    bool binary = proof.binary;
    proof = Proof();
    proof.binary = binary;
    LratVerdict lrat;
    error = checkLrat(formula, fd, lrat);
    if (!error.empty())
      verdict = {kError, error};
    else if (!lrat.ok)
      verdict = {kError, "the two checkers disagree: the backward checker verifies the proof; the certificate "
                         "checker rejects its certificate: " + lrat.fault};
    else
      verdict = {kHolds, formatText("unsat, the %s DRAT proof is verified (%llu of its %llu lemmas used; the LRAT "
                                    "certificate checked)",
                                    proof.binary ? "binary" : "text", static_cast<unsigned long long>(result.used),
                                    static_cast<unsigned long long>(result.lemmas))};
  }
  if (close(fd) != 0 && verdict.status != kError) verdict = {kError, cannot("write", request.lratPath.empty() ? "the certificate" : request.lratPath, errno)};
  return verdict;
}
