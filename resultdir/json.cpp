/*
 * Parses JSON text into a tree of JsonValue and writes a tree or a single string back as JSON.
 * parseJson resets the value and runs a JsonParser, a recursive descent whose methods share one
 * position and keep the first error. jsonText walks the tree and leaves strings and member names
 * to jsonString. Bytes outside UTF-8 survive the round trip, because jsonString writes each as an
 * escape that parseString turns back into the same byte.
 */
#include "resultdir/json.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// The length of the valid UTF-8 sequence at `at` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 when none starts there.
// Python's decoder takes the same sequences, so the bytes outside them are
// what 'surrogateescape' escapes one by one.
size_t utf8Length(std::string_view text, size_t at) {
  // Past the end this gives 0, which fails every range test below, so a sequence cut off by the
  // end of the text yields 0 without a separate length check. `at` itself must be inside the text.
  auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto tail = [&](size_t i) { return byte(i) >= 0x80 && byte(i) <= 0xBF; };
  unsigned c = byte(0);
  if (c < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms, so
  // these fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The narrower second byte shuts out overlong forms after 0xE0 and surrogates after 0xED. E2
    // 82 AC gives 3; ED A0 80 gives 0, as A0 is above 9F.
    unsigned low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return byte(1) >= low && byte(1) <= high && tail(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // In the same way 0xF0 needs at least 0x90, or the code would fit three bytes, and 0xF4 at
    // most 0x8F, or it would pass U+10FFFF.
    unsigned low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= low && byte(1) <= high && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// operator[] returns references to this, so it has to outlive every lookup.
const JsonValue nullValue;

// Nesting deeper than this is no meta.json, and would only spend the stack.
constexpr int maxDepth = 64;

// Each value method starts with pos_ on the first character of its value and on success leaves it
// just behind the last. The parser holds a view, so the text must outlive it.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  std::string parse(JsonValue& value) {
    skipSpace();
    if (!parseValue(value, 0)) return error_;
    skipSpace();
    // "{} x" is refused at byte 3, although `value` already holds the object.
    if (pos_ != text_.size()) return fail("text after the value");
    return "";
  }

 private:
  // The first message stays, with the position where it arose.
  std::string fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(pos_);
    return error_;
  }
  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      pos_++;
  }
  bool literal(std::string_view word) {
    // Moves only on a match. In "nullx" the word matches and the "x" is left for the caller to
    // refuse.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool parseValue(JsonValue& value, int depth) {
    // fail records the message, and the comma operator then makes the result false. The outermost
    // value has depth 0, so 65 nested arrays pass and the 66th is refused.
    if (depth > maxDepth) return fail("nesting too deep"), false;
    if (pos_ >= text_.size()) return fail("unexpected end"), false;
    char c = text_[pos_];
    if (c == '{') return parseObject(value, depth);
    if (c == '[') return parseArray(value, depth);
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      return parseString(value.text);
    }
    if (literal("null")) {
      value.kind = JsonValue::Kind::Null;
      return true;
    }
    if (literal("true") || literal("false")) {
      value.kind = JsonValue::Kind::Bool;
      value.boolean = c == 't';
      return true;
    }
    // Any other character ends up here, so a stray "x" is reported as "no value".
    return parseNumber(value);
  }
  bool digits() {
    size_t start = pos_;
    while (pos_ < text_.size() && isdigit(static_cast<unsigned char>(text_[pos_]))) pos_++;
    return pos_ > start;
  }
  bool parseNumber(JsonValue& value) {
    size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') pos_++;
    // A leading 0 ends the integer part: "012" is read as 0, and the "12" left over is an error
    // for the caller.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      pos_++;  // no leading zeros
    } else if (!digits()) {
      return fail("no value"), false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      pos_++;
      if (!digits()) return fail("no digits after the point"), false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      pos_++;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) pos_++;
      if (!digits()) return fail("no digits in the exponent"), false;
    }
    value.kind = JsonValue::Kind::Number;
    // The spelling is kept next to the converted number so that jsonText can write it back
    // unchanged: "1.10" stays "1.10".
    value.text = std::string(text_.substr(start, pos_ - start));
    value.number = strtod(value.text.c_str(), nullptr);
    return true;
  }
  // Splits the code into groups of six bits from the low end. 0x20AC becomes E2 82 AC. The caller
  // must have replaced surrogates, since they would be encoded here like any other code.
  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // On a bad digit pos_ has already moved, so a caller that wants to go on must restore it.
  bool hex4(unsigned& code) {
    if (pos_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; i++) {
      char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool parseString(std::string& out) {
    pos_++;  // the opening quote
    out.clear();
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control byte in a string"), false;
      if (c != '\\') {
        // Bytes outside UTF-8 are taken as they are: an older vemlox wrote
        // names so.
        out += c;
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unterminated string.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return fail("a bad \\u escape"), false;
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            // A surrogate pair makes one code point.
            size_t back = pos_;
            pos_ += 2;
            unsigned low = 0;
            if (hex4(low) && low >= 0xDC00 && low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = back;
              code = 0xFFFD;
            }
          } else if (code >= 0xDC80 && code <= 0xDCFF) {
            // A byte outside UTF-8, as jsonString and Python's
            // 'surrogateescape' write it.
            out += static_cast<char>(code & 0xFF);
            break;
          } else if (code >= 0xD800 && code < 0xE000) {
            // Any other lone half has no UTF-8 form; it stands as U+FFFD.
            code = 0xFFFD;
          }
          appendUtf8(out, code);
          break;
        }
        default: return fail("a bad escape"), false;
      }
    }
    return fail("an unterminated string"), false;
  }
  bool parseArray(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Array;
    pos_++;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      pos_++;
      return true;
    }
    for (;;) {
      // The item is added first and parsed in place, so after an error the array holds an
      // unfinished last item. "[1,]" fails because the comma demands another value.
      value.items.emplace_back();
      skipSpace();
      if (!parseValue(value.items.back(), depth + 1)) return false;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        pos_++;
        return true;
      }
      return fail("no ',' or ']' in an array"), false;
    }
  }
  bool parseObject(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Object;
    pos_++;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      pos_++;
      return true;
    }
    for (;;) {
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("no member name"), false;
      // A repeated name is not refused: both members stay, in text order, and operator[] finds the
      // first.
      value.members.emplace_back();
      if (!parseString(value.members.back().first)) return false;
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("no ':' after a member name"), false;
      pos_++;
      skipSpace();
      if (!parseValue(value.members.back().second, depth + 1)) return false;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        pos_++;
        return true;
      }
      return fail("no ',' or '}' in an object"), false;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool validUtf8(std::string_view text) {
  // The body sets `length` before the loop step adds it. Empty text counts as valid.
  for (size_t i = 0, length; i < text.size(); i += length)
    if ((length = utf8Length(text, i)) == 0) return false;
  return true;
}

