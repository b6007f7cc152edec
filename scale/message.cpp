/*
 * Writes one prefixed message line to stderr in three separate stdio calls.
 */
#include "scale/message.h"

#include <cstdarg>
#include <cstdio>

void printShardError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("vemlox-shard: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}
