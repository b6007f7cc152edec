/*
 * Builds escaped copies of a text byte by byte, each function for one output format.
 */
#include "report/escape.h"

#include "resultdir/message.h"

static bool isControl(char c) {
  // Where char is signed, a byte of a UTF-8 sequence is negative and would pass for a control byte
  // without this.
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

std::string htmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string gnuplotString(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "''";
    else
      out += isControl(c) ? '?' : c;
  }
  return out + "'";
}

std::string markdownCell(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash is escaped too, or one standing before a '|' would undo its escape.
    if (c == '|' || c == '\\') out += '\\';
    out += c;
  }
  return plainText(out);
}
