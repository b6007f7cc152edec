// Names of configurations and keys come from directory names and tables, so
// they may hold anything. Every output format gets them escaped, never
// verbatim: through one of these, jsonString (resultdir/json.h) for json,
// appendField (resultdir/csv.h) for csv and plainText (resultdir/message.h)
// for text.
#pragma once

#include <string>

// Text for HTML element content and attribute values.
std::string htmlText(const std::string& text);

// A gnuplot single-quoted string literal, quotes included. Gnuplot reads no
// escapes inside single quotes except '' for one quote; a control byte
// would end the command, so it becomes '?'.
std::string gnuplotString(const std::string& text);

// A Markdown table cell: '|' escaped, control bytes replaced by '?' as on
// the terminal (plainText), where Markdown is read as often as rendered.
std::string markdownCell(const std::string& text);
