#include "resultdir/names.h"

#include <unordered_set>

std::vector<std::string> captureNames(const std::vector<std::string>& labels) {
  // Every label is reserved before any number is handed out, so that a
  // repeated label never takes the name of another input's label.
  std::unordered_set<std::string> labelSet(labels.begin(), labels.end()), given;
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const std::string& label : labels) {
    std::string name = given.count(label) == 0
                           ? label
                           : freeCaptureName(label, [&](const std::string& n) {
                               return given.count(n) != 0 || labelSet.count(n) != 0;
                             });
    given.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}
