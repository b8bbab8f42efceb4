/*
 * Formats each sample into text before the next read overwrites DataBuffer.
 */
#include "ReadSamples.h"

#include "DataBuffer.h"
#include "tarvikd.h"

void ReadSamples(TextSink& sink) {
    sink.Clear();
    for (int i = 0; i < SamplesPerRead; ++i)
        sink.AppendLine(SampleLine(ReadSample()).Text());
}
