// Diagnostics of every vemlox command: one line on standard error under the
// program's own prefix, which each main sets once. Functions below main
// return their errors as text; the caller that decides what happens next
// prints them.
#pragma once

#include <string>

// "vemlox", "vemlox-report" or "vemlox-shard".
void setProgramName(const char* name);

// "NAME: TEXT" and "NAME: warning: TEXT". Names, paths and values in a text
// may come from anywhere; control bytes in it become '?', so that it stays
// one line and never reaches the terminal as a control sequence.
void printError(const std::string& text);
void printWarning(const std::string& text);

// printf into a string.
std::string formatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// "cannot VERB 'PATH': REASON", the shape of every failed operation.
std::string cannot(const char* verb, const std::string& path, int error);

// The text with every control byte (C0, DEL, and C1 in UTF-8) replaced by '?'.
std::string plainText(const std::string& text);

// ---- the status line ----------------------------------------------------
// vemlox's progress line and vemlox-shard work's figures: one line on
// standard error, redrawn in place while standard error is a terminal.

// "H:MM:SS" of a span of seconds (0:00:00 for less than none).
std::string clockText(double seconds);

// Draws `line` in place of the line drawn before ("\r", then erase to its
// end), cut to one column less than the terminal is wide: a longer line
// would wrap, and "\r" would no longer return to its start. False when the
// write failed.
bool drawStatusLine(std::string line);

// Erases the line drawn. False when the write failed.
bool eraseStatusLine();
