#pragma once

#include "Child.h"

#include <vector>

namespace check {

// A call outside the contract, tried in a child of its own: what it does is
// reported, never judged, except for what it throws (the faults check).
struct Probe {
    const char* title;
    Body body;
};
const std::vector<Probe>& Probes();

} // namespace check
