#include "check/model.h"

#include "resultdir/message.h"

#include <algorithm>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a simple symbol besides letters and digits.
bool isSymbolChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c)) return true;
  return c != '\0' && std::strchr("~!@$%^&*_-+=<>.?/", c) != nullptr;
}

// A character of a string or quoted symbol: printable ASCII, blanks and
// line ends, any byte of UTF-8 beyond ASCII.
bool isTextChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 ? u != 0x7f : (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// The atom in a message: short, and its bytes shown plainly.
std::string shown(std::string_view atom) {
  std::string text(atom.substr(0, 40));
  if (atom.size() > 40) text += "...";
  return "'" + text + "'";
}

bool isModelHead(std::string_view head) {
  return head == "define-fun" || head == "define-fun-rec" || head == "define-funs-rec" || head == "declare-fun" ||
         head == "forall";
}

void addElement(SmtModel& model, std::string_view sort, std::string_view element) {
  std::vector<std::string>& list = model.elements[std::string(symbolName(sort))];
  std::string name = printedAtom(element);
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Every element (as @U_0 U) below `node`.
void collectElements(SmtModel& model, int node) {
  const Sexprs& s = model.s;
  std::vector<int> stack{node};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (!s.nodes[n].list) continue;
    std::vector<int> kids = s.children(n);
    if (kids.size() == 3 && s.head(n) == "as" && !s.nodes[kids[1]].list && !s.nodes[kids[2]].list) {
      std::string_view value = s.textOf(kids[1]);
      if (!value.empty() && value[0] == '@') addElement(model, s.textOf(kids[2]), value);
    }
    for (int k : kids) stack.push_back(k);
  }
}

// The names of a parameter list ((x Int) (y Bool)), or "" when it is none.
std::string parameters(const Sexprs& s, int list, std::vector<std::string>& into) {
  if (!s.nodes[list].list) return "its parameters are no list";
  for (int p = s.nodes[list].first; p >= 0; p = s.nodes[p].next) {
    std::vector<int> pair = s.children(p);
    if (!s.nodes[p].list || pair.size() != 2 || s.nodes[pair[0]].list) return "a parameter is no (name sort)";
    into.push_back(std::string(symbolName(s.textOf(pair[0]))));
  }
  return "";
}

std::string addDefinition(SmtModel& model, ModelDefinition definition) {
  if (model.byName.count(definition.name))
    return formatText("the model defines '%s' twice", definition.name.c_str());
  model.byName[definition.name] = model.definitions.size();
  model.definitions.push_back(std::move(definition));
  return "";
}

std::string takeEntry(SmtModel& model, int entry) {
  const Sexprs& s = model.s;
  std::string_view head = s.head(entry);
  std::vector<int> kids = s.nodes[entry].list ? s.children(entry) : std::vector<int>{};
  if (head == "define-fun" || head == "define-fun-rec") {
    if (kids.size() != 5 || s.nodes[kids[1]].list) return "a " + std::string(head) + " without the form (" +
                                                          std::string(head) + " name (parameters) sort body)";
    ModelDefinition d;
    d.name = std::string(symbolName(s.textOf(kids[1])));
    d.entry = entry;
    std::string error = parameters(s, kids[2], d.bound);
    if (!error.empty()) return "the definition of '" + d.name + "': " + error;
    d.bodies.push_back(kids[4]);
    collectElements(model, entry);
    return addDefinition(model, std::move(d));
  }
  if (head == "define-funs-rec") {
    // (define-funs-rec ((f (params) sort) ...) (body ...))
    if (kids.size() != 3 || !s.nodes[kids[1]].list || !s.nodes[kids[2]].list)
      return "a define-funs-rec without the form (define-funs-rec (declarations) (bodies))";
    std::vector<int> declarations = s.children(kids[1]), bodies = s.children(kids[2]);
    if (declarations.size() != bodies.size() || declarations.empty())
      return "a define-funs-rec whose declarations and bodies differ in number";
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> bound(declarations.size());
    for (size_t k = 0; k < declarations.size(); k++) {
      std::vector<int> parts = s.children(declarations[k]);
      if (!s.nodes[declarations[k]].list || parts.size() != 3 || s.nodes[parts[0]].list)
        return "a define-funs-rec declaration without the form (name (parameters) sort)";
      names.push_back(std::string(symbolName(s.textOf(parts[0]))));
      std::string error = parameters(s, parts[1], bound[k]);
      if (!error.empty()) return "the definition of '" + names.back() + "': " + error;
    }
    for (size_t k = 0; k < names.size(); k++) {
      ModelDefinition d;
      d.name = names[k];
      d.entry = entry;
      d.bound = bound[k];
      d.bound.insert(d.bound.end(), names.begin(), names.end());
      d.bodies.push_back(bodies[k]);
      std::string error = addDefinition(model, std::move(d));
      if (!error.empty()) return error;
    }
    collectElements(model, entry);
    return "";
  }
  if (head == "declare-fun") {
    // z3's elements of an uninterpreted sort: (declare-fun U!val!0 () U).
    if (kids.size() != 4 || s.nodes[kids[1]].list || !s.nodes[kids[2]].list || s.nodes[kids[2]].first >= 0 ||
        s.nodes[kids[3]].list)
      return "a declare-fun in the model that declares no element of a sort";
    addElement(model, s.textOf(kids[3]), s.textOf(kids[1]));
    return "";
  }
  if (head == "forall") return "";  // z3's cardinality constraint, made anew where it is needed
  return "the model holds an entry that is no definition: " + shown(s.textOf(entry));
}

// The list's entries, and whether it is a model at all.
bool modelEntries(const Sexprs& s, int node, std::vector<int>& entries) {
  if (!s.nodes[node].list) return false;
  int first = s.nodes[node].first;
  if (first >= 0 && !s.nodes[first].list) {
    if (s.textOf(first) != "model") return false;
    first = s.nodes[first].next;
  } else if (first >= 0 && !isModelHead(s.head(first))) {
    return false;  // ((x 3)): the answer to (get-value (x))
  }
  for (int e = first; e >= 0; e = s.nodes[e].next) entries.push_back(e);
  return true;
}

}  // namespace

