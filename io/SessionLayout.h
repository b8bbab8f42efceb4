#pragma once

// What a sigrok session file (format version 2) holds for the four channels,
// as libsigrok 0.5.2 writes and reads it: a zip archive of "version",
// "metadata" and each channel's samples in chunks "analog-1-<channel>-<n>",
// little-endian float32.

#include "DeviceFacts.h"

#include <cstdint>
#include <string>

// A session file holds the device's channels.
inline constexpr int SessionChannels = tarvikd::Channels;

// The samples are collected in blocks of this many per channel, and a chunk
// is a whole number of blocks: 16 by default, 4 MiB of floats, the size of
// libsigrok's own chunks and reads.
inline constexpr uint64_t BlockSamples = 65536;
inline constexpr uint64_t ChunkBlocks = 16;
// libsigrok 0.5.2 reads any number of chunks, but its reader's later
// sources build a chunk's name in 14 characters: "analog-1-4-999" at most.
// Files within that open there too.
inline constexpr uint64_t MaxChunks = 999;

// The rate as libsigrok writes it: "1 kHz", "1.5 kHz", "250 Hz".
std::string SampleRateText(uint64_t hz);

// The "metadata" file, keys in the order libsigrok's reader needs them:
// "total analog" makes the channels that "analog1" to "analog4" then name.
std::string MetadataText(uint64_t hz);

struct ChunkPlan {
    uint64_t samplesPerChunk;
    uint64_t chunks; // per channel; at least one, empty for no samples
};

// How many samples go in each chunk: chunks of ChunkBlocks blocks, larger
// ones once that would need more than MaxChunks.
ChunkPlan PlanChunks(uint64_t samples);

// "analog-1-<channel>-<chunk>", both from 1.
std::string ChunkName(int channel, uint64_t chunk);
