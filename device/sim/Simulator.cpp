// A simulated Tarvik device: four channels of deterministic test signals
// read through a 16-bit ADC behind a per-channel amplifier.
//
// Like the hardware, it keeps real time: sample n is taken n sample periods
// after StartDevice, the device holds the most recent BufferedSamples of
// them, and a reader that falls further behind loses the oldest (the time
// stamps show the gap). TARVIKD_SIM_PACE=0 makes every sample due at once,
// for tests and benchmarks that want the signals without the wait.
#include "Simulator.h"

#include "DeviceFacts.h"
#include "Waveforms.h"
#include "tarvikd.h"

#include <ctime>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvik::sim {
namespace {

class DeviceFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int32_t AdcMin = -32768;
constexpr int32_t AdcMax = 32767;

constexpr int64_t NsPerSample = 1'000'000'000 / SampleRateHz;

struct Device {
    bool started = false;
    bool paced = true;
    int64_t startNs = 0; // CLOCK_MONOTONIC time at which sample 0 was taken
    bool led = false;
    uint64_t sampleIndex = 0; // the next sample to hand out, counted from StartDevice
    uint64_t stampOffset = 0; // added to it for the time stamp; tests move it
    std::array<int32_t, Channels> gains{1, 1, 1, 1};
};

Device device;

constexpr const char* PaceVariable = "TARVIKD_SIM_PACE";

// Paced unless asked otherwise; a value that means neither is refused, so
// that a typo cannot silently change the device's speed.
bool PacedByEnvironment() {
    const char* value = std::getenv(PaceVariable);
    if (value == nullptr || std::string_view(value) == "1")
        return true;
    if (std::string_view(value) == "0")
        return false;
    throw DeviceFault(std::string("StartDevice: ") + PaceVariable + " is \"" + value +
                      "\"; it takes 1 (keep real time, the default) or 0 (every sample at once)");
}

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Sleeps until the CLOCK_MONOTONIC time ns. A signal ends the sleep early;
// the caller looks at the clock again, so no wake-up is lost or spun on.
void SleepUntil(int64_t ns) {
    const timespec t{static_cast<time_t>(ns / 1'000'000'000),
                     static_cast<long>(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// The number of samples taken so far by a paced device: sample n is taken at
// startNs + n periods.
uint64_t SamplesTaken(int64_t nowNs) {
    return nowNs < device.startNs
               ? 0
               : static_cast<uint64_t>((nowNs - device.startNs) / NsPerSample) + 1;
}

// Moves device.sampleIndex to the oldest sample the device still holds,
// waiting for it when none is due yet.
void AwaitSample() {
    for (;;) {
        const uint64_t taken = SamplesTaken(NowNs());
        if (device.sampleIndex < taken) {
            if (taken - device.sampleIndex > BufferedSamples)
                device.sampleIndex = taken - BufferedSamples; // the older ones were overwritten
            return;
        }
        SleepUntil(device.startNs + static_cast<int64_t>(device.sampleIndex) * NsPerSample);
    }
}

void RequireStarted(const char* function) {
    if (!device.started)
        throw DeviceFault(std::string(function) + ": the device is not started");
}

int32_t Clip(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, AdcMin, AdcMax));
}

// Entry 6: bit 0 is the LED. Entry 7: byte n holds the gain of channel n + 1.
int32_t LedWord() {
    return device.led ? 1 : 0;
}
int32_t GainWord() {
    uint32_t word = 0;
    for (int c = 0; c < Channels; ++c)
        word |= static_cast<uint32_t>(device.gains[c]) << (8 * c);
    return static_cast<int32_t>(word);
}

} // namespace

void SetNextTimeStamp(uint64_t stamp) {
    RequireStarted("SetNextTimeStamp");
    device.stampOffset = stamp - device.sampleIndex; // wraps as the counter does
}

} // namespace tarvik::sim

using namespace tarvik::sim;

extern "C" {

void StartDevice() {
    if (device.started)
        throw DeviceFault("StartDevice: the device is already started");
    const bool paced = PacedByEnvironment();
    device = Device{};
    device.paced = paced;
    device.startNs = NowNs();
    device.started = true;
}

void StopDevice() {
    RequireStarted("StopDevice");
    device.started = false;
}

void ReadData(int32_t* buffer) {
    RequireStarted("ReadData");
    if (buffer == nullptr)
        throw DeviceFault("ReadData: the buffer is a null pointer");
    if (device.paced)
        AwaitSample();
    const uint64_t n = device.sampleIndex++ + device.stampOffset;
    buffer[0] = static_cast<int32_t>(static_cast<uint32_t>(n));
    buffer[1] = static_cast<int32_t>(static_cast<uint32_t>(n >> 32));
    for (int c = 0; c < Channels; ++c) {
        const auto wave = Waveform(c);
        buffer[2 + c] = Clip(int64_t{wave[n % wave.size()]} * device.gains[c]);
    }
    buffer[6] = LedWord();
    buffer[7] = GainWord();
}

void SetGain(int32_t channel, int32_t gain) {
    RequireStarted("SetGain");
    if (channel < 1 || channel > Channels)
        throw DeviceFault("SetGain: channel " + std::to_string(channel) + " is not one of 1 to 4");
    if (std::find(tarvikd::Gains.begin(), tarvikd::Gains.end(), gain) == tarvikd::Gains.end())
        throw DeviceFault("SetGain: gain " + std::to_string(gain) +
                          " is not one of 1, 2, 5 and 10");
    device.gains[channel - 1] = gain;
}

void LEDon() {
    RequireStarted("LEDon");
    device.led = true;
}

void LEDoff() {
    RequireStarted("LEDoff");
    device.led = false;
}
}
