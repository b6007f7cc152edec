#include "check/dimacs.h"

#include "resultdir/message.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// ---------------------------------------------------------------- model ---

namespace {

// The state of one line of the solver's output as it streams past.
struct ModelReader {
  ModelReader(DimacsModel& m, const std::string& n, uint32_t max) : model(m), name(n), maxVariable(max) {}
  DimacsModel& model;
  const std::string& name;
  uint32_t maxVariable;
  uint64_t line = 1;
  std::string head;      // the line's first bytes, for answerOfLine
  bool longLine = false; // longer than head keeps: no answer line
  bool vLine = false;
  // The word being read in a v line.
  std::string word;      // its first bytes, for the fault's text
  size_t wordSize = 0;
  bool negative = false, digits = false, bad = false;
  uint64_t number = 0;

  static constexpr size_t kHead = 64;

  void fault(const std::string& text) {
    if (model.fault.empty()) model.fault = text;
  }

  void endWord() {
    if (wordSize == 0) return;
    if (bad || !digits) {
      fault(formatText("line %llu of %s: '%s%s' in a v line is not a literal", static_cast<unsigned long long>(line),
                       name.c_str(), word.c_str(), wordSize > word.size() ? "..." : ""));
    } else if (number > maxVariable) {
      fault(formatText("the model's literal %s%s (line %llu of %s) names a variable beyond the input's %u",
                       negative ? "-" : "", word.c_str() + (negative ? 1 : 0), static_cast<unsigned long long>(line),
                       name.c_str(), maxVariable));
    } else if (number > 0) {
      uint8_t value = negative ? 2 : 1;
      uint8_t& kept = model.value[number];
      if (kept == 0)
        kept = value;
      else if (kept != value)
        fault(formatText("the model gives variable %llu both values (literal %s%llu on line %llu of %s)",
                         static_cast<unsigned long long>(number), negative ? "-" : "",
                         static_cast<unsigned long long>(number), static_cast<unsigned long long>(line),
                         name.c_str()));
    }
    word.clear();
    wordSize = 0;
    negative = digits = bad = false;
    number = 0;
  }

  void endLine() {
    if (vLine) {
      endWord();
    } else if (!longLine) {
      if (head == "v" || head == "v\r") model.sawModel = true;  // a v line without literals
      Answer answer = answerOfLine(head.data(), head.size());
      if (answer != Answer::None) model.answer = answer;
    }
    head.clear();
    longLine = vLine = false;
    line++;
  }

  void take(char c) {
    if (c == '\n') {
      endLine();
      return;
    }
    if (vLine) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        endWord();
        return;
      }
      if (word.size() < 24) word += c;
      if (wordSize++ == 0 && c == '-') {
        negative = true;
      } else if (c >= '0' && c <= '9') {
        digits = true;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > 0xffffffffULL) number = 0x100000000ULL;  // beyond any variable, without overflow
      } else {
        bad = true;
      }
      return;
    }
    if (head.size() < kHead)
      head += c;
    else
      longLine = true;
    if (head.size() == 2 && head[0] == 'v' && (c == ' ' || c == '\t')) {
      vLine = true;
      model.sawModel = true;
    }
  }
};

}  // namespace

std::string readDimacsModel(int fd, const std::string& name, uint32_t maxVariable, DimacsModel& model) {
  model.value.assign(static_cast<size_t>(maxVariable) + 1, 0);
  ModelReader reader(model, name, maxVariable);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot("read", name, errno);
    if (n == 0) break;
    for (ssize_t i = 0; i < n; i++) reader.take(buffer[i]);
  }
  if (!reader.head.empty() || reader.vLine) reader.endLine();  // a last line without its '\n'
  return "";
}

// -------------------------------------------------------------- clauses ---

