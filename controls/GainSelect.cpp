/*
 * Turns an item index into a SetGain call: index 3 sends 10.
 */
#include "GainSelect.h"

#include "tarvikd.h"

void SelectGain(int32_t channel, int itemIndex) {
    if (itemIndex < 0 || itemIndex >= static_cast<int>(GainSteps.size()))
        return;
    SetGain(channel, GainSteps[itemIndex]);
}
