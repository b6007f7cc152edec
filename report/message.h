// Messages of vemlox-report: one line on standard error, one prefix.
#pragma once

#include <string>

void printError(const std::string& text);    // "vemlox-report: TEXT"
void printWarning(const std::string& text);  // "vemlox-report: warning: TEXT"
