#include "Waveforms.h"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarvik::sim {
namespace {

// Periods in samples (10, 4, 2 and 1 Hz at 1 kHz) and peak amplitudes chosen
// so that gains 1 to 5 stay in range and gain 10 clips on every channel.
constexpr std::array<int, Channels> Periods{100, 250, 500, 1000};
constexpr std::array<double, Channels> Peaks{4000, 3500, 5000, 6000};

std::vector<int32_t> Build(int channel) {
    const int period = Periods[channel];
    const double peak = Peaks[channel];
    std::vector<int32_t> table(period);
    for (int i = 0; i < period; ++i) {
        const double phase = static_cast<double>(i) / period; // 0 <= phase < 1
        double v = 0;
        switch (channel) {
        case 0: // sine
            v = std::sin(2 * std::numbers::pi * phase);
            break;
        case 1: // triangle, starting at 0 and rising
            v = phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
            break;
        case 2: // square
            v = phase < 0.5 ? 1 : -1;
            break;
        default: // ramp from -peak up to just under +peak
            v = 2 * phase - 1;
            break;
        }
        table[i] = static_cast<int32_t>(std::lround(v * peak));
    }
    return table;
}

} // namespace

std::span<const int32_t> Waveform(int channelIndex) {
    static const std::array<std::vector<int32_t>, Channels> tables{Build(0), Build(1), Build(2),
                                                                   Build(3)};
    return tables[channelIndex];
}

} // namespace tarvik::sim
