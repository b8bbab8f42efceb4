/*
 * Words the report of a time stamp out of step, once for each kind.
 */
#include "TimeStamps.h"

std::string TimeStampCheck::Irregular(uint64_t index, uint64_t previous, uint64_t time) {
    // Next() has already let previous + 1 through: after 7, 9 is a gap, 7 or 3 a step back.
    const bool gap = time > previous;
    bool& said = gap ? gapSaid_ : stepBackSaid_;
    if (said)
        return {};
    said = true;
    return "sample " + std::to_string(index) + ": time stamp " + std::to_string(time) + " after " +
           std::to_string(previous) +
           (gap ? ", a gap; the file spaces samples evenly, and later gaps go unsaid"
                : ", a step back; the file spaces samples evenly, and later steps back go "
                  "unsaid");
}
