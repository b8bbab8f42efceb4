#pragma once

#include <cstdint>
#include <string>

// A sample's time stamp: entry 0 its low, entry 1 its high 32 bits, each
// read as unsigned.
constexpr uint64_t TimeStamp(int32_t low, int32_t high) {
    return (uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
}

// A session file spaces its samples evenly and holds no time stamps, so they
// are checked as the samples come: each one period after the one before.
// The first gap and the first step back (a repeat included) are each said
// once, naming the sample; nothing is smoothed over.
class TimeStampCheck {
public:
    // Takes the next sample (entries 0 and 1 its time stamp); returns what
    // to say about it, empty when it follows on.
    std::string Next(const int32_t* sample) {
        const uint64_t time = TimeStamp(sample[0], sample[1]);
        const uint64_t index = index_++;
        const uint64_t previous = previous_;
        previous_ = time;
        if (index == 0 || time == previous + 1)
            return {};
        return Irregular(index, previous, time);
    }

private:
    std::string Irregular(uint64_t index, uint64_t previous, uint64_t time);

    uint64_t index_ = 0;
    uint64_t previous_ = 0;
    bool gapSaid_ = false;
    bool stepBackSaid_ = false;
};
