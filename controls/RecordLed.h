#pragma once

// Switches the record LED to match the check box just changed.
void SwitchRecordLed(bool ticked);
