// Messages of the harness itself: one line on standard error, one prefix.
#pragma once

// Prints "vemlox: " and the formatted text, then a newline, on stderr.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
