/*
 * Makes one LED call per change; its faults reach the caller.
 */
#include "RecordLed.h"

#include "tarvikd.h"

void SwitchRecordLed(bool ticked) {
    if (ticked)
        LEDon();
    else
        LEDoff();
}
