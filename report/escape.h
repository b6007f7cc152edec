// Names of configurations and keys come from directory names and tables, so
// they may hold anything. Every output format gets them through one of
// these, never verbatim.
#pragma once

#include <string>

// A JSON string literal, quotes included.
std::string jsonString(const std::string& text);

// Text for HTML element content and attribute values.
std::string htmlText(const std::string& text);

// A gnuplot single-quoted string literal, quotes included. Gnuplot reads no
// escapes inside single quotes except '' for one quote; a control byte
// would end the command, so it becomes '?'.
std::string gnuplotString(const std::string& text);

// A CSV field, quoted only when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

// A Markdown table cell: '|' escaped, control bytes replaced by '?'.
std::string markdownCell(const std::string& text);

// Text for a terminal: control bytes replaced by '?'.
std::string plainText(const std::string& text);
