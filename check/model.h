// An SMT-LIB model as a solver answers (get-model): found in the solver's
// output, read token by token, and printed anew by vemlox-check, so that
// the second solver reads what vemlox-check understood and nothing else.
#pragma once

#include "check/sexpr.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// One definition of the model: (define-fun f (params) sort body) or
// (define-fun-rec ...), or one function of a (define-funs-rec ...), whose
// entry then defines them all.
struct ModelDefinition {
  std::string name;                 // as SMT-LIB compares it: |x| is x
  int entry = -1;                   // the (define-...) node
  std::vector<std::string> bound;   // the parameters' names, and those of the entry's other functions
  std::vector<int> bodies;          // the nodes whose symbols the definition uses
};

struct SmtModel {
  Sexprs s;
  bool found = false;
  int list = -1;  // the model's list
  std::vector<ModelDefinition> definitions;
  std::map<std::string, size_t> byName;  // name -> index in definitions
  // The elements of uninterpreted sorts that the model names (z3's
  // (declare-fun U!val!0 () U), cvc5's (as @U_0 U) and "; rep:" comments),
  // sort -> elements, as printed (renamed), in the order first met.
  std::map<std::string, std::vector<std::string>> elements;
};

// Finds the model in `output`, the solver's output after its answer line:
// the last top-level list that answers (get-model): (model ...), or a list
// whose first entry is a definition, or (). A list of (term value) pairs,
// the answer to (get-value ...), is no model; nor are definitions outside a
// list. Other lines (statistics, records, errors) are passed over. Returns
// "" (with model.found false when there is none) or what is wrong with it:
// text that does not parse, an entry that is no definition, a token that
// cannot be printed safely, a name defined twice.
std::string readModel(std::string_view output, SmtModel& model);

// "" when `atom` is a token that SMT-LIB readers all read the same way, and
// so can be printed as it is: a numeral, decimal, #x or #b literal, string,
// keyword, simple symbol or |quoted symbol| (neither holding '\' nor a
// control character); otherwise why not.
std::string unsafeAtom(std::string_view atom);

// A model's atom as vemlox-check prints it: cvc5's abstract values (@U_0),
// which no solver takes as input, become symbols of vemlox-check's own
// (vemlox@U_0); every other atom stays.
std::string printedAtom(std::string_view atom);

// `node` printed anew: its atoms through printedAtom, one blank between the
// children of a list. No recursion: any depth prints.
void printSexpr(const Sexprs& s, int node, std::string& out);

// Whether `name` is a reserved word of SMT-LIB, one of its commands, or a
// sort, function or constant of the theories that z3 and cvc5 read (or
// starts as their families do: "str.", "bv", "fp.", ...).
bool isReservedOrTheorySymbol(std::string_view name);
