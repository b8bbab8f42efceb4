#pragma once

#include "TextSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int SamplesPerRead = 20;
inline constexpr int ValuesPerLine = 6;

// One sample as shown: entries 0 to 5, each a signed decimal and a TAB.
class SampleLine {
public:
    explicit SampleLine(const int32_t* sample);
    std::string_view Text() const { return {chars_.data(), size_}; }

private:
    // "-2147483648" and a TAB is the widest entry.
    std::array<char, std::size_t{ValuesPerLine} * 12> chars_{};
    std::size_t size_ = 0;
};

// The per-sample core of the Read Data action: reads the next sample through
// ReadData into DataBuffer and returns DataBuffer. A fault from ReadData
// propagates.
const int32_t* ReadSample();

// Replaces the sink's text with SamplesPerRead samples read through ReadSample,
// first sample on top. A fault from ReadData stops the action
// and propagates; the lines appended before it stay.
void ReadSamples(TextSink& sink);
