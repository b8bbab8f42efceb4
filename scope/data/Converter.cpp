#include "Converter.h"

#include "Spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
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

// The spectrum of a tone in the 7-term window, split into the bins of the
// fundamental's lobe, of its harmonics', of DC's and the rest (the noise).
class Bands {
public:
    explicit Bands(const Spectrum& s)
        : s_(s), p_(s.power), last_(p_.size() - 1),
          lobe_(static_cast<std::size_t>(std::ceil(LobeBins * static_cast<double>(s.fftSize) /
                                                   static_cast<double>(s.segment)))),
          taken_(p_.size(), 0) {}

    std::size_t Lobe() const { return lobe_; }
    std::size_t Last() const { return last_; }

    // The highest bin but DC's, which the mean's removal has emptied.
    std::size_t Top() const {
        std::size_t top = 0;
        for (std::size_t k = 1; k < last_; ++k)
            if (top == 0 || p_[k] > p_[top])
                top = k;
        return top;
    }

    // The power of the lobe around centre (the tone's), its bins taken;
    // a bin taken before counts for neither.
    double Take(std::size_t centre) {
        double sum = 0;
        const std::size_t from = centre > lobe_ ? centre - lobe_ : 0;
        const std::size_t to = std::min(centre + lobe_, last_);
        for (std::size_t k = from; k <= to; ++k) {
            if (taken_[k] == 0)
                sum += p_[k];
            taken_[k] = 1;
        }
        return sum / s_.enbw;
    }

    // Harmonics 2 to 5 of frequency, folded back; those in DC's or the
    // fundamental's (at top) lobe, which cannot be told from them, left out.
    double Harmonics(double frequency, std::size_t top, int& count) {
        double sum = 0;
        for (int h = 2; h <= 5; ++h) {
            double at = std::fmod(h * frequency, s_.rate);
            if (at > s_.rate / 2)
                at = s_.rate - at;
            const auto centre = static_cast<std::size_t>(std::llround(at / s_.BinWidth()));
            if (centre <= lobe_ || (centre + 2 * lobe_ >= top && centre <= top + 2 * lobe_))
                continue;
            std::size_t peak = centre;
            for (std::size_t k = centre - 1; k <= std::min(centre + 1, last_); ++k)
                if (p_[k] > p_[peak])
                    peak = k;
            sum += Take(peak);
            ++count;
        }
        return sum;
    }

    // The noise: the mean bin not taken, over every bin (those under the
    // tones included); none if every bin is taken.
    std::optional<double> Noise() const {
        double rest = 0;
        std::size_t bins = 0;
        for (std::size_t k = 1; k < last_; ++k) {
            if (taken_[k] == 0) {
                rest += p_[k];
                ++bins;
            }
        }
        if (bins == 0)
            return std::nullopt;
        return rest / s_.enbw / static_cast<double>(bins) * static_cast<double>(s_.fftSize) / 2;
    }

    // The highest bin outside DC's lobe and the fundamental's.
    std::size_t Spur(std::size_t top) const {
        std::size_t spur = 0;
        for (std::size_t k = lobe_ + 1; k <= last_; ++k)
            if ((k + lobe_ < top || k > top + lobe_) && (spur == 0 || p_[k] > p_[spur]))
                spur = k;
        return spur;
    }

private:
    const Spectrum& s_;
    const std::vector<double>& p_;
    std::size_t last_; // the Nyquist bin
    std::size_t lobe_;
    std::vector<char> taken_;
};

// Why the figures cannot be had of the tone at bin top, or "".
std::string Refused(const Spectrum& s, const Bands& bands, std::size_t top, std::size_t samples) {
    const std::vector<double>& p = s.power;
    if (top == 0 || Db(p[top] / FindNoiseFloor(s, p).power) < LeastToneDb)
        return "no tone: the highest peak stands less than 20 dB above the noise floor";
    const double frequency = PeakAt(s, p, top).frequency;
    if (frequency * static_cast<double>(samples) / s.rate < LeastPeriods) {
        char text[96];
        std::snprintf(text, sizeof text, "fewer than %g periods of the tone at %s in view",
                      LeastPeriods, Hz(frequency).c_str());
        return text;
    }
    // Its lobe may reach into DC's, which the mean's removal has emptied;
    // not past it, where its image at the negative frequency lies.
    const std::size_t lobe = bands.Lobe();
    if (top <= lobe)
        return "the tone at " + Hz(frequency) + " is too near DC to tell apart from it: below " +
               Hz(s.Frequency(static_cast<double>(lobe + 1))) + " at this FFT size";
    if (top + lobe >= bands.Last())
        return "the tone at " + Hz(frequency) + " is too near the Nyquist frequency: above " +
               Hz(s.Frequency(static_cast<double>(bands.Last() - lobe - 1))) + " at this FFT size";
    return {};
}

// The samples less their mean, in the 7-term window; "" or why not.
std::string CentredSpectrum(std::span<const double> samples, double rate, Spectrum& s) {
    double mean = 0;
    for (const double v : samples)
        mean += v;
    mean /= static_cast<double>(samples.size());
    std::vector<double> centred(samples.begin(), samples.end());
    for (double& v : centred)
        v -= mean;
    return ComputeSpectrum(std::span<const double>(centred), rate,
                           {0, SpectrumWindow::BlackmanHarris7}, s);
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
    Spectrum s;
    if (f.reason = CentredSpectrum(samples, rate, s); !f.reason.empty())
        return f;
    f.fftSize = s.fftSize;
    Bands bands(s);
    const std::size_t top = bands.Top();
    if (f.reason = Refused(s, bands, top, samples.size()); !f.reason.empty())
        return f;
    const SpectrumPeak fundamental = PeakAt(s, s.power, top);
    const double tone = bands.Take(top);
    bands.Take(0);
    const double harmonics = bands.Harmonics(fundamental.frequency, top, f.harmonics);
    const std::optional<double> noise = bands.Noise();
    if (!noise) {
        f.reason = "no bins left for the noise at this FFT size";
        return f;
    }
    const SpectrumPeak spur = PeakAt(s, s.power, bands.Spur(top));
    f.frequency = fundamental.frequency;
    f.amplitude = std::sqrt(2 * tone);
    f.levelDbfs = 20 * std::log10(f.amplitude / fullScale);
    f.thd = Db(harmonics / tone);
    f.snr = Db(tone / *noise);
    f.sinad = Db(tone / (*noise + harmonics));
    f.sfdr = Db(tone / spur.power);
    f.spurFrequency = spur.frequency;
    f.enob = (f.sinad - 1.76 + 20 * std::log10(fullScale / f.amplitude)) / 6.02;
    return f;
}

ConverterFigures AnalyseConverter(std::span<const int32_t> samples, double rate, double fullScale) {
    const std::vector<double> values(samples.begin(), samples.end());
    return AnalyseConverter(std::span<const double>(values), rate, fullScale);
}
