#pragma once

#include <cstdint>

namespace tarvik::sim {

// For tests that link the simulator statically: sets the time stamp of the
// next sample a started device hands out, so the carry into its high word can
// be reached without running for 50 days. Not exported from the shared library.
void SetSampleIndex(uint64_t index);

} // namespace tarvik::sim
