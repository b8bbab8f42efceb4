#pragma once

#include "DataBuffer.h"
#include "Decimal.h"
#include "DeviceFacts.h"
#include "TextSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int SamplesPerRead = 20;
// The time stamp's two words and the channels.
inline constexpr int ValuesPerLine = tarvikd::SampleEntries;

// The widest entry is the widest decimal and a TAB.
inline constexpr std::size_t SampleLineMaxSize = std::size_t{ValuesPerLine} * (DecimalMaxSize + 1);

// One sample as shown, written at out: entries 0 to 5, each a signed decimal
// and a TAB. Writes at most SampleLineMaxSize chars; returns the end. Inline,
// as tarvikd-read writes it for every sample.
inline char* WriteSampleLine(const int32_t* sample, char* out) {
    for (int i = 0; i < ValuesPerLine; ++i) {
        out = WriteDecimal(sample[i], out);
        *out++ = '\t';
    }
    return out;
}

// The same line, held.
class SampleLine {
public:
    explicit SampleLine(const int32_t* sample)
        : size_(static_cast<std::size_t>(WriteSampleLine(sample, chars_.data()) - chars_.data())) {}
    std::string_view Text() const { return {chars_.data(), size_}; }

private:
    std::array<char, SampleLineMaxSize> chars_{};
    std::size_t size_;
};

// The per-sample core of the Read Data action: reads the next sample through
// ReadData into DataBuffer and returns DataBuffer. A fault from ReadData
// propagates. Inline, as tarvikd-read calls it for every sample.
inline const int32_t* ReadSample() {
    ReadData(DataBuffer);
    return DataBuffer;
}

// Replaces the sink's text with SamplesPerRead samples read through ReadSample,
// first sample on top. A fault from ReadData stops the action
// and propagates; the lines appended before it stay.
void ReadSamples(TextSink& sink);
