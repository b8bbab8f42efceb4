#pragma once

// How good a converter's signal is, from a sine in its samples, by IEEE Std
// 1241's definitions: the fundamental (the highest peak away from DC),
// harmonics 2 to 5 (aliases folded back), THD, SNR, SINAD, SFDR and ENOB.
// Worked out of a spectrum in the 7-term Blackman-Harris window, whatever
// window a view shows: its leakage (below -180 dB) lies far under the
// noise of a 20-bit converter, where the 4-term window's (-92 dB) would be
// read as noise. Each tone's power is its bins' sum over the window's main
// lobe; the noise is the mean of the bins left (DC's, the fundamental's and
// the harmonics' lobes out) over all of them. No Qt.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct ConverterFigures {
    // Empty when the figures were had; else why not: "no tone: ...", "the
    // tone at 3 Hz is too near DC ...", "... too near the Nyquist frequency",
    // "fewer than 3 periods ...", "fewer than 256 samples".
    std::string reason;
    double fullScale = 0;     // the amplitude ENOB is reckoned against, as given
    double frequency = 0;     // the fundamental's, Hz (interpolated)
    double amplitude = 0;     // the fundamental's, in the samples' units (peak)
    double levelDbfs = 0;     // 20 log10(amplitude / fullScale)
    double thd = 0;           // dB: harmonics' power re the fundamental's (negative)
    double snr = 0;           // dB
    double sinad = 0;         // dB
    double sfdr = 0;          // dB: the fundamental over the highest other peak
    double spurFrequency = 0; // Hz: that peak's
    double enob = 0;          // bits: (SINAD - 1.76 + 20 log10(fullScale / amplitude)) / 6.02
    int harmonics = 0;        // of 2 to 5, how many lay clear of DC and the fundamental
    std::size_t fftSize = 0;  // of the spectrum they are worked out of
};

inline constexpr std::size_t LeastConverterSamples = 256;
inline constexpr double LeastPeriods = 3;

// The figures of samples taken at rate Hz (their mean removed first);
// fullScale above 0, in the samples' units.
ConverterFigures AnalyseConverter(std::span<const double> samples, double rate, double fullScale);
ConverterFigures AnalyseConverter(std::span<const int32_t> samples, double rate, double fullScale);
