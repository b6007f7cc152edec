// Messages of vemlox-shard: one line on standard error, one prefix.
#pragma once

// Prints "vemlox-shard: " and the formatted text, then a newline, on stderr.
void printShardError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
