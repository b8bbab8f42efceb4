#pragma once

// The magnitude spectrum of one channel's samples, by FFTW in double
// precision; no Qt. Levels are kept as power (mean square) per bin,
// calibrated so that a tone of amplitude A on a bin's centre reads A²/2
// there (its RMS squared): a window's coherent gain is divided out, and the
// density divides by its equivalent noise bandwidth, so both read right
// whatever the window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct fftw_plan_s;

// Cosine sums, periodic (as a DFT wants them, N samples of an N + 1 point
// symmetric window), as SciPy's get_window makes them.
enum class SpectrumWindow { Rectangular, Hann, Hamming, BlackmanHarris4, BlackmanHarris7, FlatTop };
inline constexpr int SpectrumWindows = 6;

// What a window does to a tone and to noise, at a given length.
struct WindowFacts {
    double coherentGain = 0; // the mean coefficient: a tone's amplitude is scaled by it
    double enbw = 0;         // equivalent noise bandwidth, in bins
    double scallopingDb = 0; // a tone half a bin off a centre reads this much low (dB, >= 0)
};

// "rectangular", "hann", "hamming", "blackman-harris-4", "blackman-harris-7",
// "flat-top": as --window takes them.
std::string WindowName(SpectrumWindow w);
// "Blackman-Harris 7-term", for a read-out.
std::string WindowTitle(SpectrumWindow w);
std::optional<SpectrumWindow> WindowFromName(const std::string& name);
std::vector<double> WindowCoefficients(SpectrumWindow w, std::size_t n);
// Worked out of the coefficients at length n (n 4096: the figures shown).
WindowFacts FactsOf(SpectrumWindow w, std::size_t n = 4096);

// FFTW's planning is not thread-safe and a measured plan takes seconds at a
// million points: plans are made once per size, under a lock, and kept for
// the process; any thread then runs them on arrays of its own.
//   Estimate: FFTW's wisdom if it has a measured plan for the size, else an
//             estimated one (made at once; a third or so slower to run).
//   Measure:  a measured plan, its wisdom saved to the wisdom file.
enum class PlanEffort { Estimate, Measure };
void SetPlanEffort(PlanEffort effort);
// The file FFTW's wisdom is read from before the first plan and written to
// after each measured one; "" (the default) keeps none.
void SetWisdomFile(const std::string& path);
// $XDG_CACHE_HOME/tarvik/fftw-wisdom, or ~/.cache/tarvik/fftw-wisdom; "" if
// neither is known.
std::string DefaultWisdomFile();
// Makes (or finds) the plan for a real transform of n points, so that the
// first spectrum of that size does not wait for it.
void PreparePlan(std::size_t n);

// A real transform of n points (a power of two) on arrays of its own, by
// the plan kept for n: In() n values, Out() n / 2 + 1 (real, imaginary)
// pairs. For the benchmark and the tests; the spectrum uses its own.
class RealFft {
public:
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    RealFft(RealFft&&) = delete;
    RealFft& operator=(RealFft&&) = delete;
    std::size_t Size() const { return n_; }
    double* In() { return in_; }
    const double* Out() const { return out_; }
    void Run();

private:
    std::size_t n_;
    double* in_;
    double* out_;
    fftw_plan_s* plan_;
};

inline constexpr std::size_t LeastFft = 256;
inline constexpr std::size_t MostFft = std::size_t{1} << 20;
// The fewest samples a spectrum is made of.
inline constexpr std::size_t LeastSpectrumSamples = 16;

struct SpectrumSettings {
    // 0: Auto, the largest power of two the samples hold (LeastFft at least,
    // MostFft at most); else a power of two from LeastFft to MostFft.
    std::size_t fftSize = 0;
    SpectrumWindow window = SpectrumWindow::Hann;
};

// "" if settings can be used, else what is wrong with them.
std::string CheckSettings(const SpectrumSettings& settings);
// The FFT size settings give for samples samples.
std::size_t FftSizeFor(const SpectrumSettings& settings, std::size_t samples);

struct Spectrum {
    double rate = 0;          // Hz
    std::size_t fftSize = 0;  // N: N / 2 + 1 bins, 0 to the Nyquist frequency
    std::size_t samples = 0;  // of the span analysed
    std::size_t segment = 0;  // samples a segment windowed (N, or fewer: zero-padded)
    std::size_t segments = 0; // Welch's, each half over the one before
    bool zeroPadded = false;  // the span is shorter than N
    SpectrumWindow window = SpectrumWindow::Hann;
    double coherentGain = 0;   // of the segment's window
    double enbw = 0;           // of the segment's window, in bins of rate / N
    std::vector<double> power; // N / 2 + 1 bins

