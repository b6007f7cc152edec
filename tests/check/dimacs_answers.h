// The inputs of the example DIMACS set with their answers, from its
// answers file (lines "INPUT ANSWER").
#pragma once

#include "support.h"

#include <map>
#include <sstream>
#include <string>

inline std::map<std::string, std::string> dimacsAnswers() {
  std::map<std::string, std::string> answers;
  std::istringstream lines(readFile(std::string(EXAMPLES_DIR) + "/dimacs/answers"));
  std::string name, answer;
  while (lines >> name >> answer) answers[name] = answer;
  return answers;
}