std::string unsafeAtom(std::string_view atom) {
  if (atom.empty()) return "an empty token";
  char c = atom[0];
  auto all = [&](size_t from, auto&& ok) {
    for (size_t i = from; i < atom.size(); i++)
      if (!ok(atom[i])) return false;
    return true;
  };
  bool good;
  if (c == '"') {
    // A '\' before the closing quote would end the string for a reader of
    // escapes elsewhere than for SMT-LIB's.
    good = atom.size() >= 2 && atom.back() == '"' && all(0, isTextChar) && atom.find("\\\"") == std::string_view::npos;
  } else if (c == '|') {
    // z3 reads "\|" in a quoted symbol as a '|' that does not end it.
    good = atom.size() >= 2 && atom.back() == '|' && atom.find('|', 1) == atom.size() - 1 &&
           atom.find('\\') == std::string_view::npos && all(0, isTextChar);
  } else if (c == '#') {
    if (atom.size() > 2 && atom[1] == 'x')
      good = all(2, [](char h) { return isDigit(h) || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'); });
    else if (atom.size() > 2 && atom[1] == 'b')
      good = all(2, [](char b) { return b == '0' || b == '1'; });
    else
      good = false;
  } else if (isDigit(c)) {
    // A numeral, or a decimal: digits, '.', digits.
    size_t dot = atom.find('.');
    good = all(0, [](char d) { return isDigit(d) || d == '.'; }) &&
           (dot == std::string_view::npos || (dot + 1 < atom.size() && atom.find('.', dot + 1) == std::string_view::npos));
  } else if (c == ':') {
    good = atom.size() > 1 && all(1, isSymbolChar);
  } else {
    good = all(0, isSymbolChar);
  }
  return good ? "" : shown(atom) + " is no SMT-LIB token that can be printed safely";
}

std::string printedAtom(std::string_view atom) {
  if (!atom.empty() && atom[0] == '@') return "vemlox" + std::string(atom);
  return std::string(atom);
}

void printSexpr(const Sexprs& s, int node, std::string& out) {
  // The nodes to print, and where a list closes: -1 - index.
  std::vector<int> stack{node};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (n < 0) {
      out += ')';
      continue;
    }
    if (!out.empty() && out.back() != '(' && out.back() != '\n') out += ' ';
    if (!s.nodes[n].list) {
      out += printedAtom(s.textOf(n));
      continue;
    }
    out += '(';
    stack.push_back(-1 - n);
    size_t mark = stack.size();
    for (int c = s.nodes[n].first; c >= 0; c = s.nodes[c].next) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<long>(mark), stack.end());
  }
}

