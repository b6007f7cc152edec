// libFuzzer target for the JSON reader, which reads the meta.json files of
// other harnesses and other hands: on any bytes it ends without a fault; a
// text it takes, written again, reads back as the same value; and any bytes
// written as a JSON string read back as those bytes.
#include "resultdir/json.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  if (parseJson(bytes, value).empty()) {
    std::string again = jsonText(value);
    JsonValue reread;
    if (!parseJson(again, reread).empty() || jsonText(reread) != again) abort();
  }
  std::string literal = jsonString(bytes);
  if (!validUtf8(literal)) abort();
  JsonValue text;
  if (!parseJson(literal, text).empty() || !text.isString() || text.text != bytes) abort();
  return 0;
}
