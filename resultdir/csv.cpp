#include "resultdir/csv.h"

#include <cstring>

namespace {

bool needsQuotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

// Where the quoted field whose opening quote is at `open` ends: the position
// after its closing quote, when a field may end there (a comma, a line end
// or the end of `text`); npos when it does not close so. `doubled` tells
// whether it holds doubled quotes, `unclosed` whether no quote closes it
// before the end of `text`.
size_t quotedEnd(std::string_view text, size_t open, bool& doubled, bool& unclosed) {
  doubled = false;
  unclosed = false;
  for (size_t at = open + 1;;) {
    size_t quote = text.find('"', at);
    if (quote == std::string_view::npos) {
      unclosed = true;
      return std::string_view::npos;
    }
    size_t after = quote + 1;
    if (after < text.size() && text[after] == '"') {
      doubled = true;
      at = after + 1;
      continue;
    }
    if (after == text.size() || text[after] == ',' || text[after] == '\n') return after;
    if (text[after] == '\r' && (after + 1 == text.size() || text[after + 1] == '\n')) return after;
    return std::string_view::npos;
  }
}

// The record as one line, for text that holds no well-formed quoting.
Record lineRecord(std::string_view text, size_t pos) {
  Record record;
  size_t end = text.find('\n', pos);
  record.terminated = end != std::string_view::npos;
  if (!record.terminated) end = text.size();
  record.next = record.terminated ? end + 1 : end;
  size_t contentEnd = end > pos && text[end - 1] == '\r' ? end - 1 : end;
  record.content = text.substr(pos, contentEnd - pos);
  return record;
}

}  // namespace

void appendField(std::string& out, std::string_view field) {
  if (!needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendListEntry(std::string& out, std::string_view label) {
  appendField(out, label);
  out += '\n';
}

Record findRecord(std::string_view text, size_t pos) {
  Record line = lineRecord(text, pos);
  // Nearly every record holds no quote at all: it is its line.
  if (line.content.find('"') == std::string_view::npos) return line;
  size_t at = pos;
  for (;;) {
    // At the start of a field.
    if (at < text.size() && text[at] == '"') {
      bool doubled, unclosed;
      at = quotedEnd(text, at, doubled, unclosed);
      if (at == std::string_view::npos) {
        line.unclosedQuote = unclosed;
        return line;
      }
    } else {
      at = text.find_first_of(",\n", at);
      if (at == std::string_view::npos) at = text.size();
    }
    if (at < text.size() && text[at] == ',') {
      at++;
      continue;
    }
    // At a line end ("\n", or "\r\n" after a closing quote) or the end.
    if (at < text.size() && text[at] == '\r') at++;
    Record record;
    record.terminated = at < text.size();
    record.next = record.terminated ? at + 1 : at;
    size_t end = at;
    if (record.terminated && end > pos && text[end - 1] == '\r') end--;
    record.content = text.substr(pos, end - pos);
    return record;
  }
}

void splitRecord(std::string_view content, std::vector<std::string_view>& fields, std::string& scratch) {
  fields.clear();
  scratch.clear();
  bool anyQuote = content.find('"') != std::string_view::npos;
  if (anyQuote) scratch.reserve(content.size());  // never moves: the views into it stay valid
  size_t at = 0;
  for (;;) {
    size_t end;
    bool doubled = false, unclosed = false;
    if (anyQuote && at < content.size() && content[at] == '"' &&
        (end = quotedEnd(content, at, doubled, unclosed)) != std::string_view::npos) {
      std::string_view inner = content.substr(at + 1, end - at - 2);
      if (!doubled) {
        fields.push_back(inner);
      } else {
        size_t start = scratch.size();
        for (size_t i = 0; i < inner.size(); i++) {
          scratch += inner[i];
          if (inner[i] == '"') i++;
        }
        fields.push_back(std::string_view(scratch).substr(start));
      }
    } else {
      end = content.find(',', at);
      if (end == std::string_view::npos) end = content.size();
      fields.push_back(content.substr(at, end - at));
    }
    if (end >= content.size()) return;
    at = end + 1;
  }
}

std::string listLabel(std::string_view entry) {
  if (entry.empty() || entry[0] != '"') return std::string(entry);
  std::vector<std::string_view> fields;
  std::string scratch;
  splitRecord(entry, fields, scratch);
  return fields.size() == 1 ? std::string(fields[0]) : std::string(entry);
}
