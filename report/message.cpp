#include "report/message.h"

#include <cstdio>

void printError(const std::string& text) {
  fprintf(stderr, "vemlox-report: %s\n", text.c_str());
}

void printWarning(const std::string& text) {
  fprintf(stderr, "vemlox-report: warning: %s\n", text.c_str());
}
