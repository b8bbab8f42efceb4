#pragma once

#include <cstdint>

namespace tarvik::sim {

// For tests that link the simulator statically: sets the time stamp of the
// next sample a started device hands out (an offset from its count of
// samples, which goes on as before), so the carry into the time stamp's high
// word can be reached without running for 50 days. Not exported from the
// shared library.
void SetNextTimeStamp(uint64_t stamp);

} // namespace tarvik::sim
