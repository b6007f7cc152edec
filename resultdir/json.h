// JSON text, for the result directory's meta.json and the reports.
#pragma once

#include <string>
#include <string_view>

// A JSON string literal, quotes included; control bytes escaped.
std::string jsonString(std::string_view text);
