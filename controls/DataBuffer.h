#pragma once

#include "tarvikd.h"

#include <cstdint>

// The record ReadData fills: time stamp in entries 0 and 1, channels 1 to 4 in
// entries 2 to 5, entries 6 and 7 the library's own. One for the whole run,
// zero at start, never cleared: each ReadData overwrites it in place.
extern int32_t DataBuffer[TARVIKD_BUFFER_ENTRIES];
