#include "ReadSamples.h"

#include "DataBuffer.h"
#include "tarvikd.h"

const int32_t* ReadSample() {
    ReadData(DataBuffer);
    return DataBuffer;
}

void ReadSamples(TextSink& sink) {
    sink.Clear();
    for (int i = 0; i < SamplesPerRead; ++i)
        sink.AppendLine(SampleLine(ReadSample()).Text());
}
