// The answer a solver gives, as one line of its standard output. Pure and
// self-contained, so that anything reading a solver's output line by line
// can recognise answers by the same rule.
#pragma once

#include <cstddef>

enum class Answer { None, Sat, Unsat, Unknown };

// "sat", "unsat", "unknown", or "" for None.
inline const char* answerName(Answer answer) {
  switch (answer) {
    case Answer::Sat: return "sat";
    case Answer::Unsat: return "unsat";
    case Answer::Unknown: return "unknown";
    case Answer::None: break;
  }
  return "";
}

// The answer that the line `text` (`size` bytes, without its '\n') gives:
// the line, apart from blanks and tabs around its words and one final CR,
// is one of
//   s SATISFIABLE   s UNSATISFIABLE   s UNKNOWN      (the SAT competition's)
//   sat             unsat             unknown        (SMT-LIB's)
//   SATISFIABLE     UNSATISFIABLE     INDETERMINATE  (minisat and its kin)
// where the blank after "s" may be any run of blanks and tabs. Any other
// line, a longer one with one of these words in it too, gives None. Of the
// lines of one output, the last that gives an answer counts.
inline Answer answerOfLine(const char* text, size_t size) {
  if (size > 0 && text[size - 1] == '\r') size--;
  size_t begin = 0, end = size;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (begin < end && blank(text[begin])) begin++;
  while (end > begin && blank(text[end - 1])) end--;
  auto is = [&](const char* word) {
    size_t n = 0;
    while (word[n] != '\0') n++;
    if (end - begin != n) return false;
    for (size_t i = 0; i < n; i++)
      if (text[begin + i] != word[i]) return false;
    return true;
  };
  if (is("sat")) return Answer::Sat;
  if (is("unsat")) return Answer::Unsat;
  if (is("unknown")) return Answer::Unknown;
  if (is("SATISFIABLE")) return Answer::Sat;
  if (is("UNSATISFIABLE")) return Answer::Unsat;
  if (is("INDETERMINATE")) return Answer::Unknown;
  // "s", blanks, the word.
  if (end - begin >= 3 && text[begin] == 's' && blank(text[begin + 1])) {
    begin++;
    while (begin < end && blank(text[begin])) begin++;
    if (is("SATISFIABLE")) return Answer::Sat;
    if (is("UNSATISFIABLE")) return Answer::Unsat;
    if (is("UNKNOWN")) return Answer::Unknown;
  }
  return Answer::None;
}
