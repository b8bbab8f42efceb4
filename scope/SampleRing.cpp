/*
 * Keeps the newest samples in a ring of fixed size, with time stamps and each channel in arrays
 * that share one slot index, so a full ring overwrites its oldest slot instead of moving data.
 */
#include "SampleRing.h"

SampleRing::SampleRing(std::size_t capacity) : times_(capacity) {
    for (auto& v : values_)
        v.resize(capacity);
}

void SampleRing::Append(const Sample& sample) {
    if (times_.empty())
        return;
    const uint64_t time = TimeStamp(sample);
    // An equal stamp also clears, so held times rise strictly, as LowerBound's halving search
    // needs.
    if (size_ > 0 && time <= Time(size_ - 1))
        Clear();
    std::size_t slot = 0;
    if (size_ < times_.size()) {
        slot = At(size_);
        ++size_;
    } else {
        slot = head_;
        // With capacity 4 and head_ at 3, the new head_ wraps to 0.
        head_ = At(1);
    }
    times_[slot] = time;
    for (int c = 0; c < Channels; ++c)
        values_[c][slot] = sample[2 + c];
}

void SampleRing::Clear() {
    head_ = 0;
    size_ = 0;
}

std::size_t SampleRing::LowerBound(uint64_t time) const {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (Time(mid) < time)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}
