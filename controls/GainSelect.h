#pragma once

#include <array>
#include <cstdint>

// The selectable gains, by the radio group's item index.
inline constexpr std::array<int32_t, 4> GainSteps{1, 2, 5, 10};

// Sends channel's new gain for the chosen item; an index outside GainSteps
// (no item chosen) sends nothing.
void SelectGain(int32_t channel, int itemIndex);
