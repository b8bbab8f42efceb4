#pragma once

// A stand-in driver library for tests: exports the six device functions,
// records every call, fills the buffer from a script and raises scripted
// faults. Tests link it in place of the driver.
//
// The same library serves out-of-process tests, set up through the
// environment when it is loaded:
//   TARVIK_DOUBLE_LOG=file        appends each call to file, one per line
//   TARVIK_DOUBLE_FAULTS=list     faults, as Function:N:message entries
//                                 separated by ';' (message "*" raises an
//                                 exception not derived from std::exception)

#include <cstdint>
#include <string>
#include <vector>

namespace recording {

// One ReadData result: entry index -> value; entries left out are not written.
using Sample = std::vector<std::pair<int, int32_t>>;

enum class FaultKind { Std, NonStd };

// What a NonStd fault throws.
struct NotAStdException {};

// Forgets recorded calls, scripted samples and faults.
void Reset();

// Every call since Reset, as "StartDevice", "SetGain(3, 10)", ...
std::vector<std::string> Calls();

// ReadData takes the queued samples in order. With the queue empty it writes
// all eight entries of its k-th call (from 1 after Reset) as DefaultValue.
void QueueSamples(std::vector<Sample> samples);
int32_t DefaultValue(int call, int entry);

// The nth call (from 1 after Reset) of function throws instead of acting.
void InjectFault(const std::string& function, int nth, FaultKind kind = FaultKind::Std,
                 const std::string& message = "scripted fault");

} // namespace recording
