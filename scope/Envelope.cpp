/*
 * Reduces one channel of the ring to what a plot of limited width can show: a summary per pixel
 * column, or the extremes of the whole span. Both walk forward in time from the view's start,
 * clamped to 0.
 */
#include "Envelope.h"

#include <algorithm>

int ColumnOf(uint64_t time, const View& view) {
    if (view.width <= 0 || view.span == 0 || time >= view.end || view.end - time > view.span)
        return -1;
    // Adding span first keeps the unsigned sum from wrapping when end is below span: time 40, end
    // 100, span 200, width 50 gives offset 140, column 35.
    const uint64_t offset = time + view.span - view.end;
    return static_cast<int>(offset * static_cast<uint64_t>(view.width) / view.span);
}

std::vector<Column> Envelope(const SampleRing& ring, int channel, const View& view) {
    std::vector<Column> columns(static_cast<std::size_t>(std::max(view.width, 0)));
    if (columns.empty() || view.span == 0)
        return columns;
    const uint64_t start = view.end > view.span ? view.end - view.span : 0;
    bool any = false; // a sample before this one in view
    uint64_t previousTime = 0;
    for (std::size_t i = ring.LowerBound(start); i < ring.Size(); ++i) {
        const uint64_t time = ring.Time(i);
        const int c = ColumnOf(time, view);
        if (c < 0)
            break;
        const int32_t v = ring.Value(channel, i);
        Column& column = columns[static_cast<std::size_t>(c)];
        if (!column.filled) {
            // The second field is true only when the previous sample in view is exactly one time
            // unit older: 7 then 8, not 7 then 9.
            column = Column{true, any && time == previousTime + 1, v, v, v, v};
        } else {
            column.min = std::min(column.min, v);
            column.max = std::max(column.max, v);
            column.last = v;
        }
        any = true;
        previousTime = time;
    }
    return columns;
}

Extremes SpanExtremes(const SampleRing& ring, int channel, const View& view) {
    Extremes e;
    const uint64_t start = view.end > view.span ? view.end - view.span : 0;
    for (std::size_t i = ring.LowerBound(start); i < ring.Size() && ring.Time(i) < view.end; ++i) {
        const int32_t v = ring.Value(channel, i);
        // The first sample replaces the initial min and max, so they never count as data.
        e.min = e.any ? std::min(e.min, v) : v;
        e.max = e.any ? std::max(e.max, v) : v;
        e.any = true;
    }
    return e;
}
