#pragma once

#include "DeviceFacts.h"
#include "TimeStamps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using tarvikd::Channels;

// One ReadData record as read: time stamp in entries 0 and 1, CH1 to CH4 in
// entries 2 to 5, as DataBuffer holds it and the session file takes it.
using Sample = std::array<int32_t, tarvikd::SampleEntries>;

// The device's time stamp of a sample, in sample periods.
inline uint64_t TimeStamp(const Sample& s) {
    return TimeStamp(s[0], s[1]);
}

// The least and greatest of some values; any is false when there were none.
struct MinMax {
    bool any = false;
    int32_t min = 0;
    int32_t max = 0;
};

// The count, sum and sum of squares of some values, for a mean and an RMS.
struct Sums {
    uint64_t count = 0;
    int64_t sum = 0;
    double squares = 0;
};

// The most recent samples, at most a fixed number, oldest first, their time
// stamps rising: a time stamp that steps back (the device started again)
// begins a new picture. The four channels of a sample lie together, as do
// the four channels' summaries of a block, so a frame that draws them all
// reads each cache line once (AllExtremes).
//
// Beside the samples it keeps, per channel, the least and greatest value of
// each block of 16, 256, 4096 and 65536 samples (and from 256 up their sums),
// so that the extremes or the mean of any stretch cost what its edges cost,
// not what its length does. A block is counted from the ring's beginning (a
// sample's number, see First()), so the blocks stay put as the ring wraps; a
// block some of whose samples were overwritten is never read.
class SampleRing {
public:
    // Block levels: level l holds blocks of BlockSize(l) samples.
    static constexpr int Levels = 4;
    static constexpr int BlockShift(int level) { return 4 * (level + 1); }
    static constexpr uint64_t BlockSize(int level) { return uint64_t{1} << BlockShift(level); }
    // The finest level that keeps sums.
    static constexpr int SumLevel = 1;

    // Room for capacity samples, taken as they come: a ring that is never
    // filled costs what it holds.
    explicit SampleRing(std::size_t capacity);

    // O(1) amortised, summaries included.
    void Append(const Sample& sample);
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    // Index 0 is the oldest held.
    uint64_t Time(std::size_t i) const;
    int32_t Value(int channel, std::size_t i) const {
        const std::size_t cell = Cell(At(i), channel);
        return wide_.empty() ? narrow_[cell] : wide_[cell];
    }
    // The first index whose time is not below time (Size() if none).
    std::size_t LowerBound(uint64_t time) const;
    // The same for a time between two time stamps (a view's edge): the first
    // index whose time is at or after time.
    std::size_t FirstAtOrAfter(double time) const;

    // Changes each time the ring is cleared (a restart of the device), so a
    // reader that remembers a place can tell it is gone.
    uint64_t Generation() const { return generation_; }
    // Samples appended since the last clear; a sample's number is its place
    // among them, and index 0's number is First().
    uint64_t Count() const { return count_; }
    // The time stamp of sample number 0, where the session began.
    uint64_t Origin() const { return origin_; }
    uint64_t First() const { return count_ - size_; }
    // The value of the sample numbered number (First() <= number < Count()).
    int32_t ValueOf(int channel, uint64_t number) const {
        return Value(channel, static_cast<std::size_t>(number - First()));
    }
    // Block block (sample numbers [block << BlockShift(level), ...)) of
    // level: its extremes and (level >= SumLevel) sums. Only for a block
    // whose samples are all held, which Held() tells.
    MinMax BlockExtremes(int channel, int level, uint64_t block) const;
    Sums BlockSums(int channel, int level, uint64_t block) const;
    bool Held(int level, uint64_t block) const {
        return block << BlockShift(level) >= First() && (block + 1) << BlockShift(level) <= Count();
    }

    // Exact extremes and sums of channel over the indexes [first, last), from
    // the largest blocks that fit and the samples at the edges: at most
    // about 2 × 15 items per level, whatever the length.
    MinMax Extremes(int channel, std::size_t first, std::size_t last) const;
    // The same for the four channels at once, for about the cost of one.
    std::array<MinMax, Channels> AllExtremes(std::size_t first, std::size_t last) const;
    Sums RangeSums(int channel, std::size_t first, std::size_t last) const;

private:
    static std::size_t Cell(std::size_t slot, int channel) {
        return slot * Channels + static_cast<std::size_t>(channel);
    }
    std::size_t At(std::size_t i) const {
        const std::size_t j = head_ + i;
        return j < capacity_ ? j : j - capacity_;
    }

    struct Range {
        int32_t min = 0;
        int32_t max = 0;
    };
    struct Level {
        // A power of two, so a block's slot is its number masked.
        uint64_t mask = 0;
        // By Cell(slot, channel).
        std::vector<Range> extremes;
        std::vector<int64_t> sum;
        std::vector<double> squares;
    };
    void Fold(int level, uint64_t block);
    void Grow();
    std::size_t TakeSlot();

    // The time stamps, not one per sample: a run of samples whose stamps
    // step evenly is one entry, from its first sample's number on. A device
    // counts one period a sample, so an hour is a single run.
    struct Run {
        uint64_t number = 0; // of its first sample
        uint64_t time = 0;   // that sample's time stamp
        uint64_t step = 0;   // between its samples; 0 while it has one
    };
    std::size_t RunOf(uint64_t number) const;
    uint64_t RunEnd(std::size_t run) const;

    std::size_t capacity_ = 0;
    std::vector<Run> runs_; // from firstRun_ on, oldest first
    std::size_t firstRun_ = 0;
    uint64_t last_ = 0; // the newest sample's time stamp
    uint64_t origin_ = 0;
    // The values by Cell(slot, channel): 16 bits each while every one fits
    // (a 16-bit ADC's, half the memory), else all of them in 32.
    std::vector<int16_t> narrow_;
    std::vector<int32_t> wide_;
    std::size_t Room() const { return (wide_.empty() ? narrow_.size() : wide_.size()) / Channels; }
    void Widen();
    std::size_t head_ = 0; // the oldest
    std::size_t size_ = 0;
    uint64_t count_ = 0;
    uint64_t generation_ = 0;
    std::array<Level, Levels> levels_;
};
