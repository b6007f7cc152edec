// The clause reader as it was before it read in blocks on several threads:
// one byte loop over a 1 MiB buffer. The tests hold the reader of today to
// its verdicts and texts, on inputs cut at every place.
#pragma once

#include "check/dimacs.h"
#include "resultdir/message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

// The clause's literals as DIMACS writes them, the first 20 of them.
inline std::string clauseText(const std::vector<int64_t>& clause) {
  std::string text;
  for (size_t i = 0; i < clause.size() && i < 20; i++) text += formatText("%lld ", static_cast<long long>(clause[i]));
  if (clause.size() > 20) text += formatText("... (%zu literals) ", clause.size());
  return text + "0";
}

inline Verdict checkDimacsClauses(Source& input, const DimacsModel& model, uint32_t variables, uint64_t announced,
                           uint64_t line) {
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
        uint8_t has = model.of(v);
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
  return {kHolds, "the model satisfies every clause " + clauseCounts(count, largestVariable(model), announced, variables)};
}

}  // namespace reference