std::string readDimacsHeader(Source& input, uint32_t& variables, uint64_t& clauses, uint64_t& line) {
  line = 1;
  for (;;) {
    char* data = input.buffer.data();
    char* newline = static_cast<char*>(memchr(data + input.pos, '\n', input.end - input.pos));
    if (!newline && !input.eof) {
      if (input.pos == 0 && input.end + 1 >= input.buffer.size())
        return formatText("'%s': line %llu is too long for a comment or problem line", input.path.c_str(),
                          static_cast<unsigned long long>(line));
      std::string error = refill(input);
      if (!error.empty()) return error;
      continue;
    }
    char* lineEnd = newline ? newline : data + input.end;
    std::string text(data + input.pos, lineEnd);
    input.pos = newline ? static_cast<size_t>(newline + 1 - data) : input.end;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos && text[first] == 'p') {
      char cnf[8] = "";
      unsigned long long v = 0, c = 0;
      char extra = 0;
      if (sscanf(text.c_str() + first, "p %7s %llu %llu %c", cnf, &v, &c, &extra) != 3 || strcmp(cnf, "cnf") != 0 ||
          text.find('-') != std::string::npos || v > 0x7fffffffULL)
        return formatText("'%s': line %llu is no problem line 'p cnf VARIABLES CLAUSES': '%s'", input.path.c_str(),
                          static_cast<unsigned long long>(line), text.c_str());
      variables = static_cast<uint32_t>(v);
      clauses = c;
      line++;
      return "";
    }
    if (first != std::string::npos && text[first] != 'c')
      return formatText("'%s': line %llu comes before the problem line 'p cnf VARIABLES CLAUSES'", input.path.c_str(),
                        static_cast<unsigned long long>(line));
    if (!newline)
      return formatText("'%s' has no problem line 'p cnf VARIABLES CLAUSES'", input.path.c_str());
    line++;
  }
}

// The clause's literals as DIMACS writes them, the first 20 of them.
static std::string clauseText(const std::vector<int64_t>& clause) {
  std::string text;
  for (size_t i = 0; i < clause.size() && i < 20; i++) text += formatText("%lld ", static_cast<long long>(clause[i]));
  if (clause.size() > 20) text += formatText("... (%zu literals) ", clause.size());
  return text + "0";
}

