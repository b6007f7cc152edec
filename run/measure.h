// Making the batch's measuring backend: what the machine offers is found
// out, the backend chosen (chooseBackend), and made; /proc is the last
// resort, and the choice says why it was taken.
#pragma once

#include "run/backend.h"

#include <memory>

// Never fails; `choice.why` says why /proc is sampled when it is, and
// `choice.warning` what cannot be enforced at all.
std::unique_ptr<Backend> makeBackend(const BackendWish& wish, BackendChoice& choice);
