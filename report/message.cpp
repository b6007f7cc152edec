#include "report/message.h"

#include "report/escape.h"

#include <cstdio>

// Names and keys in a message come from tables and directory names; a line
// break or an escape sequence in one must not break the line or the terminal.
void printError(const std::string& text) {
  fprintf(stderr, "vemlox-report: %s\n", plainText(text).c_str());
}

void printWarning(const std::string& text) {
  fprintf(stderr, "vemlox-report: warning: %s\n", plainText(text).c_str());
}