Verdict checkDimacsClauses(Source& input, const DimacsModel& model, uint32_t variables, uint64_t announced,
                           uint64_t line) {
  const uint8_t* value = model.value.data();
  std::vector<int64_t> clause;
  clause.reserve(256);
  bool satisfied = false;
  uint64_t missing = 0;  // the first variable of the clause that the model leaves out
  uint64_t count = 0, clauseLine = line;
  bool inComment = false, done = false;
  auto syntax = [&](const std::string& what) {
    return Verdict{kError, formatText("'%s', line %llu: %s", input.path.c_str(), static_cast<unsigned long long>(line),
                                      what.c_str())};
  };
  // Ends the clause at hand; false when it fails.
  Verdict failed;
  auto endClause = [&]() {
    count++;
    if (missing != 0) {
      failed = {kFails, formatText("clause %llu (line %llu) holds variable %llu, which the model leaves unassigned: %s",
                                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(clauseLine),
                                   static_cast<unsigned long long>(missing), clauseText(clause).c_str())};
      return false;
    }
    if (!satisfied) {
      failed = {kFails, formatText("clause %llu (line %llu) is false under the model: %s",
                                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(clauseLine),
                                   clauseText(clause).c_str())};
      return false;
    }
    clause.clear();
    satisfied = false;
    return true;
  };

  while (!done) {
    char* data = input.buffer.data();
    char* p = data + input.pos;
    char* end = data + input.end;
    // A word never runs past `limit`: it stands just after a line's end
    // (or a blank in a line longer than the buffer), or at the data's end.
    char* limit = end;
    if (!input.eof) {
      char* cut = static_cast<char*>(memrchr(p, '\n', static_cast<size_t>(end - p)));
      if (!cut)
        for (char* q = end; q > p; q--)
          if (q[-1] == ' ' || q[-1] == '\t') {
            cut = q - 1;
            break;
          }
      if (!cut) {
        if (input.pos == 0 && input.end + 1 >= input.buffer.size()) return syntax("a word longer than 1 MiB");
        std::string error = refill(input);
        if (!error.empty()) return {kError, error};
        continue;
      }
      limit = cut + 1;
    }
    if (inComment) {
      char* newline = static_cast<char*>(memchr(p, '\n', static_cast<size_t>(limit - p)));
      p = newline ? newline : limit;
      inComment = !newline;
    }
    while (p < limit) {
      char c = *p;
      if (c == ' ' || c == '\t' || c == '\r') {
        p++;
      } else if (c == '\n') {
        line++;
        p++;
      } else if (c == '-' || static_cast<unsigned char>(c - '0') < 10) {
        bool negative = c == '-';
        if (negative) p++;
        const char* start = p;
        uint64_t v = 0;
        while (static_cast<unsigned char>(*p - '0') < 10 && p - start < 12) v = v * 10 + static_cast<uint64_t>(*p++ - '0');
        char after = *p;
        if (p == start || !(after == ' ' || after == '\n' || after == '\t' || after == '\r' || (after == '\0' && p == end)))
          return syntax(formatText("'%.*s' is no literal", static_cast<int>(std::min<ptrdiff_t>(p - start + 8, 24)),
                                   start - negative));
        if (v > variables)
          return syntax(formatText("variable %llu is beyond the %u of the problem line",
                                   static_cast<unsigned long long>(v), variables));
        if (clause.empty()) clauseLine = line;
        if (v == 0) {
          if (!endClause()) {
            input.pos = static_cast<size_t>(p - data);
            return failed;
          }
          continue;
        }
        clause.push_back(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
        uint8_t has = value[v];
        if (has == 0 && missing == 0) missing = v;
        satisfied |= has == (negative ? 2 : 1);
      } else if (c == 'c') {
        char* newline = static_cast<char*>(memchr(p, '\n', static_cast<size_t>(limit - p)));
        p = newline ? newline : limit;
        inComment = !newline;
      } else if (c == '%') {
        done = true;  // the end of the formula in the files of SATLIB
        break;
      } else {
        return syntax(formatText("unexpected '%s'", plainText(std::string(1, c)).c_str()));
      }
    }
    input.pos = static_cast<size_t>(p - data);
    if (input.eof && input.pos >= input.end) break;
    if (!done) {
      std::string error = refill(input);
      if (!error.empty()) return {kError, error};
    }
  }
  // A last clause without its 0 still counts.
  if (!clause.empty() && !endClause()) return failed;
  if (count != announced)
    printWarning(formatText("'%s' holds %llu clauses, its problem line says %llu", input.path.c_str(),
                            static_cast<unsigned long long>(count), static_cast<unsigned long long>(announced)));
  return {kHolds, formatText("the model satisfies every clause (%llu clauses, %u variables)",
                             static_cast<unsigned long long>(count), variables)};
}

Verdict checkDimacs(Source& input, int captureFd, const std::string& captureName) {
  uint32_t variables = 0;
  uint64_t clauses = 0, line = 1;
  std::string error = readDimacsHeader(input, variables, clauses, line);
  if (!error.empty()) return {kError, error};
  DimacsModel model;
  error = readDimacsModel(captureFd, captureName, variables, model);
  if (!error.empty()) return {kError, error};
  switch (model.answer) {
    case Answer::None: return {kUnchecked, "no answer in " + captureName};
    case Answer::Unknown: return {kUnchecked, "the answer is unknown"};
    case Answer::Unsat: return {kUnchecked, "the answer is unsat, which no model shows (a proof would)"};
    case Answer::Sat: break;
  }
  if (!model.sawModel) return {kUnchecked, "the answer is sat, but " + captureName + " holds no v line with a model"};
  if (!model.fault.empty()) return {kFails, model.fault};
  return checkDimacsClauses(input, model, variables, clauses, line);
}
