#pragma once

#include "SampleRing.h"

#include <cstdint>
#include <string>
#include <vector>

// A lane's vertical range, in the channel's units (counts): min at its
// bottom edge, max at its top.
struct ValueRange {
    double min = -32768;
    double max = 32767;

    double Height() const { return max - min; }
    bool operator==(const ValueRange&) const = default;
};

// Auto's ranges, narrowest first: ±2^k for k = 15, 19, 23, 27 and 31, as
// [−2^k, 2^k − 1], so 16-, 20-, 24- and 28-bit words and the full int32
// range each fill a lane (a step of 16 between them, so a value just beyond
// a word does not shrink the trace to nothing).
std::vector<ValueRange> AutoRanges();
// The narrowest of AutoRanges() holding [min, max].
ValueRange AutoRangeFor(int32_t min, int32_t max);

// The range that Fit gives for data from min to max: rounded outward to
// multiples of a 1-2-5 step (about a tenth of the data's height), never of
// no height (a constant v gets v ± 1 %, at least ± 1).
ValueRange FitRange(double min, double max);

// One channel's vertical range. Auto (the default) starts at the 16-bit
// range and widens at once, when a value falls outside, to the next of
// AutoRanges(), so no value read is drawn outside its lane; it narrows only
// when asked (Narrow). Manual (set by hand or by Fit) keeps its range;
// values beyond it are drawn at the lane's edge, marked (MapToLane).
class ChannelRange {
public:
    enum class Mode { Auto, Manual };

    Mode GetMode() const { return mode_; }
    const ValueRange& Range() const { return range_; }

    // Values read (a batch's or the view's extremes): Auto widens to hold
    // them. True when the range changed.
    bool See(const MinMax& values);
    // Auto again, from the 16-bit range, widened to hold values (those in
    // view).
    void Narrow(const MinMax& values);
    // Manual, from min to max. "" when taken, else why not (the range is
    // kept): both must be numbers, min below max.
    std::string SetManual(double min, double max);
    // Manual, FitRange of values (those in view); false, nothing changed,
    // when there are none.
    bool Fit(const MinMax& values);

private:
    Mode mode_ = Mode::Auto;
    ValueRange range_;
};

// Where value is drawn in a lane from top over height pixels (the range's
// max at top, its min at top + height − 1), safe for any int32 or double:
// beyond the range it is drawn at the edge and clipped is true.
struct LaneY {
    double y = 0;
    bool clipped = false;
};
LaneY MapToLane(double value, const ValueRange& range, double top, double height);
