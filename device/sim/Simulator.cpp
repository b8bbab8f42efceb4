// A simulated Tarvik device: four channels of deterministic test signals
// read through a 16-bit ADC behind a per-channel amplifier.
#include "Simulator.h"

#include "Waveforms.h"
#include "tarvikd.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace tarvik::sim {
namespace {

class DeviceFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int32_t AdcMin = -32768;
constexpr int32_t AdcMax = 32767;
constexpr std::array<int32_t, 4> ValidGains{1, 2, 5, 10};

struct Device {
    bool started = false;
    bool led = false;
    uint64_t sampleIndex = 0; // also the time stamp, in sample periods
    std::array<int32_t, Channels> gains{1, 1, 1, 1};
};

Device device;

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

void SetSampleIndex(uint64_t index) {
    RequireStarted("SetSampleIndex");
    device.sampleIndex = index;
}

} // namespace tarvik::sim

using namespace tarvik::sim;

extern "C" {

void StartDevice() {
    if (device.started)
        throw DeviceFault("StartDevice: the device is already started");
    device = Device{};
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
    const uint64_t n = device.sampleIndex++;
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
    if (std::find(ValidGains.begin(), ValidGains.end(), gain) == ValidGains.end())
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
