#pragma once

#include "SessionLayout.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// A sigrok session file (SessionLayout.h) at -o FILE, for PulseView and
// sigrok-cli. The samples go as float32 into a block per channel, and each
// full block to its channel's spool file beside FILE, which has no name, so
// memory stays the same however long the run and a run killed while reading
// leaves nothing behind. Commit then writes the zip archive with libzip, each
// chunk a range of its channel's spool, as a temporary file that is renamed
// to FILE when whole (OutputFile).
class SessionFile {
public:
    struct Opened {
        std::string error;  // empty on success
        bool usage = false; // FILE is something a zip archive cannot be
    };

    explicit SessionFile(uint64_t rate);
    ~SessionFile();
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
            at[c * BlockSamples] = LittleEndianFloat(sample[2 + c]);
        ++samples_;
        return ++fill_ < BlockSamples || WriteBlock();
    }
    // "FILE: reason" once Append has failed; empty before.
    std::string Error() const;

    // Writes FILE with every sample appended; on failure returns a message
    // and FILE stays as it was.
    std::string Commit();

    uint64_t Samples() const { return samples_; }

private:
    static uint32_t LittleEndianFloat(int32_t value) {
        const auto bits = std::bit_cast<uint32_t>(static_cast<float>(value));
        if constexpr (std::endian::native == std::endian::big)
            return __builtin_bswap32(bits);
        return bits;
    }
    bool WriteBlock();
    std::string WriteArchive(int fd);

    uint64_t rate_;
    std::string path_;
    std::array<int, SessionChannels> spools_{-1, -1, -1, -1};
    int error_ = 0;
    uint64_t samples_ = 0;
    uint64_t fill_ = 0; // samples in the block
    // Channel c's samples at [c * BlockSamples, ...), as its spool holds them.
    std::vector<uint32_t> block_;
};
