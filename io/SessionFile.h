#pragma once

#include "FlushClock.h"
#include "Partial.h"
#include "SessionLayout.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// A sigrok session file (SessionLayout.h) at FILE, as tarvikd-read's -o or
// the live view's Record... dialog names it, for PulseView and sigrok-cli.
// The samples go as float32 into a block per channel, and from there to the
// channel's spool file in the folder FILE.part (Partial.h): each full block,
// and what there is of one at least once a second, so that memory stays the
// same however long the run and a kill loses at most the last second. Commit
// then writes the zip archive with libzip, each chunk a range of its
// channel's spool, puts it at FILE when whole and removes the folder. After
// a kill, RecoverSession does the same from what the folder holds.
class SessionFile {
public:
    struct Opened {
        std::string error;    // empty on success
        bool usage = false;   // FILE is something a zip archive cannot be
        bool partial = false; // a partial recording is at FILE.part: recover
                              // (RecoverSession) or discard it (DiscardPartial)
    };

    explicit SessionFile(uint64_t rate);
    ~SessionFile(); // leaves what was not committed in FILE.part
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;
    SessionFile(SessionFile&&) = delete;
    SessionFile& operator=(SessionFile&&) = delete;

    Opened Open(const std::string& path);

    // Adds a sample (entries 2 to 5 its channels); false once the spool
    // could not be written (Error).
    bool Append(const int32_t* sample) {
        uint32_t* at = block_.data() + fill_;
        for (int c = 0; c < SessionChannels; ++c)
            at[c * BlockSamples] = LittleEndianFloat(sample[tarvikd::FirstChannelEntry + c]);
        ++samples_;
        return (++fill_ < BlockSamples && !clock_.Due(fill_)) || Spool();
    }
    // "FILE: reason" once Append has failed; empty before.
    std::string Error() const;

    // Writes FILE with every sample appended and removes FILE.part; on
    // failure returns a message, FILE stays as it was and FILE.part holds
    // what was spooled. A folder that cannot be removed once FILE is in
    // place is no failure: Warning() says so.
    std::string Commit();
    // After a Commit that succeeded: "" or "warning: FILE.part: ..." (the
    // folder left, and what it holds).
    const std::string& Warning() const { return warning_; }
    // Removes FILE.part; FILE stays as it was.
    void Discard();

    uint64_t Samples() const { return samples_; }

private:
    static uint32_t LittleEndianFloat(int32_t value) {
        const auto bits = std::bit_cast<uint32_t>(static_cast<float>(value));
        if constexpr (std::endian::native == std::endian::big)
            return __builtin_bswap32(bits);
        return bits;
    }
    bool Spool();

    uint64_t rate_;
    std::string path_;
    std::array<int, SessionChannels> spools_{-1, -1, -1, -1};
    int error_ = 0;
    std::string warning_;
    uint64_t samples_ = 0;
    uint64_t fill_ = 0;    // samples in the block
    uint64_t spooled_ = 0; // of them, in the spools
    FlushClock clock_;
    // Channel c's samples at [c * BlockSamples, ...), as its spool holds them.
    std::vector<uint32_t> block_;
};

// Makes FILE of what a recording left in FILE.part (Partial.h): each
// channel's samples up to the shortest spool's, so every sample is whole.
// Refuses spools and a rate that are not regular files. Removes FILE.part
// once FILE is in place (a folder left is the result's warning); on
// failure FILE stays as it was.
Recovered RecoverSession(const std::string& path);
