#pragma once

#include <cstdint>
#include <span>

namespace tarvik::sim {

inline constexpr int Channels = 4;
inline constexpr int SampleRateHz = 1000;

// The four test signals at gain 1, one period each, in ADC counts.
// Built once so that producing a sample is a table look-up.
std::span<const int32_t> Waveform(int channelIndex);

} // namespace tarvik::sim
