#pragma once

#include "DeviceFacts.h"

#include <cstdint>
#include <span>

namespace tarvik::sim {

using tarvikd::Channels;
inline constexpr int SampleRateHz = 1000;
// Samples the device holds for its reader: about a second's worth.
inline constexpr uint64_t BufferedSamples = 1024;

// The four test signals at gain 1, one period each, in ADC counts.
// Built once so that producing a sample is a table look-up.
std::span<const int32_t> Waveform(int channelIndex);

} // namespace tarvik::sim
