#pragma once

// A stand-in driver library for tests: exports the six device functions,
// records every call, fills the buffer from a script and raises scripted
// faults. Tests link it in place of the driver.
//
// The same library serves out-of-process tests, set up through the
// environment when it is loaded:
//   TARVIK_DOUBLE_LOG=file        appends each call to file, one per line
//   TARVIK_DOUBLE_FAULTS=list     faults, as Function:N:message entries
//                                 separated by ';'. Message "*" raises an
//                                 exception not derived from std::exception;
//                                 these do as a library that misbehaves:
//                                   SIGSEGV   crashes the process
//                                   abort     calls abort() (SIGABRT)
//                                   exit(N)   calls exit(N)
//                                   _exit(0)  ends the process at once
//                                   hang      never returns
//                                   print     prints a line to standard
//                                             output, then acts as usual
//                                   overrun   ReadData writes 16 entries,
//                                             past its 8-entry buffer (at
//                                             another function: the next
//                                             ReadData does)
//   TARVIK_DOUBLE_DELAYS=list     calls that take long, as Function:N:ms
//                                 entries separated by ';'
//   TARVIK_DOUBLE_PACE=hz         ReadData's k-th call returns no sooner than
//                                 (k - 1) / hz seconds after the first, as a
//                                 device that delivers hz samples a second
//
// Calls may come from any thread: the record is kept under a lock, with the
// thread of each call.

#include <cstdint>
#include <set>
#include <string>
#include <thread>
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

// The threads the calls since Reset came from.
std::set<std::thread::id> CallThreads();

// How many times function was called since Reset.
int CallCount(const std::string& function);

// ReadData takes the queued samples in order. With the queue empty it writes
// all eight entries of its k-th call (from 1 after Reset) as DefaultValue.
void QueueSamples(std::vector<Sample> samples);
int32_t DefaultValue(int call, int entry);

// The nth call (from 1 after Reset) of function throws instead of acting.
void InjectFault(const std::string& function, int nth, FaultKind kind = FaultKind::Std,
                 const std::string& message = "scripted fault");

// The nth call (from 1 after Reset) of function sleeps ms before acting, as
// a library that blocks or hangs would.
void DelayCall(const std::string& function, int nth, int ms);

} // namespace recording
