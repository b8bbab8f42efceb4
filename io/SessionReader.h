#pragma once

// A sigrok session file (format version 2) read back: its rate, its
// channels' names, and its analog channels' samples in order, a block at a
// time, so that memory follows the block and not the file. It reads the
// files tarvikd-read -f sr and tarvik-scope write (SessionLayout.h) and those
// sigrok-cli and PulseView write, whose analog channels are numbered after
// the logic ones ("analog9" and chunks "analog-1-9-<n>" after 8 probes) and
// whose chunks may be of any size and deflated. Logic channels are named,
// not read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

using zip_t = struct zip;
using zip_file_t = struct zip_file;

class SessionReader {
public:
    static constexpr uint64_t DefaultBlock = 65536;
    // Channels enough for any device sigrok knows; more would make the
    // block's buffer as large as the file claims.
    static constexpr uint64_t MaxAnalog = 256;
    static constexpr uint64_t MaxLogic = 1024;

    // blockSamples: at most this many samples of each channel per Next().
    // readAnalog: the analog channels read, the first ones; the others are
    // named and checked, not read.
    explicit SessionReader(uint64_t blockSamples = DefaultBlock, uint64_t readAnalog = MaxAnalog);
    ~SessionReader();
    SessionReader(const SessionReader&) = delete;
    SessionReader& operator=(const SessionReader&) = delete;
    SessionReader(SessionReader&&) = delete;
    SessionReader& operator=(SessionReader&&) = delete;

    // Opens FILE read-only and checks everything but the samples' bytes:
    // version, metadata, each analog channel's chunks, one length for all,
    // and no more than the archive can hold: 2^40 samples at most, and no
    // more than its size inflates to when its chunks are stored or deflated
    // ("CHANNEL declares N samples", N its chunks' up to the first past
    // that). Returns "" or "FILE: what is wrong".
    std::string Open(const std::string& path);

    uint64_t Rate() const { return rate_; } // Hz, never 0 once open
    const std::vector<std::string>& AnalogNames() const { return analogNames_; }
    const std::vector<std::string>& LogicNames() const { return logicNames_; }
    uint64_t Samples() const { return samples_; } // of each analog channel

    // Reads the next block, up to blockSamples samples of every analog
    // channel, and returns how many; 0 at the end of the samples or on a
    // fault, which Error() then says ("FILE: chunk: what is wrong").
    uint64_t Next();
    // How many analog channels Next() reads: the first readAnalog.
    std::size_t ReadChannels() const { return readChannels_; }
    // Channel c's samples of the block Next() read, c < ReadChannels(), in
    // that order.
    std::span<const float> Channel(std::size_t c) const {
        return {block_.data() + c * blockSamples_, blockFill_};
    }
    uint64_t Position() const { return position_; } // samples read so far
    // Makes the next Next() start at sample (Samples() at most), in every
    // analog channel. Opens the chunk that holds it and passes over the
    // bytes before it: by seeking where the chunk is stored, else by
    // reading them (a deflated chunk, sigrok-cli's), so no more than one
    // chunk's a channel; forward within the chunk open, only the bytes
    // between. False on a fault, which Error() then says, as for Next().
    bool Seek(uint64_t sample);
    const std::string& Error() const { return error_; }

private:
    struct Chunk {
        uint64_t index = 0; // in the archive
        uint64_t bytes = 0;
        uint64_t first = 0;   // its first sample's number
        bool stored = false;  // not compressed, so zip_fseek can seek in it
        bool bounded = false; // stored or deflated: at most 1032 times its bytes
        std::string name;
    };
    struct Stream {
        std::vector<Chunk> chunks; // in order
        std::size_t next = 0;      // the chunk to open after the current one
        zip_file_t* file = nullptr;
        uint64_t left = 0; // bytes of the current chunk not yet read
    };

    std::string Fail(const std::string& what);
    std::string ReadMember(const char* name, uint64_t limit, std::string& text);
    std::string ReadMetadata(const std::string& text);
    std::string FindChunks(const std::vector<uint64_t>& numbers);
    bool Fill(Stream& stream, char* to, uint64_t bytes);
    bool EndChunk(Stream& stream);
    bool OpenChunk(Stream& stream);
    bool SeekStream(Stream& stream, uint64_t sample);
    bool Skip(Stream& stream, uint64_t bytes);
    void Close();

    uint64_t blockSamples_;
    uint64_t readAnalog_;
    std::size_t readChannels_ = 0;
    std::string path_;
    uint64_t fileBytes_ = 0;
    zip_t* zip_ = nullptr;
    uint64_t rate_ = 0;
    std::vector<std::string> analogNames_;
    std::vector<std::string> logicNames_;
    uint64_t samples_ = 0;
    std::vector<Stream> streams_; // one per analog channel, the first read
    std::vector<float> block_;    // channel c at [c * blockSamples_, ...)
    uint64_t blockFill_ = 0;
    uint64_t position_ = 0;
    std::string error_;
};

// A sample as the ADC count tarvikd-read wrote: float32 holds every integer
// up to 2^24 in size exactly, and beyond that the float nearest the count
// (16777217 reads back as 16777216). Rounded to the nearest integer (ties
// to even) and held to int32's range (INT32_MAX, stored as 2^31, reads back as itself);
// NaN gives 0.
int32_t SessionCount(float value);

// "1 kHz", "1.5 kHz", "250 Hz", "1000" (as libsigrok writes and reads a
// rate) in Hz; false if not a whole number of Hz.
bool ParseSampleRate(const std::string& text, uint64_t& hz);
