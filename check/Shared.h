#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace check {

// What a call was for: loading the library, setting up a check, the thing
// the check looks at, tearing down, or an out-of-contract probe.
enum class Phase { Load, Setup, Test, Teardown, Probe };

// Memory a child writes and its parent reads, mapped shared before the fork,
// so that what a child saw survives its crash, exit or hang. The report is
// lines of one kind letter and tab-separated fields (see Child.h).
struct Shared {
    std::atomic<int64_t> callStartNs{0}; // CLOCK_MONOTONIC; 0 between calls
    int fn = -1;                         // the call in progress or the last one
    Phase phase = Phase::Load;
    char call[96]{};
    int faultSignal = 0;
    uintptr_t faultAddress = 0;
    uintptr_t guardedBuffer = 0; // the buffer placed against guard pages
    size_t used = 0;
    char report[64 * 1024]{};

    void Append(char kind, std::string_view text);
};

int64_t NowNs();

} // namespace check
