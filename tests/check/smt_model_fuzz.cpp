// libFuzzer target for vemlox-check's SMT model, which reads what a solver
// printed: on any bytes the reader and the printer end without a fault;
// what the printer prints of an expression of safe tokens reads back as the
// same tree, and prints again the same; and the script that the second
// solver would get, with the bytes as the capture after a sat answer,
// parses and holds no command but declarations, definitions, assertions and
// the check-sat: nothing of the capture but the model's definitions.
#include "check/model.h"
#include "check/smtlib.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Only x is used, so that a model of one definition makes a script; the
// rest may be defined, or be the model's helpers' names.
const char kInput[] =
    "(set-logic ALL)\n(declare-sort U 0)\n(declare-fun a () U)\n(declare-fun b () U)\n(declare-fun x () Int)\n"
    "(declare-fun f (Int) Int)\n(declare-const s String)\n(define-fun bound () Int 3)\n(assert (> x bound))\n"
    "(check-sat)\n";

// Two trees alike: the same shape, and the second's atoms as the first's print.
bool same(const Sexprs& s, int n, const Sexprs& t, int m) {
  std::vector<std::pair<int, int>> stack{{n, m}};
  while (!stack.empty()) {
    auto [p, q] = stack.back();
    stack.pop_back();
    if (s.nodes[p].list != t.nodes[q].list) return false;
    if (!s.nodes[p].list) {
      if (printedAtom(s.textOf(p)) != t.textOf(q)) return false;
      continue;
    }
    int c = s.nodes[p].first, d = t.nodes[q].first;
    for (; c >= 0 && d >= 0; c = s.nodes[c].next, d = t.nodes[d].next) stack.push_back({c, d});
    if (c >= 0 || d >= 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool lenient : {false, true}) {
    Sexprs s;
    if (!readSexprs(bytes, lenient, s).empty()) continue;
    for (int top : s.top) {
      bool safe = true;
      forEachAtom(s, top, [&](std::string_view atom) { safe &= unsafeAtom(atom).empty(); });
      std::string printed;
      printSexpr(s, top, printed);  // whatever it holds, it prints
      if (!safe) continue;
      Sexprs again;
      if (!readSexprs(printed, false, again).empty() || again.top.size() != 1) abort();
      if (!same(s, top, again, again.top[0])) abort();
      std::string twice;
      printSexpr(again, again.top[0], twice);
      if (twice != printed) abort();
    }
  }

  SmtModel model;
  readModel(bytes, model);
  SmtScript script = makeSmtScript(kInput, "in.smt2", "sat\n" + bytes, "capture");
  if (script.ready) {
    Sexprs s;
    if (!readSexprs(script.text, false, s).empty()) abort();
    for (int top : s.top) {
      std::string_view head = s.head(top);
      if (head != "define-fun" && head != "define-fun-rec" && head != "define-funs-rec" && head != "set-logic" &&
          head != "declare-sort" && head != "declare-fun" && head != "declare-const" && head != "assert" &&
          head != "check-sat" && head != "exit")
        abort();
    }
  }
  return 0;
}
