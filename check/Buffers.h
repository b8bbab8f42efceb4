#pragma once

#include "Session.h"

#include <array>
#include <cstdint>

namespace check {

inline constexpr int Entries = 8;

// The 32 bytes with room on either side, filled with a marker, so that a
// write beyond them is seen (and reported for read-bounds) without harm to
// the check at hand.
class RoomyBuffer {
public:
    RoomyBuffer() { Fill(0); }
    int32_t* Data() { return words_.data() + Margin; }
    int32_t operator[](int i) const { return words_[Margin + i]; }
    void Fill(int32_t pattern);
    // ReadData into the buffer; false when it threw.
    bool Read(Session& session);

private:
    static constexpr int Margin = 16;
    static constexpr int32_t Marker = 0x7e7e7e7e;
    std::array<int32_t, Margin + Entries + Margin> words_{};
};

// The 32 bytes against a PROT_NONE page: the page after them, or before.
class GuardedBuffer {
public:
    explicit GuardedBuffer(bool guardAfter);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    GuardedBuffer(GuardedBuffer&&) = delete;
    GuardedBuffer& operator=(GuardedBuffer&&) = delete;
    int32_t* Data() const { return data_; }

private:
    void* pages_ = nullptr;
    int32_t* data_ = nullptr;
};

} // namespace check
