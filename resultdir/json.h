// JSON text, for the result directory's meta.json and the reports: the one
// writer and the one reader of every command. Names may hold any bytes; a
// byte that is not part of valid UTF-8 is written as the escape \udcXX (XX
// its value), as Python's 'surrogateescape' reads and writes it, and the
// reader gives the byte back, so that a name goes through a JSON text and
// comes out the same.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A JSON string literal, quotes included; control bytes escaped, and every
// byte outside valid UTF-8 as \udcXX.
std::string jsonString(std::string_view text);

// Whether `text` is valid UTF-8 throughout (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), as a browser or Python decodes
// it without replacing anything.
bool validUtf8(std::string_view text);

// A JSON value. Strings hold bytes: UTF-8, and the bytes of \udcXX escapes.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes; a number's text as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member `name` of an object; null for a missing one or a non-object.
  const JsonValue& operator[](const char* name) const;
  bool isNumber() const { return kind == Kind::Number; }
  bool isString() const { return kind == Kind::String; }
  bool isObject() const { return kind == Kind::Object; }
  bool isArray() const { return kind == Kind::Array; }
};

// Parses a whole JSON text (RFC 8259). Returns the error ("... at byte N"),
// empty on success.
std::string parseJson(std::string_view text, JsonValue& value);

// The value as JSON text, on one line, strings through jsonString: what
// parseJson reads back as the same value.
std::string jsonText(const JsonValue& value);