std::string readModel(std::string_view output, SmtModel& model) {
  std::string error = readSexprs(output, true, model.s);
  if (!error.empty()) return error;
  const Sexprs& s = model.s;
  std::vector<int> entries;
  for (size_t k = s.top.size(); k-- > 0;) {
    entries.clear();
    if (modelEntries(s, s.top[k], entries)) {
      model.found = true;
      model.list = s.top[k];
      break;
    }
  }
  if (!model.found) return "";
  // Every token of the model is one that prints safely.
  std::string unsafe;
  forEachAtom(s, model.list, [&](std::string_view atom) {
    if (unsafe.empty()) unsafe = unsafeAtom(atom);
  });
  if (!unsafe.empty()) return unsafe;
  // An annotation (! t :named n) would name a symbol of its own in the
  // second solver; no solver prints one in a model.
  bool annotated = false;
  forEachAtom(s, model.list, [&](std::string_view atom) { annotated |= symbolName(atom) == "!"; });
  if (annotated) return "the model annotates a term with '!', which could name a symbol";
  for (int entry : entries) {
    error = takeEntry(model, entry);
    if (!error.empty()) return error;
  }
  // cvc5 names every element of a sort in a comment, "; rep: (as @U_0 U)",
  // also those that no definition uses: a line of its own, between the
  // entries, not inside a string or quoted symbol.
  std::string_view text = s.textOf(model.list);
  size_t base = s.nodes[model.list].begin;
  std::vector<std::pair<size_t, size_t>> atoms;  // the atoms' ranges, in text order
  for (size_t n = static_cast<size_t>(model.list); n < s.nodes.size() && s.nodes[n].begin < s.nodes[model.list].end; n++)
    if (!s.nodes[n].list) atoms.push_back({s.nodes[n].begin, s.nodes[n].end});
  auto inAtom = [&](size_t at) {
    auto after = std::upper_bound(atoms.begin(), atoms.end(), std::make_pair(at, std::string_view::npos));
    return after != atoms.begin() && std::prev(after)->second > at;
  };
  for (size_t at = text.find("; rep: "); at != std::string_view::npos; at = text.find("; rep: ", at + 1)) {
    size_t start = text.find_last_not_of(" \t", at - 1);  // text[0] is '('
    if (text[start] != '\n' || inAtom(base + at)) continue;
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at + 7, end == std::string_view::npos ? std::string_view::npos : end - at - 7);
    Sexprs rep;
    if (!readSexprs(line, false, rep).empty() || rep.top.size() != 1) continue;
    std::vector<int> kids = rep.nodes[rep.top[0]].list ? rep.children(rep.top[0]) : std::vector<int>{};
    if (kids.size() != 3 || rep.head(rep.top[0]) != "as" || rep.nodes[kids[1]].list || rep.nodes[kids[2]].list)
      continue;
    for (int k : {1, 2}) {
      std::string why = unsafeAtom(rep.textOf(kids[k]));
      if (!why.empty()) return why;
    }
    addElement(model, rep.textOf(kids[2]), rep.textOf(kids[1]));
  }
  return "";
}

