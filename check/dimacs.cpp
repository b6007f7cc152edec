#include "check/dimacs.h"

#include "resultdir/message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// ---------------------------------------------------------------- model ---

namespace {

// Where the model's values are kept: a byte a variable up to the largest
// that costs no more than the variables assigned would in the map (64
// bytes each, about an entry's cost), or 64 Ki bytes whatever their
// number; the map holds the few beyond. So a literal far out, such as
// 2147483647 beside a handful of small ones, costs an entry, not 2 GiB.
const size_t kDenseFloor = size_t(1) << 16;
const size_t kDensePerVariable = 64;

struct ModelStore {
  explicit ModelStore(DimacsModel& m) : model(m) {}
  DimacsModel& model;
  uint64_t assigned = 0;      // variables with a value
  size_t settleAt = 1024;     // the map's size at which it is looked over again

  size_t denseLimit() const {
    return static_cast<size_t>(std::max<uint64_t>(kDenseFloor, assigned * kDensePerVariable));
  }

  // The vector grown to `size` bytes, with the map's variables below it
  // moved into it: a variable stands in one place only.
  void grow(size_t size) {
    model.value.resize(size, 0);
    for (auto it = model.sparse.begin(); it != model.sparse.end();) {
      if (it->first < size) {
        model.value[it->first] = it->second;
        it = model.sparse.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Variable v (unassigned) given `value`.
  void put(uint32_t v, uint8_t value) {
    assigned++;
    if (v >= model.value.size() && v < denseLimit())
      grow(std::min(denseLimit(), std::max<size_t>(size_t(v) + 1, 2 * model.value.size())));
    if (v < model.value.size()) {
      model.value[v] = value;
      return;
    }
    model.sparse[v] = value;
    if (model.sparse.size() >= settleAt) {
      settle();
      settleAt = 2 * model.sparse.size() + 1024;
    }
  }

  // The vector grown over the map's variables that it may now hold, as the
  // count of those assigned has grown (a model listed from its largest
  // variable down, say).
  void settle() {
    size_t limit = denseLimit(), top = 0;
    for (const auto& entry : model.sparse)
      if (entry.first < limit && entry.first >= top) top = size_t(entry.first) + 1;
    if (top > model.value.size()) grow(top);
  }
};

// The state of one line of the solver's output as it streams past.
struct ModelReader {
  ModelReader(DimacsModel& m, const std::string& n, uint32_t max) : model(m), store(m), name(n), maxVariable(max) {}
  DimacsModel& model;
  ModelStore store;
  const std::string& name;
  uint32_t maxVariable;
  uint64_t line = 1;
  // The line's bytes with each run of blanks and tabs as one blank, for
  // answerOfLine, which reads them as it would the whole line: an answer
  // line is at most 18 bytes so, and a line longer than head keeps is none.
  std::string head;
  bool longLine = false;
  bool vLine = false;
  // The word being read in a v line.
  std::string word;      // its first bytes, for the fault's text
  size_t wordSize = 0;
  bool negative = false, digits = false, bad = false;
  uint64_t number = 0;

  // Bytes past this are dropped, so head stays small however long the line is. A line of 65 bytes
  // sets longLine and is not tried as an answer.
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
      uint8_t kept = model.of(number);
      if (kept == 0)
        store.put(static_cast<uint32_t>(number), value);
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
    // An empty head also tells readDimacsModel that no line is pending at the end of the output.
    head.clear();
    longLine = vLine = false;
    line++;
  }

  static bool delimits(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

  void take(char c) {
    if (c == '\n') {
      endLine();
      return;
    }
    if (vLine) {
      if (delimits(c)) {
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
    bool blank = c == ' ' || c == '\t';
    if (blank && head.size() == 1 && head[0] == 'v') {
      vLine = true;
      model.sawModel = true;
      return;
    }
    if (longLine || (blank && !head.empty() && head.back() == ' ')) return;
    if (head.size() < kHead)
      head += blank ? ' ' : c;
    else
      longLine = true;
  }
};

}  // namespace

std::string readDimacsModel(int fd, const std::string& name, uint32_t maxVariable, DimacsModel& model) {
  model.value.clear();
  model.sparse.clear();
  ModelReader reader(model, name, maxVariable);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot("read", name, errno);
    if (n == 0) break;
    const char* end = buffer + n;
    for (const char* p = buffer; p < end;) {
      // In a v line, a whole literal in the buffer that is new to the model
      // and within its vector is taken at once; anything else, and a word
      // that the buffer's end cuts, byte by byte.
      if (reader.vLine && reader.wordSize == 0) {
        while (p < end && *p == ' ') p++;
        if (p == end) break;
        const char* q = p + (*p == '-');
        uint64_t number = 0;
        const char* digits = q;
        while (q < end && q - digits < 10 && *q >= '0' && *q <= '9') number = number * 10 + static_cast<uint64_t>(*q++ - '0');
        if (q < end && q > digits && (ModelReader::delimits(*q) || *q == '\n') && number > 0 &&
            number <= maxVariable && number < model.value.size() && model.value[number] == 0) {
          model.value[number] = *p == '-' ? 2 : 1;
          reader.store.assigned++;
          p = q;
          continue;
        }
      }
      reader.take(*p++);
    }
  }
  if (!reader.head.empty() || reader.vLine || reader.longLine) reader.endLine();  // a last line without its '\n'
  reader.store.settle();
  return "";
}

// -------------------------------------------------------------- clauses ---

std::string readDimacsHeader(Source& input, uint32_t& variables, uint64_t& clauses, uint64_t& line) {
  line = 1;
  for (;;) {
    char* data = input.buffer.data();
    char* newline = static_cast<char*>(memchr(data + input.pos, '\n', input.end - input.pos));
    if (!newline && !input.eof) {
      // One unfinished line fills the buffer from its start, so there is no room to read on to its
      // end.
      if (input.pos == 0 && input.end + 1 >= input.buffer.size())
        return formatText("'%s': line %llu is too long for a comment or problem line", input.path.c_str(),
                          static_cast<unsigned long long>(line));
      std::string error = refill(input);
      if (!error.empty()) return error;
      continue;
    }
    char* lineEnd = newline ? newline : data + input.end;
    std::string text(data + input.pos, lineEnd);
    // The position moves past the line before it is judged, so after the problem line it stands at
    // the first byte of the clauses.
    input.pos = newline ? static_cast<size_t>(newline + 1 - data) : input.end;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    if (first != std::string::npos && text[first] == 'p') {
      char cnf[8] = "";
      unsigned long long v = 0, c = 0;
      char extra = 0;
      // A result of 3 means that nothing but blanks follows the two counts, since any other byte
      // would fill extra and give 4. The search for '-' is needed because %llu accepts '-1' and
      // wraps it to a huge count.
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

Verdict checkDimacs(Source& input, int captureFd, const std::string& captureName, Answer claimed,
                    const ClauseReading& how, const ProofRequest* proof) {
  uint32_t variables = 0;
  uint64_t clauses = 0, line = 1;
  std::string error = readDimacsHeader(input, variables, clauses, line);
  if (!error.empty()) return {kError, error};
  DimacsModel model;
  error = readDimacsModel(captureFd, captureName, variables, model);
  if (!error.empty()) return {kError, error};
  Answer answer = model.answer;
  if (claimed != Answer::None) {
    if (answer != Answer::None && answer != claimed)
      return {kFails, formatText("%s by --answer, but the last answer line of %s says %s", answerName(claimed),
                                 captureName.c_str(), answerName(answer))};
    answer = claimed;
  }
  switch (answer) {
    case Answer::None: return {kUnchecked, "no answer in " + captureName};
    case Answer::Unknown: return {kUnchecked, "unknown, which no model or proof shows"};
    case Answer::Unsat:
      if (proof) return checkUnsatProof(input, line, *proof);
      return {kUnchecked, "unsat, which no model shows (a proof would)"};
    case Answer::Sat: break;
  }
  if (!model.sawModel) return {kUnchecked, "sat, but " + captureName + " holds no v line with a model"};
  if (!model.fault.empty()) return {kFails, "sat, " + model.fault};
  Verdict verdict = checkDimacsClauses(input, model, variables, clauses, line, how);
  if (verdict.status != kError) verdict.text = "sat, " + verdict.text;
  return verdict;
}
