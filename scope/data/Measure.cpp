/*
 * Measures one channel of a sample ring over a span of time and turns the results into text.
 * Measure finds the span's indexes, takes extremes and sums from the ring, then gives the mean to
 * RisingCrossings as its level; the first and last crossing yield period and frequency. The search
 * for crossings carries one detector's state through blocks of differing size, so they must be
 * visited in sample order. The formatting functions work from a finished Measurement alone, where
 * a missing value comes with its reason.
 */
#include "Measure.h"

#include "Trigger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The rising crossings of a level, walked block by block: a block whose
// extremes tell what each of its samples does to the detector only sets its
// state; any other is opened, down to its samples.
class CrossingWalk {
public:
    CrossingWalk(const SampleRing& ring, int channel, double level, double band)
        : ring_(ring), channel_(channel), level_(level), band_(band),
          detector_(level, band, Slope::Rising) {}

    // Covers [a, b) with the largest aligned blocks that fit, and with single samples where none
    // does. Both are absolute sample numbers, since the alignment of blocks depends on them.
    void Walk(uint64_t a, uint64_t b) {
        while (a < b) {
            int level = -1;
            for (int l = SampleRing::Levels - 1; l >= 0 && level < 0; --l) {
                if ((a & (SampleRing::BlockSize(l) - 1)) == 0 && b - a >= SampleRing::BlockSize(l))
                    level = l;
            }
            if (level < 0) {
                Sample(a);
                ++a;
            } else {
                Block(level, a >> SampleRing::BlockShift(level));
                a += SampleRing::BlockSize(level);
            }
        }
    }

    Crossings found;

private:
    // Settles a block from its extremes where it can, else descends. With level 0 and band 2,
    // extremes of -9 and -3 arm the detector, 1 and 8 can fire only at the first sample, and -1
    // and 5 matter only when it is already armed.
    void Block(int level, uint64_t block) {
        const MinMax e = ring_.BlockExtremes(channel_, level, block);
        if (e.max < level_ - band_) {
            detector_.SetReady(true);
            return;
        }
        const uint64_t start = block << SampleRing::BlockShift(level);
        if (e.min >= level_) {
            // Its first sample completes a crossing when the one before
            // was below the band; the rest stay on this side.
            if (detector_.Ready())
                Sample(start);
            return;
        }
        // None below the band, so none makes the detector ready: unready,
        // nothing fires; ready, a value at the level fires, wherever it is.
        if (e.min >= level_ - band_ && (!detector_.Ready() || e.max < level_))
            return;
        if (level == 0) {
            for (uint64_t n = start; n < start + SampleRing::BlockSize(0); ++n)
                Sample(n);
            return;
        }
        // A block has 16 parts one level down: block 3 holds 48 to 63. They go in rising order to
        // keep the detector's state right.
        for (uint64_t sub = block << 4; sub < (block + 1) << 4; ++sub)
            Block(level - 1, sub);
    }

    void Sample(uint64_t n) {
        const double v = ring_.ValueOf(channel_, n);
        if (!detector_.Next(v))
            return;
        // Ready only after a sample in range, so n - 1 is one.
        const auto index = static_cast<std::size_t>(n - ring_.First());
        const double at = CrossingTime(static_cast<double>(ring_.Time(index - 1)),
                                       ring_.Value(channel_, index - 1),
                                       static_cast<double>(ring_.Time(index)), v, level_);
        if (found.count == 0)
            found.first = at;
        found.last = at;
        ++found.count;
    }

    const SampleRing& ring_;
    int channel_;
    double level_;
    double band_;
    // Carries the armed state from block to block, so a dip in one can lead to a crossing in a
    // much later one.
    CrossingDetector detector_;
};

Measurement None(const char* reason) {
    return {std::nullopt, reason};
}

} // namespace

// The indexes count from ring.First(), so adding it gives the absolute numbers the walk needs.
Crossings RisingCrossings(const SampleRing& ring, int channel, std::size_t first, std::size_t last,
                          double level, double band) {
    CrossingWalk walk(ring, channel, level, band);
    walk.Walk(ring.First() + first, ring.First() + last);
    return walk.found;
}

