// The table's text format. A field that holds a comma, a double quote, CR
// or LF is written between double quotes with every inner quote doubled
// (RFC 4180); every other field is written byte for byte, so a table whose
// fields need no quotes reads as plain comma-separated lines. Records end
// with "\n"; a quoted field may hold line breaks. The lists (one label a
// line) quote a label the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends `field` to `out`, quoted when it must be.
void appendField(std::string& out, std::string_view field);

// Appends one list entry: the label, quoted when it must be, and "\n".
void appendListEntry(std::string& out, std::string_view label);

// One record of a table text, found from `pos`: `content` is the record
// without its line end ("\n", or "\r\n" as another system writes it), `next`
// where the following record starts, and `terminated` whether a line end
// was there (false for the last bytes of a text that a writer cut short). A
// field that opens a quote and does not close it where a field may end is
// no quoted field: the record then ends at the next "\n", as older tables,
// written without quoting, read. When no quote at all closes it before the
// end of the text, `unclosedQuote` says so: in a table that this harness
// writes, whose every such field is quoted, that is a row whose writer was
// stopped inside the field, after any line ends it held so far, and so a
// torn row like one without its line end.
struct Record {
  std::string_view content;
  size_t next = 0;
  bool terminated = false;
  bool unclosedQuote = false;
};
Record findRecord(std::string_view text, size_t pos);

// Splits a record's content into its fields, unquoted. A field is a view of
// `content`, or of `scratch` for a quoted field with doubled quotes.
void splitRecord(std::string_view content, std::vector<std::string_view>& fields, std::string& scratch);

// Calls `visit(line, record)` for every record of `text`, with the number of
// the line where it starts (from 1). Returns false when the last record has
// no line end.
template <typename Visit>
bool forEachRecord(std::string_view text, Visit visit) {
  size_t pos = 0, line = 1;
  while (pos < text.size()) {
    Record record = findRecord(text, pos);
    visit(line, record.content);
    if (!record.terminated) return false;
    // A record without a quote is one line; only a quoted one may span more.
    if (record.content.find('"') == std::string_view::npos) {
      line++;
    } else {
      for (size_t i = pos; i < record.next; i++) line += text[i] == '\n';
    }
    pos = record.next;
  }
  return true;
}

// The label of a list entry (a record without its line end): unquoted when
// it is one quoted field, else verbatim, as lists without quoting read.
std::string listLabel(std::string_view entry);
