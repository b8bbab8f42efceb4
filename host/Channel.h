#pragma once

// What the library host (tarvikd-host) and its parent (Host.h) share: the
// descriptors the host starts with, the sample ring's layout in the shared
// memory, and the messages on the socket. Both sides are built from this
// one file; neither trusts what the other wrote in the ring.

#include "DeviceFacts.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hostchannel {

// The host's descriptors: 0 is /dev/null; 1 and 2 the pipe the parent
// prefixes and passes on; every other one is closed as the host starts.
inline constexpr int SocketFd = 3; // commands and replies, SOCK_SEQPACKET
inline constexpr int RingFd = 4;   // the memfd of RingHead and the slots
inline constexpr int DataFd = 5;   // eventfd: samples are waiting (host to parent)
inline constexpr int SpaceFd = 6;  // eventfd: the ring has room (parent to host)
inline constexpr int FirstUnused = 7;

using Sample = std::array<int32_t, tarvikd::BufferEntries>;

inline constexpr uint32_t RingMagic = 0x54524b31; // "TRK1"
inline constexpr std::size_t HeadBytes = 4096;

// Each side's counters on a cache line of its own. Written samples are
// counted from the host's start; a sample n is in slot n % capacity.
struct RingHead {
    uint32_t magic;
    uint32_t capacity; // samples; a power of two
    // The host's: what the parent reads at every batch apart from what it
    // writes at every sample.
    alignas(64) std::atomic<uint64_t> written;
    std::atomic<uint32_t> hostWaiting;             // for room
    alignas(64) std::atomic<int32_t> callFunction; // tarvikd::Function under way; -1 between calls
    std::atomic<int64_t> callSince; // CLOCK_MONOTONIC_COARSE ns of its start; 0 between calls
    // The parent's.
    alignas(64) std::atomic<uint64_t> taken;
    std::atomic<uint32_t> parentWaiting; // for samples
    std::atomic<uint32_t> stops;         // asks the reading to stop, each increment once
    std::atomic<uint32_t> commands;      // commands sent, for the host to look between samples
};
static_assert(sizeof(RingHead) <= HeadBytes);
static_assert(std::atomic<uint64_t>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

inline constexpr std::size_t RingBytes(uint32_t capacity) {
    return HeadBytes + std::size_t{capacity} * sizeof(Sample);
}

// The host wakes the parent when this many samples wait and it sleeps; the
// parent looks at the ring at least every PollMs in any case.
inline constexpr uint64_t WakeBatch = 2048;
inline constexpr int PollMs = 10;

// Parent to host.
enum class Op : uint32_t {
    Call = 1, // function: StartDevice, StopDevice, LEDon or LEDoff
    Gain,     // SetGain(channel, gain)
    Read,     // ReadData count times (0: until stopped) into the ring
    Quit,
};
struct Command {
    Op op;
    int32_t function;
    int32_t channel;
    int32_t gain;
    uint64_t count;
};

// Host to parent.
enum class Kind : uint32_t {
    Hello = 1, // text: the library's file, as loaded
    Returned,  // function returned
    Fault,     // function threw: text is typeName, then message
    ReadEnded, // the reading ended; written counts every sample it put in the ring
};
struct ReplyHead {
    Kind kind;
    int32_t function;
    uint64_t written;
    uint32_t typeBytes; // of text, the type's name
    uint32_t textBytes; // of text after it
};
inline constexpr std::size_t MaxReply = 8192;
inline constexpr std::size_t MaxText = MaxReply - sizeof(ReplyHead);

} // namespace hostchannel
