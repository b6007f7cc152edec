/*
 * Formats one message straight onto stderr, prefix first and newline last.
 */
#include "run/message.h"

#include <cstdarg>
#include <cstdio>

void printError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("vemlox: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}
