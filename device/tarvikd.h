// The driver library of the four-channel Tarvik data-acquisition device.
//
// These six functions are everything the program asks of the device. Any
// library exporting them under these names (with C linkage) can stand in for
// the simulated device that ships with the program.
//
// Calling order: StartDevice first and StopDevice last; in between ReadData,
// SetGain, LEDon and LEDoff in any order and number, one call at a time, all
// from one thread.
//
// Faults: no function returns a status. A fault is thrown out of the call as
// a C++ exception derived from std::exception, whose what() is a UTF-8
// message fit to show to the user. The functions are therefore C++ functions
// with C names: callers must be C++ and be ready to catch.
#ifndef TARVIKD_H
#define TARVIKD_H

// Said first, so that it is the first thing a C compiler reports, rather
// than a parse error at extern "C".
#ifndef __cplusplus
#error "tarvikd.h needs C++: the driver library reports faults as C++ exceptions, which C code cannot catch"
#else

#include <stdint.h>

#if defined(TARVIKD_BUILDING)
#define TARVIKD_API __attribute__((visibility("default")))
#else
#define TARVIKD_API
#endif

// Entries in the buffer ReadData fills. The library writes nothing beyond it.
#define TARVIKD_BUFFER_ENTRIES 8

extern "C" {

// Starts the device; the first call of a session.
TARVIKD_API void StartDevice();

// Stops the device; the last call of a session.
TARVIKD_API void StopDevice();

// Reads the next sample into buffer[0..7]:
//   [0] time stamp, low 32 bits   [1] time stamp, high 32 bits
//   [2] channel 1 ... [5] channel 4 (signed ADC counts)
//   [6], [7] library-defined; the program neither reads nor shows them.
// Writes at most TARVIKD_BUFFER_ENTRIES int32_t values (32 bytes).
TARVIKD_API void ReadData(int32_t* buffer);

// Sets the amplifier gain of one channel: channel 1 to 4, gain 1, 2, 5 or 10.
TARVIKD_API void SetGain(int32_t channel, int32_t gain);

// Switches the record LED on or off.
TARVIKD_API void LEDon();
TARVIKD_API void LEDoff();
}

#endif // __cplusplus
#endif // TARVIKD_H
