#include "Converter.h"

#include "Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The 7-term window's main lobe reaches 7 of its bins from a tone; one more
// for a tone between bins.
constexpr double LobeBins = 8;
// A peak less than this far above the noise floor is not taken for a tone.
constexpr double LeastToneDb = 20;

double Db(double ratio) {
    return ratio > 0 ? 10 * std::log10(ratio) : -400.0;
}

std::string Hz(double f) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g Hz", f);
    return text;
}

} // namespace

ConverterFigures AnalyseConverter(std::span<const double> samples, double rate, double fullScale) {
    ConverterFigures f;
    f.fullScale = fullScale;
    if (!(fullScale > 0) || !std::isfinite(fullScale)) {
        f.reason = "no full scale above 0 to reckon against";
        return f;
    }
    if (samples.size() < LeastConverterSamples) {
        f.reason = "fewer than " + std::to_string(LeastConverterSamples) + " samples in view";
        return f;
    }
    double mean = 0;
    for (const double v : samples)
        mean += v;
    mean /= static_cast<double>(samples.size());
    std::vector<double> centred(samples.begin(), samples.end());
    for (double& v : centred)
        v -= mean;

    Spectrum s;
    if (std::string error = ComputeSpectrum(std::span<const double>(centred), rate,
                                            {0, SpectrumWindow::BlackmanHarris7}, s);
        !error.empty()) {
        f.reason = error;
        return f;
    }
    f.fftSize = s.fftSize;
    const std::vector<double>& p = s.power;
    const std::size_t last = p.size() - 1; // the Nyquist bin
    const auto lobe = static_cast<std::size_t>(
        std::ceil(LobeBins * static_cast<double>(s.fftSize) / static_cast<double>(s.segment)));

    // The fundamental: the highest bin but DC's, which the mean's removal
    // has emptied; one in DC's lobe is refused below.
    std::size_t top = 0;
    for (std::size_t k = 1; k < last; ++k)
        if (top == 0 || p[k] > p[top])
            top = k;
    const NoiseFloor floor = FindNoiseFloor(s, p);
    if (top == 0 || Db(p[top] / floor.power) < LeastToneDb) {
        f.reason = "no tone: the highest peak stands less than 20 dB above the noise floor";
        return f;
    }
    const SpectrumPeak fundamental = PeakAt(s, p, top);
    const double periods = fundamental.frequency * static_cast<double>(samples.size()) / s.rate;
    if (periods < LeastPeriods) {
        char text[96];
        std::snprintf(text, sizeof text, "fewer than %g periods of the tone at %s in view",
                      LeastPeriods, Hz(fundamental.frequency).c_str());
        f.reason = text;
        return f;
    }
    // Its lobe may reach into DC's, which the mean's removal has emptied;
    // not past it, where its image at the negative frequency lies.
    if (top <= lobe) {
        f.reason = "the tone at " + Hz(fundamental.frequency) + " is too near DC to tell apart " +
                   "from it: below " + Hz(s.Frequency(static_cast<double>(lobe + 1))) +
                   " at this FFT size";
        return f;
    }
    if (top + lobe >= last) {
        f.reason = "the tone at " + Hz(fundamental.frequency) +
                   " is too near the Nyquist frequency: above " +
                   Hz(s.Frequency(static_cast<double>(last - lobe - 1))) + " at this FFT size";
        return f;
    }

    // Bins taken by a tone (or DC), each counted once.
    std::vector<char> taken(p.size(), 0);
    const auto take = [&](std::size_t centre) {
        double sum = 0;
        const std::size_t from = centre > lobe ? centre - lobe : 0;
        const std::size_t to = std::min(centre + lobe, last);
        for (std::size_t k = from; k <= to; ++k) {
            if (taken[k] == 0)
                sum += p[k];
            taken[k] = 1;
        }
        return sum / s.enbw;
    };
    const double tone = take(top);
    take(0);
    double harmonics = 0;
    for (int h = 2; h <= 5; ++h) {
        double at = std::fmod(h * fundamental.frequency, s.rate);
        if (at > s.rate / 2)
            at = s.rate - at;
        const auto centre = static_cast<std::size_t>(std::llround(at / s.BinWidth()));
        // One lying in DC's or the fundamental's lobe cannot be told from it.
        if (centre <= lobe || (centre + 2 * lobe >= top && centre <= top + 2 * lobe))
            continue;
        std::size_t peak = centre;
        for (std::size_t k = centre - 1; k <= std::min(centre + 1, last); ++k)
            if (p[k] > p[peak])
                peak = k;
        harmonics += take(peak);
        ++f.harmonics;
    }
    double rest = 0;
    std::size_t restBins = 0;
    std::size_t spur = 0;
    for (std::size_t k = 1; k < last; ++k) {
        if (taken[k] == 0) {
            rest += p[k];
            ++restBins;
        }
    }
    for (std::size_t k = lobe + 1; k <= last; ++k) {
        if ((k + lobe < top || k > top + lobe) && (spur == 0 || p[k] > p[spur]))
            spur = k;
    }
    if (restBins == 0) {
        f.reason = "no bins left for the noise at this FFT size";
        return f;
    }
    // The noise's mean bin over every bin, those under the tones included.
    const double noise =
        rest / s.enbw / static_cast<double>(restBins) * static_cast<double>(s.fftSize) / 2;
    const SpectrumPeak spurPeak = PeakAt(s, p, spur);

    f.frequency = fundamental.frequency;
    f.amplitude = std::sqrt(2 * tone);
    f.levelDbfs = 20 * std::log10(f.amplitude / fullScale);
    f.thd = Db(harmonics / tone);
    f.snr = Db(tone / noise);
    f.sinad = Db(tone / (noise + harmonics));
    f.sfdr = Db(tone / spurPeak.power);
    f.spurFrequency = spurPeak.frequency;
    f.enob = (f.sinad - 1.76 + 20 * std::log10(fullScale / f.amplitude)) / 6.02;
    return f;
}

ConverterFigures AnalyseConverter(std::span<const int32_t> samples, double rate, double fullScale) {
    const std::vector<double> values(samples.begin(), samples.end());
    return AnalyseConverter(std::span<const double>(values), rate, fullScale);
}
