// The capture names of a batch's runs. A run's captures are named after its
// label (LABEL.stdout, LABEL.stderr); a run whose label an earlier run of
// the batch had gets a name of its own, the label with the next free
// number: "p.smt2.2", "p.smt2.3", ..., skipping a name that another label
// of the batch already is. A batch without repeated labels names every
// capture after its label, as always.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The label the harness gives the run of an input: its name after the
// last '/', the File column and the captures' name.
std::string inputLabel(std::string_view input);

// The labels of `inputs`, in their order.
std::vector<std::string> inputLabels(const std::vector<std::string>& inputs);

// Whether two of `labels` are the same: then the batch notes each list
// entry before it writes it (.listed), and its captures are named apart.
bool labelsRepeat(const std::vector<std::string>& labels);

// The capture name of each of `labels`, in their order.
std::vector<std::string> captureNames(const std::vector<std::string>& labels);

// The name for a capture of `label` where `taken` already holds those of
// the names that are in use: the label itself when free, else the label
// with the next free number. `taken` is a predicate over names.
template <typename Taken>
std::string freeCaptureName(const std::string& label, Taken taken) {
  if (!taken(label)) return label;
  for (unsigned long k = 2;; k++) {
    std::string name = label + "." + std::to_string(k);
    if (!taken(name)) return name;
  }
}
