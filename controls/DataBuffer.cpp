/*
 * Defines the storage whose address ReadSample returns after every read.
 */
#include "DataBuffer.h"

int32_t DataBuffer[TARVIKD_BUFFER_ENTRIES] = {};
