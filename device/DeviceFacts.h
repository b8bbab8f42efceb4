#pragma once

// What every room knows of the device beside the six declarations of
// tarvikd.h: the functions' names, the channels, the gains and where ReadData
// puts what. Written once here, for the tools, the checker, the Python
// module, the simulator and the windows alike; no Qt.

#include "tarvikd.h"

#include <array>
#include <cstdint>

namespace tarvikd {

// The library's six functions, in the order tarvikd.h declares them.
enum class Function { StartDevice, StopDevice, ReadData, SetGain, LEDon, LEDoff };
inline constexpr int FunctionCount = 6;

// The names the library exports them under, by Function.
inline constexpr std::array<const char*, FunctionCount> FunctionNames{
    "StartDevice", "StopDevice", "ReadData", "SetGain", "LEDon", "LEDoff"};
constexpr const char* FunctionName(Function function) {
    return FunctionNames[static_cast<int>(function)];
}

// Channels 1 to Channels.
inline constexpr int Channels = 4;
// The gains SetGain takes, least first.
inline constexpr std::array<int32_t, 4> Gains{1, 2, 5, 10};

// ReadData's buffer: the time stamp's low and high words, then channel 1 to
// Channels, then entries of the library's own to BufferEntries, which the
// program neither reads nor shows.
inline constexpr int BufferEntries = TARVIKD_BUFFER_ENTRIES;
inline constexpr int FirstChannelEntry = 2;
inline constexpr int SampleEntries = FirstChannelEntry + Channels;
static_assert(SampleEntries <= BufferEntries);

} // namespace tarvikd