Measurements Measure(const SampleRing& ring, int channel, double start, double end, double rate,
                     double hysteresis) {
    Measurements m;
    auto set = [&m](Quantity q, Measurement v) {
        m.values.at(static_cast<std::size_t>(q)) = std::move(v);
    };
    const std::size_t first = ring.FirstAtOrAfter(start);
    // An end before the start gives an empty range, not a reversed one.
    const std::size_t last = std::max(first, ring.FirstAtOrAfter(end));
    if (first >= last || channel < 0 || channel >= Channels) {
        m.values.fill(None("no samples in view"));
        return m;
    }
    const MinMax e = ring.Extremes(channel, first, last);
    const Sums s = ring.RangeSums(channel, first, last);
    const double count = static_cast<double>(s.count);
    const double mean = static_cast<double>(s.sum) / count;
    set(Quantity::Minimum, {e.min, {}});
    set(Quantity::Maximum, {e.max, {}});
    set(Quantity::PeakToPeak, {static_cast<double>(e.max) - e.min, {}});
    set(Quantity::Mean, {mean, {}});
    set(Quantity::Rms, {std::sqrt(s.squares / count), {}});

    // With a swing of 100 counts, a hysteresis of 60 is cut to 25; a negative one becomes 0. The
    // subtraction is done in double because two int32 extremes can lie further apart than an int32
    // can hold.
    const double band =
        std::max(0.0, std::min(hysteresis, (static_cast<double>(e.max) - e.min) / 4));
    const Crossings crossings = RisingCrossings(ring, channel, first, last, mean, band);
    if (crossings.count == 0) {
        set(Quantity::Frequency, None("no crossing of the mean"));
        set(Quantity::Period, None("no crossing of the mean"));
    } else if (crossings.count == 1 || !(rate > 0)) {
        set(Quantity::Frequency, None("less than one period in view"));
        set(Quantity::Period, None("less than one period in view"));
    } else {
        // Five crossings enclose four periods: from 100 to 500 at 1000 Hz that is 400 / 4 / 1000 =
        // 0.1 s, so 10 Hz.
        const double period = (crossings.last - crossings.first) / (crossings.count - 1) / rate;
        set(Quantity::Period, {period, {}});
        set(Quantity::Frequency, {1 / period, {}});
    }
    return m;
}

std::string QuantityName(Quantity q) {
    switch (q) {
    case Quantity::Minimum:
        return "minimum";
    case Quantity::Maximum:
        return "maximum";
    case Quantity::PeakToPeak:
        return "peak-to-peak";
    case Quantity::Mean:
        return "mean";
    case Quantity::Rms:
        return "RMS";
    case Quantity::Frequency:
        return "frequency";
    case Quantity::Period:
        return "period";
    }
    return {};
}

// Counts give an empty unit, which FormatValue takes as the order to use no prefix below one.
std::string QuantityUnit(Quantity q) {
    if (q == Quantity::Frequency)
        return "Hz";
    if (q == Quantity::Period)
        return "s";
    return {};
}

// Scales the magnitude by a power of 1000, rounds it, then puts sign and prefix back. For
// -0.0000025 and "s" the exponent is -6, the scaled value 2.5 with one digit before the point, so
// two decimals: "−2.50 µs".
std::string FormatValue(double value, const std::string& unit) {
    if (!std::isfinite(value))
        return "—";
    static const char* const prefixes[] = {"p", "n", "µ", "m", "", "k", "M", "G", "T"};
    const double magnitude = std::abs(value);
    int exponent = 0; // of the prefix, a multiple of 3
    if (magnitude > 0)
        exponent = static_cast<int>(std::floor(std::log10(magnitude) / 3)) * 3;
    // Keeps the index into prefixes within the table. Without a unit, 0.5 stays at exponent 0 and
    // prints as "0.500", not as 500m.
    exponent = std::clamp(exponent, unit.empty() ? 0 : -12, 12);
    double scaled = magnitude / std::pow(10, exponent);
    const int digits = scaled > 0 ? static_cast<int>(std::floor(std::log10(scaled))) + 1 : 1;
    int decimals = std::max(0, 3 - digits);
    scaled = std::round(scaled * std::pow(10, decimals)) / std::pow(10, decimals);
    // 999.7 rounds to 1000: the next prefix, as 1.00k.
    if (scaled >= 1000 && exponent < 12) {
        exponent += 3;
        scaled /= 1000;
        decimals = 2;
    }
    std::string number(32, '\0');
    number.resize(static_cast<std::size_t>(
        std::snprintf(number.data(), number.size(), "%.*f", decimals, scaled)));
    const std::string prefix = prefixes[(exponent + 12) / 3];
    const std::string sign = value < 0 && scaled > 0 ? "−" : "";
    return sign + number + (unit.empty() ? prefix : " " + prefix + unit);
}

std::string MeasurementText(Quantity q, const Measurement& m) {
    return m.value ? FormatValue(*m.value, QuantityUnit(q)) : "—";
}

// Gives the reason in place of the dash, which would tell a listener nothing.
std::string AccessibleText(int channel, Quantity q, const Measurement& m) {
    const std::string head = "CH" + std::to_string(channel + 1) + " " + QuantityName(q);
    return m.value ? head + " " + MeasurementText(q, m) : head + " not measured: " + m.reason;
}
