/*
 * Turns a rate and a sample count into the text and names of a session file. MetadataText takes
 * its rate line from SampleRateText, and PlanChunks settles how many samples a chunk takes, which
 * WriteArchive follows as it names chunks with ChunkName.
 */
#include "SessionLayout.h"

#include <algorithm>

std::string SampleRateText(uint64_t hz) {
    static constexpr char Prefixes[] = " kMGTPE";
    int scale = 0;
    uint64_t divisor = 1;
    while (hz / divisor >= 1000) {
        divisor *= 1000;
        ++scale;
    }
    std::string text = std::to_string(hz / divisor);
    if (scale > 0) {
        // The remainder as 3 digits per step, without its trailing zeros.
        std::string fraction = std::to_string(hz % divisor);
        // Zeros in front keep the remainder's place value: 1050 Hz leaves 50, padded to "050" and
        // trimmed to "05", so the text is "1.05 kHz".
        fraction.insert(0, static_cast<std::size_t>(3 * scale) - fraction.size(), '0');
        fraction.erase(fraction.find_last_not_of('0') + 1);
        if (!fraction.empty())
            text += '.' + fraction;
        text += ' ';
        text += Prefixes[scale];
        return text + "Hz";
    }
    return text + " Hz";
}

std::string MetadataText(uint64_t hz) {
    // "sigrok version" names the libsigrok release whose reader this file is
    // written for; the reader itself skips [global].
    std::string text = "[global]\n"
                       "sigrok version=0.5.2\n"
                       "\n"
                       "[device 1]\n"
                       "samplerate=" +
                       SampleRateText(hz) +
                       "\n"
                       "total analog=" +
                       std::to_string(SessionChannels) + "\n";
    for (int c = 1; c <= SessionChannels; ++c)
        text += "analog" + std::to_string(c) + "=CH" + std::to_string(c) + "\n";
    return text;
}

ChunkPlan PlanChunks(uint64_t samples) {
    const uint64_t blocks = (samples + BlockSamples - 1) / BlockSamples;
    // Rounded up, so that 999 chunks suffice: 15984 blocks still fit 16 to a chunk, while 15985
    // take 17 to a chunk and 941 chunks.
    const uint64_t perChunk = std::max(ChunkBlocks, (blocks + MaxChunks - 1) / MaxChunks);
    const uint64_t chunks = std::max<uint64_t>(1, (blocks + perChunk - 1) / perChunk);
    return {perChunk * BlockSamples, chunks};
}

std::string ChunkName(int channel, uint64_t chunk) {
    return "analog-1-" + std::to_string(channel) + "-" + std::to_string(chunk);
}
