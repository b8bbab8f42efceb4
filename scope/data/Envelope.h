#pragma once

#include "SampleRing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What one pixel column of a trace shows: the least and greatest value of
// the samples that fall in it, and the first and last, to join it to its
// neighbours. A scope draws this, not a line through every sample, so that
// drawing costs what the width does; finding the columns, from the ring's
// summaries, grows only with the log of the samples in each.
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

// The time shown, in sample periods: [start, start + span) across width
// columns. start is fractional, so that a triggered frame can begin between
// two samples (and may be negative, before the first).
struct View {
    double start = 0;
    double span = 1;
    int width = 0;

    double End() const { return start + span; }
};

// Where time falls across the view, in columns: (time - start) × width /
// span, unclamped. Its floor is the column.
double ColumnPosition(double time, const View& view);

// The column time falls in, floor((time - start) × width / span), or -1
// outside the view (and for an empty view).
int ColumnOf(double time, const View& view);
inline int ColumnOf(uint64_t time, const View& view) {
    return ColumnOf(static_cast<double>(time), view);
}

// The ring's indexes that start each column: entry c is the first sample
// in column c or after it, entry width the first after the view. The same
// for every channel, so a plot of four traces finds them once
// (width + 1 binary searches).
std::vector<std::size_t> ColumnStarts(const SampleRing& ring, const View& view);

// The columns of channel's trace in view, left to right. A column no sample
// falls in is not filled: with fewer samples than columns, or across a gap
// in the time stamps. Exact (every sample counted in its column), from the
// ring's block summaries: the cost follows the width and the log of the
// samples per column, not their number.
std::vector<Column> Envelope(const SampleRing& ring, int channel, const View& view);
// The same, with starts from ColumnStarts(ring, view).
std::vector<Column> Envelope(const SampleRing& ring, int channel,
                             const std::vector<std::size_t>& starts);

// The four channels' columns at once, with starts from ColumnStarts: the
// same as four Envelope calls, at about the cost of one (each block's four
// summaries share a cache line). What a frame that draws them all calls.
std::array<std::vector<Column>, Channels> Envelopes(const SampleRing& ring,
                                                    const std::vector<std::size_t>& starts);

// A lane's filled columns as drawn, left to right: x, the column, and its
// span of rows [high, low] (row maps a value to a row, down the lane),
// reaching to the row where the column before ended when the two follow on
// (follows). A column joined to one further back is drawn with a line from
// (lastX, lastY), where that one ended. What the screen and a picture share.
struct ColumnSpan {
    int x;
    const Column& column;
    int high;
    int low;
    bool follows;
    int lastX;
    int lastY;
};
template <class Row, class Visit>
void ForEachColumnSpan(const std::vector<Column>& envelope, Row row, Visit visit) {
    int lastX = -2;
    int lastY = 0;
    for (int x = 0; x < static_cast<int>(envelope.size()); ++x) {
        const Column& col = envelope[static_cast<std::size_t>(x)];
        if (!col.filled)
            continue;
        const bool follows = col.joined && lastX == x - 1;
        const int high = follows ? std::min(row(col.max), lastY) : row(col.max);
        const int low = follows ? std::max(row(col.min), lastY) : row(col.min);
        visit(ColumnSpan{x, col, high, low, follows, lastX, lastY});
        lastX = x;
        lastY = row(col.last);
    }
}

// The least and greatest value of channel in view, for the read-outs; from
// the block summaries, exact.
using Extremes = MinMax;
Extremes SpanExtremes(const SampleRing& ring, int channel, const View& view);