// ------------------------------------------------- the theories' symbols ---

namespace {

// SMT-LIB's reserved words and commands, and the sorts, functions and
// constants of the theories and logics that z3 and cvc5 read, with the
// extensions of theirs that a definition could shadow.
const char* const kTheorySymbols[] = {
    // Reserved words and commands.
    "!", "_", "as", "BINARY", "DECIMAL", "exists", "forall", "HEXADECIMAL", "let", "match", "NUMERAL", "par",
    "STRING", "lambda", "assert", "check-sat", "check-sat-assuming", "declare-const", "declare-datatype",
    "declare-datatypes", "declare-fun", "declare-sort", "define-const", "define-fun", "define-fun-rec",
    "define-funs-rec", "define-sort", "echo", "exit", "get-assertions", "get-assignment", "get-info", "get-model",
    "get-option", "get-proof", "get-unsat-assumptions", "get-unsat-core", "get-value", "pop", "push", "reset",
    "reset-assertions", "set-info", "set-logic", "set-option", "model",
    // Core.
    "Bool", "true", "false", "not", "=>", "and", "or", "xor", "=", "distinct", "ite",
    // Integers and reals.
    "Int", "Real", "-", "+", "*", "/", "div", "mod", "abs", "<=", "<", ">=", ">", "to_real", "to_int", "is_int",
    "divisible", "^", "rem", "iff", "implies", "if", "exp", "sin", "cos", "tan", "arcsin", "arccos", "arctan",
    "real.pi", "pi", "e", "sqrt", "int.pow2", "iand", "int2bv", "bv2int", "bv2nat", "nat2bv", "ubv_to_int",
    "sbv_to_int", "int_to_bv",
    // Arrays, sets and bags.
    "Array", "select", "store", "const", "as-array", "map", "default", "array-ext", "Set", "Bag", "union",
    "intersection", "setminus", "member", "subset", "complement", "empty", "insert", "singleton", "card",
    // Bit vectors.
    "BitVec", "concat", "extract", "repeat", "zero_extend", "sign_extend", "rotate_left", "rotate_right",
    "ext_rotate_left", "ext_rotate_right",
    // Floating point.
    "FloatingPoint", "Float16", "Float32", "Float64", "Float128", "RoundingMode", "fp", "to_fp", "to_fp_unsigned",
    "to_fp_bv", "RNE", "RNA", "RTP", "RTN", "RTZ", "roundNearestTiesToEven", "roundNearestTiesToAway",
    "roundTowardPositive", "roundTowardNegative", "roundTowardZero", "NaN", "+oo", "-oo", "+zero", "-zero",
    // Strings, sequences, regular expressions.
    "String", "RegLan", "Seq", "Char", "char", "int.to.str", "str.to.int", "str.in.re", "str.to.re",
    // Datatypes.
    "is", "tuple", "Tuple", "UnitTuple", "tuple.unit", "update", "Unit", "unit",
    // Finite fields, quantifier instantiation, others of z3's and cvc5's.
    "FiniteField", "pattern", "weight", "named", "Proof", "RoundingMode", "partial-order", "linear-order",
    "tree-order", "piecewise-linear-order", "transitive-closure", "min", "max",
};

// The families whose members are too many to list: str.++, bvadd, fp.add,
// re.*, seq.nth, set.union, bag.count, ff.add, _bv, and z3's and cvc5's
// own.
const char* const kTheoryPrefixes[] = {"str.", "re.", "seq.", "fp.", "bv", "set.", "bag.", "ff.", "int.", "real.",
                                       "rel.", "table.", "nullable.", "char.", "_", "@", "."};

}  // namespace

bool isReservedOrTheorySymbol(std::string_view name) {
  for (const char* symbol : kTheorySymbols)
    if (name == symbol) return true;
  for (const char* prefix : kTheoryPrefixes)
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}
