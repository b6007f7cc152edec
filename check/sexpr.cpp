/*
 * Parses S-expressions into a flat array of nodes that are ranges of the caller's text. readSexprs
 * makes one pass, links children and siblings by index and keeps the unclosed lists on its own
 * stack, so deep nesting does not deepen the call stack. The text is not copied, so it must
 * outlive the Sexprs and the views taken from it.
 */
#include "check/sexpr.h"

#include "resultdir/message.h"

std::vector<int> Sexprs::children(int node) const {
  std::vector<int> out;
  for (int c = nodes[node].first; c >= 0; c = nodes[c].next) out.push_back(c);
  return out;
}

std::string_view Sexprs::head(int node) const {
  if (!nodes[node].list || nodes[node].first < 0) return "";
  int first = nodes[node].first;
  return nodes[first].list ? "" : textOf(first);
}

std::string_view symbolName(std::string_view atom) {
  // The size test keeps a lone '|' as it is; '||' gives the empty name.
  if (atom.size() >= 2 && atom.front() == '|' && atom.back() == '|') return atom.substr(1, atom.size() - 2);
  return atom;
}

static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string readSexprs(std::string_view text, bool lenient, Sexprs& into) {
  into.text = text;
  into.nodes.clear();
  into.top.clear();
  struct Open {
    int node;
    int last;  // its last child so far
  };
  std::vector<Open> open;
  size_t i = 0, n = text.size();
  size_t line = 1;
  auto lineOf = [&](size_t at) {
    size_t count = 1;
    for (size_t k = 0; k < at && k < n; k++) count += text[k] == '\n';
    return count;
  };
  // Links the node under the innermost open list, so a list must be added before it is pushed on
  // open. '(a (b))' gives nodes 0 to 3, where node 0 has first 1, node 1 has next 2 and node 2 has
  // first 3.
  auto add = [&](Node node) {
    int index = static_cast<int>(into.nodes.size());
    into.nodes.push_back(node);
    if (open.empty()) {
      into.top.push_back(index);
    } else {
      Open& parent = open.back();
      if (parent.last < 0)
        into.nodes[parent.node].first = index;
      else
        into.nodes[parent.last].next = index;
      parent.last = index;
    }
    return index;
  };
  (void)line;
  while (i < n) {
    char c = text[i];
    if (isSpace(c)) {
      i++;
      continue;
    }
    if (c == ';') {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    // In '(a) ok (b)' the word ok drops the rest of the line, (b) included.
    if (open.empty() && c != '(' && lenient) {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    if (c == '(') {
      Node node;
      node.begin = i;
      node.list = true;
      int index = add(node);
      open.push_back({index, -1});
      i++;
      continue;
    }
    if (c == ')') {
      if (open.empty()) return formatText("line %zu: a ')' without its '('", lineOf(i));
      into.nodes[open.back().node].end = i + 1;
      open.pop_back();
      i++;
      continue;
    }
    Node node;
    node.begin = i;
    if (c == '"') {
      // "" is a quote inside a string.
      i++;
      for (;;) {
        if (i >= n) return formatText("line %zu: a string without its end", lineOf(node.begin));
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            i += 2;
            continue;
          }
          i++;
          break;
        }
        i++;
      }
    } else if (c == '|') {
      size_t close = text.find('|', i + 1);
      if (close == std::string_view::npos) return formatText("line %zu: a |symbol| without its end", lineOf(i));
      i = close + 1;
    } else {
      // Quotes and bars end an atom too, so x|y| is two atoms. The first byte is none of these, so
      // i moves on.
      while (i < n && !isSpace(text[i]) && text[i] != '(' && text[i] != ')' && text[i] != ';' && text[i] != '"' &&
             text[i] != '|')
        i++;
    }
    node.end = i;
    add(node);
  }
  if (!open.empty()) return formatText("line %zu: a '(' without its ')'", lineOf(into.nodes[open.back().node].begin));
  return "";
}
