#pragma once

#include "TimeStamps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int Channels = 4;

// One ReadData record as read: time stamp in entries 0 and 1, CH1 to CH4 in
// entries 2 to 5, as DataBuffer holds it and the session file takes it.
using Sample = std::array<int32_t, 6>;

// The device's time stamp of a sample, in sample periods.
inline uint64_t TimeStamp(const Sample& s) {
    return TimeStamp(s[0], s[1]);
}

// The most recent samples, at most a fixed number, oldest first, their time
// stamps rising: a time stamp that steps back (the device started again)
// begins a new picture. Stored by channel, so that a trace is read in order.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);

    void Append(const Sample& sample);
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return times_.size(); }
    // Index 0 is the oldest held.
    uint64_t Time(std::size_t i) const { return times_[At(i)]; }
    int32_t Value(int channel, std::size_t i) const { return values_[channel][At(i)]; }
    // The first index whose time is not below time (Size() if none).
    std::size_t LowerBound(uint64_t time) const;

private:
    std::size_t At(std::size_t i) const {
        const std::size_t j = head_ + i;
        return j < times_.size() ? j : j - times_.size();
    }

    std::vector<uint64_t> times_;
    std::array<std::vector<int32_t>, Channels> values_;
    std::size_t head_ = 0; // the oldest
    std::size_t size_ = 0;
};
