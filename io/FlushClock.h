#pragma once

#include <time.h>

#include <cstdint>

// When what a recording has buffered is next due on disk: twice a second,
// so that a kill or a crash loses at most the last second. The coarse
// monotonic clock is read from the vDSO without a system call; still, at a
// million samples a second its few nanoseconds count, so it is read at
// every AskEvery-th sample only: lines are at most a second old at 16
// samples a second or more (the simulated device gives 1,000).
class FlushClock {
public:
    static constexpr uint64_t AskEvery = 8; // a power of two
    // Whether to write now, the count-th sample just buffered.
    bool Due(uint64_t count) const { return count % AskEvery == 0 && Now() >= due_; }
    void Restart() { due_ = Now() + IntervalMs; }

private:
    static constexpr int64_t IntervalMs = 500;

    static int64_t Now() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }

    int64_t due_ = 0; // due at the first asking until the first Restart
};
