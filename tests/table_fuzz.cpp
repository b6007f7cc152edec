// libFuzzer target for the table's reader, which reads what others wrote:
// on any bytes, reading them as a table stays inside them and ends; and a
// table written from fields that the input gives (0x00 ends a field, 0x01 a
// record) reads back as those very fields, as does a list of labels.
#include "resultdir/csv.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void readAnyBytes(std::string_view text) {
  std::vector<std::string_view> fields;
  std::string scratch;
  for (size_t pos = 0; pos < text.size();) {
    Record record = findRecord(text, pos);
    if (record.next <= pos || record.next > text.size()) abort();
    if (record.content.data() != text.data() + pos || record.content.size() > record.next - pos) abort();
    splitRecord(record.content, fields, scratch);
    if (fields.empty()) abort();
    pos = record.next;
  }
  forEachRecord(text, [](size_t, std::string_view) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readAnyBytes(bytes);

  std::vector<std::vector<std::string>> table(1, std::vector<std::string>(1));
  for (char c : bytes) {
    if (c == '\0') {
      table.back().emplace_back();
    } else if (c == '\1') {
      table.emplace_back(1);
    } else {
      table.back().back() += c;
    }
  }
  std::string text, list;
  for (const auto& row : table) {
    for (size_t i = 0; i < row.size(); i++) {
      if (i) text += ',';
      appendField(text, row[i]);
    }
    text += '\n';
    appendListEntry(list, row[0]);
  }
  std::vector<std::vector<std::string>> read;
  std::vector<std::string_view> fields;
  std::string scratch;
  bool whole = forEachRecord(text, [&](size_t, std::string_view record) {
    if (findRecord(record, 0).unclosedQuote) abort();
    splitRecord(record, fields, scratch);
    read.emplace_back(fields.begin(), fields.end());
  });
  if (!whole || read != table) abort();
  size_t entry = 0;
  whole = forEachRecord(list, [&](size_t, std::string_view record) {
    if (entry >= table.size() || listLabel(record) != table[entry++][0]) abort();
  });
  if (!whole || entry != table.size()) abort();
  return 0;
}
