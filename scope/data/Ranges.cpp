/*
 * Chooses the vertical range of a lane and maps values into it. ChannelRange holds a mode and a
 * range: in Auto the range comes from the fixed list of AutoRanges, in Manual from the user or
 * from FitRange, and See leaves a Manual range alone. MapToLane then turns a value and that range
 * into a pixel position.
 */
#include "Ranges.h"

#include <algorithm>
#include <cmath>

std::vector<ValueRange> AutoRanges() {
    std::vector<ValueRange> ranges;
    for (int k = 15; k <= 31; k += 4) {
        const double half = std::ldexp(1.0, k);
        ranges.push_back({-half, half - 1});
    }
    return ranges;
}

// Relies on the list running from narrowest to widest: 40000 fails the 16-bit range and takes the
// next, ±2^19.
ValueRange AutoRangeFor(int32_t min, int32_t max) {
    const std::vector<ValueRange> ranges = AutoRanges();
    for (const ValueRange& r : ranges) {
        if (min >= r.min && max <= r.max)
            return r;
    }
    return ranges.back(); // the full int32 range holds every value
}

namespace {

// The least 1-2-5 step (1, 2, 5, 10, ...) not below at least.
double StepAtLeast(double at) {
    for (int exponent = 0; exponent < 12; ++exponent) {
        for (const int mantissa : {1, 2, 5}) {
            const double step = mantissa * std::pow(10, exponent);
            if (step >= at)
                return step;
        }
    }
    return 1e12;
}

} // namespace

// Data from -3 to 950 needs a step of at least 95.3, so 100, and gives -100 to 1000. A constant
// 350 gets the step 5, so 345 to 355.
ValueRange FitRange(double min, double max) {
    if (max < min)
        std::swap(min, max);
    if (max == min) {
        const double band = StepAtLeast(std::abs(min) / 100);
        return {min - band, max + band};
    }
    const double step = StepAtLeast((max - min) / 10);
    return {std::floor(min / step) * step, std::ceil(max / step) * step};
}

bool ChannelRange::See(const MinMax& values) {
    if (mode_ != Mode::Auto || !values.any ||
        (values.min >= range_.min && values.max <= range_.max))
        return false;
    // Joining the present range with the new values means it can only widen. The casts hold
    // because an Auto range always has int32 ends.
    range_ = AutoRangeFor(std::min<int32_t>(values.min, static_cast<int32_t>(range_.min)),
                          std::max<int32_t>(values.max, static_cast<int32_t>(range_.max)));
    return true;
}

void ChannelRange::Narrow(const MinMax& values) {
    mode_ = Mode::Auto;
    range_ = values.any ? AutoRangeFor(values.min, values.max) : ValueRange{};
}

std::string ChannelRange::SetManual(double min, double max) {
    if (!std::isfinite(min) || !std::isfinite(max))
        return "the range's ends must be numbers";
    if (!(min < max))
        return "the range's least value must be below its greatest";
    mode_ = Mode::Manual;
    range_ = {min, max};
    return {};
}

bool ChannelRange::Fit(const MinMax& values) {
    if (!values.any)
        return false;
    mode_ = Mode::Manual;
    range_ = FitRange(values.min, values.max);
    return true;
}

LaneY MapToLane(double value, const ValueRange& range, double top, double height) {
    const double bottom = top + std::max(0.0, height - 1);
    if (value > range.max)
        return {top, true};
    if (value < range.min)
        return {bottom, true};
    const double h = range.Height();
    // Only a value equal to both ends gets here with no height; it goes to the middle, avoiding a
    // division by zero.
    if (!(h > 0))
        return {(top + bottom) / 2, false};
    return {top + (range.max - value) * (bottom - top) / h, false};
}
