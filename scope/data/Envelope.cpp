/*
 * Reduces a ring of samples to one summary per pixel column, in two steps. ColumnStarts finds the
 * ring index at which each column begins, and Envelope or Envelopes then asks the ring for the
 * extremes between neighbouring starts. The starts are plain indexes, so they hold only for the
 * ring contents and view they were computed from. SpanExtremes skips the columns and treats the
 * view as one range.
 */
#include "Envelope.h"

#include <algorithm>
#include <cmath>

double ColumnPosition(double time, const View& view) {
    return (time - view.start) * view.width / view.span;
}

int ColumnOf(double time, const View& view) {
    // Written as a negation so that a NaN span is refused too; the test of x below does the same
    // for a NaN time.
    if (view.width <= 0 || !(view.span > 0))
        return -1;
    const double x = ColumnPosition(time, view);
    if (!(x >= 0) || x >= view.width)
        return -1;
    return std::min(static_cast<int>(x), view.width - 1);
}

std::vector<std::size_t> ColumnStarts(const SampleRing& ring, const View& view) {
    const int width = std::max(view.width, 0);
    // Prefilled with the ring's size, so an empty view returns starts that leave every column
    // empty.
    std::vector<std::size_t> starts(static_cast<std::size_t>(width) + 1, ring.Size());
    if (width == 0 || !(view.span > 0))
        return starts;
    // floor(x) >= c exactly when x >= c: the same rule as ColumnOf, so a
    // sample is counted in the column ColumnOf names, to the last bit.
    const auto in = [&](std::size_t i, int c) {
        return ColumnPosition(static_cast<double>(ring.Time(i)), view) >= c;
    };
    const double perColumn = view.span / width;
    // Carried from one column to the next: starts never decrease, so each search begins where the
    // last ended.
    std::size_t low = 0;
    for (int c = 0; c <= width; ++c) {
        // Time stamps rise by at least one a sample, so the column's first
        // sample lies within its start's distance in periods from low: found
        // at once where none is missing, by bisection where some are.
        std::size_t high = ring.Size();
        if (low < high) {
            // With unbroken times from 0 and columns 10 periods wide, column 3 begins at 30; from
            // low = 20, ahead is 10 and the guess is index 30. It is accepted only if sample 30 is
            // in and 29 is not. Failing that, index guess + 2 becomes the upper bound if it proves
            // to be in, which leaves room for rounding.
            const double ahead = view.start + c * perColumn - static_cast<double>(ring.Time(low));
            const double guess = static_cast<double>(low) + std::max(0.0, std::ceil(ahead));
            if (guess < static_cast<double>(high)) {
                const auto g = static_cast<std::size_t>(guess);
                if (g > low && in(g, c) && !in(g - 1, c))
                    low = high = g;
                else if (g + 2 < high && in(g + 2, c))
                    high = g + 2;
            }
        }
        // Samples before low fall short of column c, and high is either in or the end of the
        // search, so the loop closes on the first sample that is in.
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (!in(mid, c))
                low = mid + 1;
            else
                high = mid;
        }
        starts[static_cast<std::size_t>(c)] = low;
    }
    return starts;
}

std::vector<Column> Envelope(const SampleRing& ring, int channel,
                             const std::vector<std::size_t>& starts) {
    std::vector<Column> columns(starts.empty() ? 0 : starts.size() - 1);
    bool any = false; // a filled column before this one
    uint64_t previousTime = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::size_t first = starts[c];
        const std::size_t last = std::min(starts[c + 1], ring.Size());
        if (first >= last)
            continue;
        const MinMax e = ring.Extremes(channel, first, last);
        // Joined compares times, not columns: after a sample at 41, one at 42 joins even across
        // empty columns, while one at 43 marks a gap.
        columns[c] = Column{true,
                            any && ring.Time(first) == previousTime + 1,
                            e.min,
                            e.max,
                            ring.Value(channel, first),
                            ring.Value(channel, last - 1)};
        any = true;
        previousTime = ring.Time(last - 1);
    }
    return columns;
}

std::array<std::vector<Column>, Channels> Envelopes(const SampleRing& ring,
                                                    const std::vector<std::size_t>& starts) {
    std::array<std::vector<Column>, Channels> columns;
    const std::size_t width = starts.empty() ? 0 : starts.size() - 1;
    for (auto& channel : columns)
        channel.resize(width);
    bool any = false;
    uint64_t previousTime = 0;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t first = starts[x];
        const std::size_t last = std::min(starts[x + 1], ring.Size());
        if (first >= last)
            continue;
        const std::array<MinMax, Channels> e = ring.AllExtremes(first, last);
        // Worked out once per column, since the four channels share each sample's time stamp.
        const bool joined = any && ring.Time(first) == previousTime + 1;
        for (std::size_t c = 0; c < Channels; ++c) {
            const int channel = static_cast<int>(c);
            columns[c][x] = Column{true,
                                   joined,
                                   e[c].min,
                                   e[c].max,
                                   ring.Value(channel, first),
                                   ring.Value(channel, last - 1)};
        }
        any = true;
        previousTime = ring.Time(last - 1);
    }
    return columns;
}

std::vector<Column> Envelope(const SampleRing& ring, int channel, const View& view) {
    return Envelope(ring, channel, ColumnStarts(ring, view));
}

Extremes SpanExtremes(const SampleRing& ring, int channel, const View& view) {
    if (!(view.span > 0))
        return {};
    // Both ends are first samples at or after a time, so a sample exactly at the view's end is
    // left out, as it is from the columns.
    return ring.Extremes(channel, ring.FirstAtOrAfter(view.start), ring.FirstAtOrAfter(view.End()));
}
