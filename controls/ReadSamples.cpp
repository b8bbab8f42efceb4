#include "ReadSamples.h"

#include "DataBuffer.h"
#include "tarvikd.h"

#include <charconv>

SampleLine::SampleLine(const int32_t* sample) {
    char* out = chars_.data();
    char* const end = out + chars_.size();
    for (int i = 0; i < ValuesPerLine; ++i) {
        out = std::to_chars(out, end, sample[i]).ptr;
        *out++ = '\t';
    }
    size_ = static_cast<std::size_t>(out - chars_.data());
}

const int32_t* ReadSample() {
    ReadData(DataBuffer);
    return DataBuffer;
}

void ReadSamples(TextSink& sink) {
    sink.Clear();
    for (int i = 0; i < SamplesPerRead; ++i)
        sink.AppendLine(SampleLine(ReadSample()).Text());
}
