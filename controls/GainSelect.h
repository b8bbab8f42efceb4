#pragma once

#include "DeviceFacts.h"

#include <cstddef>
#include <cstdint>

// The selectable gains, by the radio group's item index: the device's own.
inline constexpr auto GainSteps = tarvikd::Gains;

// The item of GainSteps that sends gain; -1 for a gain no item sends.
inline int GainItem(long long gain) {
    for (std::size_t i = 0; i < GainSteps.size(); ++i) {
        if (GainSteps[i] == gain)
            return static_cast<int>(i);
    }
    return -1;
}

// Sends channel's new gain for the chosen item; an index outside GainSteps
// (no item chosen) sends nothing.
void SelectGain(int32_t channel, int itemIndex);
