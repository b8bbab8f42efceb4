#pragma once

#include "SampleRing.h"

#include <cstdint>
#include <vector>

// What one pixel column of a trace shows: the least and greatest value of
// the samples that fall in it, and the first and last, to join it to its
// neighbours. A scope draws this, not a line through every sample, so that
// the cost follows the width, not the number of samples.
struct Column {
    bool filled = false;
    // Its first sample follows on the last of the filled column before it
    // (one period later), so the trace runs on unbroken between them.
    bool joined = false;
    int32_t min = 0;
    int32_t max = 0;
    int32_t first = 0;
    int32_t last = 0;
};

// The time shown: periods [end - span, end), across width columns.
struct View {
    uint64_t end = 0;
    uint64_t span = 1;
    int width = 0;
};

// The columns of channel's trace in view, left to right. A column no sample
// falls in is not filled: with fewer samples than columns, or across a gap
// in the time stamps.
std::vector<Column> Envelope(const SampleRing& ring, int channel, const View& view);

// The column time falls in, or -1 outside the view.
int ColumnOf(uint64_t time, const View& view);

// The least and greatest value of channel in view, for the read-outs.
struct Extremes {
    bool any = false;
    int32_t min = 0;
    int32_t max = 0;
};
Extremes SpanExtremes(const SampleRing& ring, int channel, const View& view);
