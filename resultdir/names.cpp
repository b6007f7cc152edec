/*
 * Turns input paths into labels, and the labels of a batch into the names of its capture files.
 * Repeats are settled in input order from the label list alone, so the same inputs in the same
 * order give the same names on each call.
 */
#include "resultdir/names.h"

#include <algorithm>
#include <unordered_set>

std::string inputLabel(std::string_view input) {
  size_t slash = input.rfind('/');
  return std::string(slash == std::string_view::npos ? input : input.substr(slash + 1));
}

std::vector<std::string> inputLabels(const std::vector<std::string>& inputs) {
  std::vector<std::string> labels;
  labels.reserve(inputs.size());
  for (const std::string& input : inputs) labels.push_back(inputLabel(input));
  return labels;
}

bool labelsRepeat(const std::vector<std::string>& labels) {
  std::vector<std::string> sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

std::vector<std::string> captureNames(const std::vector<std::string>& labels) {
  // Every label is reserved before any number is handed out, so that a
  // repeated label never takes the name of another input's label.
  std::unordered_set<std::string> labelSet(labels.begin(), labels.end()), given;
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const std::string& label : labels) {
    // The first run with a label keeps it. With the labels p, p and p.2, the second p passes over
    // p.2, which is the third run's label, and becomes p.3.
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
