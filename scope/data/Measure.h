#pragma once

#include "SampleRing.h"

#include <array>
#include <optional>
#include <string>

enum class Quantity { Minimum, Maximum, PeakToPeak, Mean, Rms, Frequency, Period };
inline constexpr int Quantities = 7;

// A measured value, or none and why ("no samples in view", "no crossing of
// the mean", "less than one period in view"), for a tooltip.
struct Measurement {
    std::optional<double> value;
    std::string reason;
};

struct Measurements {
    std::array<Measurement, Quantities> values;
    const Measurement& operator[](Quantity q) const {
        return values.at(static_cast<std::size_t>(q));
    }
};

// The rising crossings of level with hysteresis band over channel's indexes
// [first, last), exactly as CrossingDetector finds them sample by sample,
// each at its time interpolated by CrossingTime, in sample periods: how
// many, the first's and the last's time. Reads the ring's blocks, and only
// those that could hold a crossing or arm the detector sample by sample.
struct Crossings {
    int count = 0;
    double first = 0;
    double last = 0;
};
Crossings RisingCrossings(const SampleRing& ring, int channel, std::size_t first, std::size_t last,
                          double level, double band);

// channel's measurements over the time [start, end) in sample periods (the
// span on screen, or between two cursors), rate in Hz: minimum, maximum,
// peak-to-peak, mean, RMS (of the values as they are, offset included) in
// counts; frequency (Hz) and period (s) from the rising crossings of the
// mean with hysteresis (the trigger's; at most a quarter of the
// peak-to-peak, so a small signal is still measured), averaged over the
// whole periods from the first crossing to the last. Bounded for huge
// views: extremes and sums from the ring's blocks, and only blocks that
// straddle the hysteresis band are read sample by sample.
Measurements Measure(const SampleRing& ring, int channel, double start, double end, double rate,
                     double hysteresis);

// "minimum", "maximum", "peak-to-peak", "mean", "RMS", "frequency", "period".
std::string QuantityName(Quantity q);
// "" (counts), "Hz", "s".
std::string QuantityUnit(Quantity q);

// value with 3 significant digits and an SI prefix, then unit: "7.00 Hz",
// "143 ms", "−2.50 µs". Without a unit (counts) only k, M and G are used,
// with no space: "12.3k", "0.500". U+2212 for minus.
std::string FormatValue(double value, const std::string& unit);
// The read-out of m: its value formatted, or "—".
std::string MeasurementText(Quantity q, const Measurement& m);
// For a screen reader: "CH1 frequency 7.00 Hz"; with no value, "CH1
// frequency not measured: less than one period in view". channel 0 is CH1.
std::string AccessibleText(int channel, Quantity q, const Measurement& m);
