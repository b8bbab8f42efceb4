#pragma once

#include <time.h>

#include <cstdint>

// When what a recording has buffered is next due on disk: twice a second,
// so that a kill or a crash loses at most the last second. The coarse
// monotonic clock is read from the vDSO without a system call, cheap enough
// to ask at every sample.
class FlushClock {
public:
    bool Due() const { return Now() >= due_; }
    void Restart() { due_ = Now() + IntervalMs; }

private:
    static constexpr int64_t IntervalMs = 500;

    static int64_t Now() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }

    int64_t due_ = 0; // due at once until the first Restart
};
