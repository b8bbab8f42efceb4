// A small driver library that keeps the contract, unless built with one
// FAULT_... definition: each breaks exactly one thing tarvikd-check looks at.
#include "tarvikd.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

bool started = false;
int reads = 0;
// Just below the low word's wrap, so that a thousand reads cross it.
uint64_t stamp = 0;
constexpr uint64_t FirstStamp = 0xffffff00;

[[noreturn]] void Fault(const char* message) {
#if defined(FAULT_THROW_INT)
    (void)message;
    throw 42;
#elif defined(FAULT_EMPTY_MESSAGE)
    (void)message;
    throw std::runtime_error("");
#elif defined(FAULT_NOT_UTF8)
    (void)message;
    // Markup too, for the JUnit report to escape.
    throw std::runtime_error("bad <gain> & \xff");
#else
    throw std::invalid_argument(message);
#endif
}

void RequireStarted() {
    if (!started)
        Fault("the device is not started");
}

#if defined(FAULT_PRINT_ON_LOAD)
__attribute__((constructor)) void Banner() {
    std::printf("driver loaded\n");
}
#endif

} // namespace

void StartDevice() {
    if (started)
        Fault("the device is already started");
#if defined(FAULT_SIGNAL_HANDLER)
    std::signal(SIGINT, SIG_IGN);
#endif
    started = true;
    stamp = FirstStamp;
}

void StopDevice() {
    RequireStarted();
#if defined(FAULT_CRASH_IN_STOP)
    volatile int* volatile nowhere = nullptr;
    // The crash is the fault this library is built to have.
    *nowhere = 1; // NOLINT(clang-analyzer-core.NullDereference)
#endif
    started = false;
}

void ReadData(int32_t* buffer) {
    RequireStarted();
    if (buffer == nullptr)
        Fault("the buffer is a null pointer");
#if defined(FAULT_SLEEP_IN_READ3)
    if (++reads == 3)
        sleep(10);
#endif
    const uint64_t now = stamp++;
    buffer[0] = static_cast<int32_t>(static_cast<uint32_t>(now));
#if defined(FAULT_STAMP_NO_CARRY)
    buffer[1] = static_cast<int32_t>(FirstStamp >> 32);
#else
    buffer[1] = static_cast<int32_t>(static_cast<uint32_t>(now >> 32));
#endif
    for (int channel = 2; channel < 6; ++channel) {
#if defined(FAULT_ENTRY5_UNWRITTEN)
        if (channel == 5)
            continue;
#endif
        buffer[channel] = static_cast<int32_t>(now % 1000) * channel;
    }
    buffer[6] = reads;
    buffer[7] = 0;
#if defined(FAULT_WRITE_PAST)
    reinterpret_cast<char*>(buffer)[32] = 0;
#endif
#if defined(FAULT_WRITE_BEFORE)
    reinterpret_cast<char*>(buffer)[-1] = 0;
#endif
}

void SetGain(int32_t channel, int32_t gain) {
#if defined(FAULT_EXIT_IN_SETGAIN)
    std::exit(3);
#endif
    RequireStarted();
    if (channel < 1 || channel > 4)
        Fault("no such channel");
    if (gain != 1 && gain != 2 && gain != 5 && gain != 10)
        Fault("no such gain");
}

void LEDon() {
#if defined(FAULT_PRINT_IN_LEDON)
    std::printf("LED on\n");
#endif
}

#if !defined(FAULT_NO_LEDOFF)
void LEDoff() {}
#endif