// Works on whole UTF-8 sequences: longer ones are copied unchanged, single bytes are escaped where
// needed.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  char code[8];
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    size_t length = utf8Length(text, i);
    if (length == 0) {
      snprintf(code, sizeof code, "\\udc%02x", static_cast<unsigned char>(c));
      out += code;
      i++;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    i++;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // JSON forbids raw bytes below 0x20 in strings. 0x7f would be allowed but is escaped as
        // well.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// An absent name or a value that is no object gives the null value, so lookups can be chained
// without testing each step.
const JsonValue& JsonValue::operator[](const char* name) const {
  if (kind != Kind::Object) return nullValue;
  for (const auto& [key, value] : members)
    if (key == name) return value;
  return nullValue;
}

std::string parseJson(std::string_view text, JsonValue& value) {
  // Drops what an earlier parse left, because the parser appends to items and members. After an
  // error `value` may be partly filled.
  value = JsonValue();
  return JsonParser(text).parse(value);
}

std::string jsonText(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return value.boolean ? "true" : "false";
    // A number built in code may have no spelling and is formatted from its value.
    case JsonValue::Kind::Number: return value.text.empty() ? std::to_string(value.number) : value.text;
    case JsonValue::Kind::String: return jsonString(value.text);
    case JsonValue::Kind::Array: {
      std::string out = "[";
      for (size_t i = 0; i < value.items.size(); i++) out += (i ? ", " : "") + jsonText(value.items[i]);
      return out + "]";
    }
    case JsonValue::Kind::Object: {
      std::string out = "{";
      for (size_t i = 0; i < value.members.size(); i++)
        out += (i ? ", " : "") + jsonString(value.members[i].first) + ": " + jsonText(value.members[i].second);
      return out + "}";
    }
  }
  // Each kind above returns, so only a value outside the listed kinds gets here.
  return "null";
}
