// SMT-LIB's S-expressions, over the text they were read from: every node is
// a range of that text, so that a command is written out again byte for
// byte, and an input of N words costs N small nodes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Node {
  size_t begin = 0, end = 0;  // the node's text, parentheses included
  int first = -1;             // a list's first child
  int next = -1;              // the next sibling
  bool list = false;
};

struct Sexprs {
  std::string_view text;
  std::vector<Node> nodes;
  std::vector<int> top;  // the top-level expressions in order

  std::string_view textOf(int node) const { return text.substr(nodes[node].begin, nodes[node].end - nodes[node].begin); }
  // A list's children.
  std::vector<int> children(int node) const;
  // The atom at the head of a list, or "" (also for an atom).
  std::string_view head(int node) const;
};

// Reads every expression of `text` (comments, strings "..." and quoted
// symbols |...| as SMT-LIB has them). With `lenient`, text between
// top-level expressions that is not one (the rest of a line that does not
// start with '(') is skipped, as in a solver's output with other lines in
// it; otherwise it is an error. Returns "" or what is wrong, with its line.
std::string readSexprs(std::string_view text, bool lenient, Sexprs& into);

// A symbol as SMT-LIB compares it: |x| and x are one symbol.
std::string_view symbolName(std::string_view atom);

// Calls `visit` for every atom below `node`, the node itself included.
template <typename Visit>
void forEachAtom(const Sexprs& s, int node, Visit&& visit) {
  std::vector<int> stack{node};
  while (!stack.empty()) {
    int n = stack.back();
    stack.pop_back();
    if (!s.nodes[n].list) {
      visit(s.textOf(n));
      continue;
    }
    for (int c = s.nodes[n].first; c >= 0; c = s.nodes[c].next) stack.push_back(c);
  }
}