    double BinWidth() const { return fftSize == 0 ? 0 : rate / static_cast<double>(fftSize); }
    double Frequency(double bin) const { return bin * BinWidth(); }
    double EnbwHz() const { return enbw * BinWidth(); }
};

// The spectrum of samples taken at rate Hz: one segment of N, zero-padded
// when fewer; else Welch's average of as many segments of N as fit, each
// starting N / 2 after the one before (the samples after the last left
// out). "" or why there is none (too few samples, bad settings); the mean
// is not removed: DC shows in bin 0.
std::string ComputeSpectrum(std::span<const int32_t> samples, double rate,
                            const SpectrumSettings& settings, Spectrum& out);
std::string ComputeSpectrum(std::span<const double> samples, double rate,
                            const SpectrumSettings& settings, Spectrum& out);

// Averaging of successive spectra (frames), in power:
//   Linear:      the mean of the frames since Reset, up to N; complete at
//                the Nth, and held (later frames not taken) until Reset.
//   Exponential: each frame weighs 1 / N (1 / frames while fewer have come,
//                so the first does not linger).
//   PeakHold:    each bin's highest since Reset.
enum class Averaging { Off, Linear, Exponential, PeakHold };
inline constexpr int LeastAveraged = 2;
inline constexpr int MostAveraged = 1024;

class SpectrumAverage {
public:
    // frames clamped to LeastAveraged..MostAveraged; a change resets.
    void Set(Averaging mode, int frames);
    Averaging Mode() const { return mode_; }
    int Frames() const { return frames_; }
    // A frame of another size, rate or window than those averaged resets
    // first.
    void Add(const Spectrum& frame);
    void Reset();
    // The average (the last frame when Off); empty before the first.
    const Spectrum& Result() const { return result_; }
    int Count() const { return count_; } // frames in Result()
    bool Complete() const { return mode_ == Averaging::Linear && count_ >= frames_; }

private:
    Averaging mode_ = Averaging::Off;
    int frames_ = 8;
    int count_ = 0;
    Spectrum result_;
};

// What a level is given in.
enum class SpectrumUnit {
    Db,        // dB re 1 unit RMS
    Dbfs,      // dB re a full-scale sine (amplitude fullScale, RMS fullScale / √2)
    Linear,    // units RMS
    Density,   // units / √Hz
    DensityDb, // dB re 1 unit / √Hz
};
// "db", "dbfs", "linear", "density", "density-db": as --unit takes them.
std::string UnitKey(SpectrumUnit u);
std::optional<SpectrumUnit> UnitFromKey(const std::string& key);
// The unit's name for a CSV header or a read-out, with the recording's
// unit ("count" for ADC counts): "dB re 1 count RMS", "dBFS (full scale
// ±32768)", "count RMS", "count/√Hz", "dB re 1 count/√Hz".
std::string UnitName(SpectrumUnit u, const std::string& unit = "count", double fullScale = 0);
// A bin's power (as Spectrum::power holds it) in u; fullScale the
// amplitude that is 0 dBFS; enbwHz the bins' noise bandwidth. dB of 0 is
// -400.
double PowerIn(double power, SpectrumUnit u, double enbwHz, double fullScale);

// A peak: a bin above both neighbours, its frequency and power
// interpolated by the window's own response (the two highest bins' ratio
// solved for where a lone tone would lie between them), so that a tone
// between bins reads its frequency and its level as on a centre.
struct SpectrumPeak {
    std::size_t bin = 0;
    double frequency = 0; // Hz
    double power = 0;     // as Spectrum::power
};
// The most highest peaks of power (of spectrum's size and window), highest
// first, bin 0 (DC) left out.
std::vector<SpectrumPeak> FindPeaks(const Spectrum& spectrum, const std::vector<double>& power,
                                    int most = 5);
// The peak at bin (a local maximum or not) interpolated as FindPeaks does.
SpectrumPeak PeakAt(const Spectrum& spectrum, const std::vector<double>& power, std::size_t bin);

// The noise floor: the median bin of power (DC and Nyquist left out),
// divided by the median's share of the mean for the bins of an average of
// Spectrum::segments segments of white noise ((1 - 1/(9K))³, K segments),
// so that white noise reads its mean; as power in a bin and as density.
struct NoiseFloor {
    double power = 0;   // as Spectrum::power
    double density = 0; // units² / Hz
};
NoiseFloor FindNoiseFloor(const Spectrum& spectrum, const std::vector<double>& power);
