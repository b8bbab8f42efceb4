/*
 * Turns a block of samples into a calibrated one-sided power spectrum, then averages such spectra
 * and reads peaks, noise floor and display units off them. Compute checks its input, picks a size,
 * windows overlapping segments and runs them through a plan from the one process-wide Planner,
 * whose lock covers planning but not execution. The Spectrum it fills carries its size, segment
 * length, window and segment count along with the bins, because averaging, peak interpolation and
 * the noise floor depend on them. The cosine terms serve twice: to build a window's coefficients
 * and to work out its frequency response.
 */
#include "Spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

using Complex = std::complex<double>;

// The cosine sums' coefficients a0, a1, ...: w[n] = a0 - a1 cos(2πn/L) +
// a2 cos(4πn/L) - ...
std::vector<double> Terms(SpectrumWindow w) {
    switch (w) {
    case SpectrumWindow::Rectangular:
        return {1.0};
    case SpectrumWindow::Hann:
        return {0.5, 0.5};
    case SpectrumWindow::Hamming:
        return {0.54, 0.46};
    case SpectrumWindow::BlackmanHarris4:
        return {0.35875, 0.48829, 0.14128, 0.01168};
    case SpectrumWindow::BlackmanHarris7:
        // Sidelobes below -180 dB: leakage far under a 20-bit converter's noise.
        return {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                0.01081174209837, 0.00077658482522, 0.00001388721735};
    case SpectrumWindow::FlatTop:
        return {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
    }
    // Reached only by a value outside the enumerators. The list is never empty, which matters
    // because callers read terms[0] unconditionally.
    return {1.0};
}

// The transform of a segment of l samples, windowed by w and zero-padded
// to n, at x bins (of n) from a tone: Dirichlet kernels summed, so that any
// offset is had in a few terms whatever n.
Complex Response(const std::vector<double>& terms, std::size_t l, std::size_t n, double x) {
    const auto L = static_cast<double>(l);
    const auto N = static_cast<double>(n);
    const auto dirichlet = [&](double y) {
        const double s = std::sin(std::numbers::pi * y / N);
        // The quotient of sines is 0/0 when y is a multiple of N; its limit there is L, the sum of
        // L equal terms.
        if (std::abs(s) < 1e-15)
            return Complex(L, 0);
        return std::polar(std::sin(std::numbers::pi * y * L / N) / s,
                          -std::numbers::pi * y * (L - 1) / N);
    };
    Complex sum = terms[0] * dirichlet(x);
    for (std::size_t m = 1; m < terms.size(); ++m) {
        // A cosine splits into two exponentials of half its height, one on each side, hence 0.5;
        // the sign alternates as in the window's own sum.
        const double c = (m % 2 == 1 ? -0.5 : 0.5) * terms[m];
        // The window's cosines have period L, not N, so padding moves them apart in bins: with L =
        // 128 and N = 256 the first pair lies 2 bins either side of the tone.
        const double shift = static_cast<double>(m) * N / L;
        sum += c * (dirichlet(x - shift) + dirichlet(x + shift));
    }
    return sum;
}

// Plans, kept for the process: FFTW's planner is not thread-safe, its
// plans' execution on other arrays is.
struct Planner {
    // Guards all the fields below. ReadWisdom and WriteWisdom do not take it themselves: they are
    // called from For, which already holds it, and locking again would deadlock.
    std::mutex lock;
    PlanEffort effort = PlanEffort::Estimate;
    std::string wisdomFile;
    bool wisdomRead = false;
    struct Entry {
        fftw_plan plan = nullptr;
        // Also true for a plan built from wisdom, so For does not try to better it.
        bool measured = false;
    };
    std::map<std::size_t, Entry> plans;
    // Plans replaced by measured ones: another thread may still run them.
    std::vector<fftw_plan> retired;

    static Planner& Instance() {
        static Planner planner;
        return planner;
    }

    void ReadWisdom() {
        if (wisdomRead)
            return;
        wisdomRead = true;
        if (!wisdomFile.empty())
            fftw_import_wisdom_from_filename(wisdomFile.c_str()); // none yet is no fault
    }

    // Written beside and put in place, so a reader never sees half of it;
    // a cache that cannot be written is only slower next time.
    void WriteWisdom() const {
        // The export holds all the wisdom gathered in this process, including what was imported,
        // so sizes read from the old file survive its replacement.
        if (wisdomFile.empty())
            return;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(wisdomFile).parent_path(), error);
        const std::string part = wisdomFile + ".part";
        // FFTW returns nonzero on success here. A failed export removes the partial file and
        // leaves the previous wisdom file as it was.
        if (fftw_export_wisdom_to_filename(part.c_str()) != 0)
            std::filesystem::rename(part, wisdomFile, error);
        else
            std::filesystem::remove(part, error);
    }

    // Returns the kept plan for n, or makes one: first from wisdom alone, then by measuring if the
    // effort asks for it, else by estimate. The Planner keeps ownership, so callers must not
    // destroy the result. The lock is held throughout, so a slow measurement holds up every other
    // caller, even one whose size is already planned.
    fftw_plan For(std::size_t n) {
        const std::lock_guard<std::mutex> held(lock);
        const auto found = plans.find(n);
        // An estimated plan is good enough until the effort is raised to Measure; after that the
        // next request for its size plans again.
        if (found != plans.end() && (found->second.measured || effort == PlanEffort::Estimate))
            return found->second.plan;
        ReadWisdom();
        const int size = static_cast<int>(n);
        // Scratch arrays for planning only, since measuring overwrites them. Plans are later run
        // on other arrays, which must be out of place and aligned alike; taking those from FFTW's
        // allocator as well ensures the alignment.
        double* in = fftw_alloc_real(n);
        fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
        // With FFTW_WISDOM_ONLY the planner returns null at once instead of measuring when it has
        // no wisdom for this size.
        fftw_plan plan = fftw_plan_dft_r2c_1d(size, in, out, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        bool measured = plan != nullptr;
        if (plan == nullptr && effort == PlanEffort::Measure) {
            plan = fftw_plan_dft_r2c_1d(size, in, out, FFTW_MEASURE);
            measured = true;
            WriteWisdom();
        }
        if (plan == nullptr)
            plan = fftw_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
        // Retired rather than destroyed: a RealFft or a running Compute may still hold the old
        // pointer.
        if (found != plans.end())
            retired.push_back(found->second.plan);
        plans[n] = {plan, measured};
        return plan;
    }
};

bool PowerOfTwo(std::size_t n) {
    // Subtracting 1 flips the lowest set bit and all below it, so only a single-bit number leaves
    // nothing: 256 & 255 is 0, while 96 & 95 is 64. Zero would pass that test and is excluded
    // first.
    return n != 0 && (n & (n - 1)) == 0;
}

// A window's coefficients, kept for the last few lengths asked for: a live
// view asks for the same one each frame, and the 7-term one of a million
// points takes seven million cosines.
std::shared_ptr<const std::vector<double>> KeptWindow(SpectrumWindow w, std::size_t n) {
    static std::mutex lock;
    static std::map<std::pair<SpectrumWindow, std::size_t>,
                    std::shared_ptr<const std::vector<double>>>
        kept;
    // Held while the coefficients are computed too, so two threads wanting the same window do the
    // work once.
    const std::lock_guard<std::mutex> held(lock);
    if (const auto found = kept.find({w, n}); found != kept.end())
        return found->second;
    // Everything is dropped at eight entries instead of tracking age. A caller still using a
    // dropped window keeps it alive through its shared_ptr.
    if (kept.size() >= 8)
        kept.clear();
    auto made = std::make_shared<const std::vector<double>>(WindowCoefficients(w, n));
    kept[{w, n}] = made;
    return made;
}

// Shared by both ComputeSpectrum overloads. Returns "" on success, else the reason; all checks
// come before the first write to out, so a failed call leaves the previous spectrum in place.
template <typename T>
std::string Compute(std::span<const T> samples, double rate, const SpectrumSettings& settings,
                    Spectrum& out) {
    if (std::string error = CheckSettings(settings); !error.empty())
        return error;
    // Written as !(rate > 0) so that NaN, which fails every comparison, is refused as well.
    if (!(rate > 0) || !std::isfinite(rate))
        return "the rate " + std::to_string(rate) + " Hz is not above 0";
    if (samples.size() < LeastSpectrumSamples)
        return "fewer than " + std::to_string(LeastSpectrumSamples) + " samples in view";
    const std::size_t n = FftSizeFor(settings, samples.size());
    const std::size_t l = std::min(n, samples.size());
    const std::size_t hop = n / 2;
    // With 1000 samples and n = 256, hop is 128 and (1000 - 256) / 128 + 1 gives 6 segments; the
    // last ends at sample 896 and the other 104 are not used. The l < n case must come first, as
    // the unsigned subtraction would wrap.
    const std::size_t segments = l < n ? 1 : (samples.size() - n) / hop + 1;
    // The window spans the l real samples, not n, so it tapers to the data's end and not into the
    // padding.
    const std::shared_ptr<const std::vector<double>> kept = KeptWindow(settings.window, l);
    const std::vector<double>& w = *kept;
    double sum = 0;
    double squares = 0;
    for (const double c : w) {
        sum += c;
        squares += c * c;
    }

    const fftw_plan plan = Planner::Instance().For(n);
    double* in = fftw_alloc_real(n);
    fftw_complex* transform = fftw_alloc_complex(n / 2 + 1);
    // Done once, before the loop: each segment rewrites only the first l values, and an
    // out-of-place real-to-complex transform leaves its input intact.
    std::fill(in + l, in + n, 0.0);
    std::vector<double> power(n / 2 + 1, 0.0);
    for (std::size_t s = 0; s < segments; ++s) {
        const T* from = samples.data() + s * hop;
        for (std::size_t i = 0; i < l; ++i)
            in[i] = static_cast<double>(from[i]) * w[i];
        fftw_execute_dft_r2c(plan, in, transform);
        for (std::size_t k = 0; k <= n / 2; ++k)
            power[k] += transform[k][0] * transform[k][0] + transform[k][1] * transform[k][1];
    }
    fftw_free(in);
    fftw_free(transform);

    // A tone's amplitude A gives |X| = A Σw / 2 at its bin; its power A²/2
    // counts both halves of the transform, but DC's and Nyquist's once.
    const double scale = 2.0 / (sum * sum * static_cast<double>(segments));
    for (double& p : power)
        p *= scale;
    // The first and last bins have no mirror image in the other half, so the doubling in scale is
    // taken back: a constant level A reads A² in bin 0.
    power.front() /= 2;
    power.back() /= 2;

    out.rate = rate;
    out.fftSize = n;
    out.samples = samples.size();
    out.segment = l;
    out.segments = segments;
    out.zeroPadded = l < n;
    out.window = settings.window;
    out.coherentGain = sum / static_cast<double>(l);
    // Uses n, not l, since it is counted in bins of rate / n. An unpadded Hann window gives 1.5; a
    // rectangular one of 128 samples padded to 256 gives 256 · 128 / 128² = 2.
    out.enbw = static_cast<double>(n) * squares / (sum * sum);
    out.power = std::move(power);
    return {};
}

double Db(double power) {
    // The floor stands in for minus infinity, keeping silent bins finite for plotting and
    // arithmetic.
    return power > 0 ? 10 * std::log10(power) : -400.0;
}

} // namespace

std::string WindowName(SpectrumWindow w) {
    switch (w) {
    case SpectrumWindow::Rectangular:
        return "rectangular";
    case SpectrumWindow::Hann:
        return "hann";
    case SpectrumWindow::Hamming:
        return "hamming";
    case SpectrumWindow::BlackmanHarris4:
        return "blackman-harris-4";
    case SpectrumWindow::BlackmanHarris7:
        return "blackman-harris-7";
    case SpectrumWindow::FlatTop:
        return "flat-top";
    }
    return {};
}

std::string WindowTitle(SpectrumWindow w) {
    switch (w) {
    case SpectrumWindow::Rectangular:
        return "Rectangular";
    case SpectrumWindow::Hann:
        return "Hann";
    case SpectrumWindow::Hamming:
        return "Hamming";
    case SpectrumWindow::BlackmanHarris4:
        return "Blackman-Harris 4-term";
    case SpectrumWindow::BlackmanHarris7:
        return "Blackman-Harris 7-term";
    case SpectrumWindow::FlatTop:
        return "Flat-top";
    }
    return {};
}

std::optional<SpectrumWindow> WindowFromName(const std::string& name) {
    // Tries each window's own name, so the two directions cannot disagree. It relies on the
    // enumerators running from 0 without gaps and on SpectrumWindows matching their number; an
    // unknown or empty name gives nullopt.
    for (int i = 0; i < SpectrumWindows; ++i) {
        const auto w = static_cast<SpectrumWindow>(i);
        if (WindowName(w) == name)
            return w;
    }
    return std::nullopt;
}

// Periodic: the divisor is n, not n - 1, so the start value is not repeated at the end. Hann with
// n = 4 gives 0, 0.5, 1, 0.5.
std::vector<double> WindowCoefficients(SpectrumWindow w, std::size_t n) {
    const std::vector<double> terms = Terms(w);
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = terms[0];
        for (std::size_t m = 1; m < terms.size(); ++m) {
            // The angle reduced to one period first, so a million points
            // lose no digits to it.
            const std::size_t turn = (m * i) % n;
            const double angle =
                2 * std::numbers::pi * static_cast<double>(turn) / static_cast<double>(n);
            v += (m % 2 == 1 ? -1.0 : 1.0) * terms[m] * std::cos(angle);
        }
        c[i] = v;
    }
    return c;
}

WindowFacts FactsOf(SpectrumWindow w, std::size_t n) {
    const std::vector<double> c = WindowCoefficients(w, n);
    double sum = 0;
    double squares = 0;
    for (const double v : c) {
        sum += v;
        squares += v * v;
    }
    const std::vector<double> terms = Terms(w);
    // The response half a bin off centre relative to that on centre; it is at most 1 for these
    // windows, so the minus sign below makes the loss positive. Hann loses about 1.42 dB.
    const double half = std::abs(Response(terms, n, n, 0.5)) / std::abs(Response(terms, n, n, 0));
    WindowFacts facts;
    facts.coherentGain = sum / static_cast<double>(n);
    facts.enbw = static_cast<double>(n) * squares / (sum * sum);
    facts.scallopingDb = -20 * std::log10(half);
    return facts;
}

// Affects later requests only: an estimated plan already kept is replaced when its size is next
// asked for under Measure.
void SetPlanEffort(PlanEffort effort) {
    Planner& p = Planner::Instance();
    const std::lock_guard<std::mutex> held(p.lock);
    p.effort = effort;
}

void SetWisdomFile(const std::string& path) {
    Planner& p = Planner::Instance();
    const std::lock_guard<std::mutex> held(p.lock);
    p.wisdomFile = path;
    // Makes the next plan that has to be made read the new file. Plans already kept are not remade
    // for it, and wisdom imported earlier stays in FFTW.
    p.wisdomRead = false;
}

std::string DefaultWisdomFile() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative path is ignored, as the cache would otherwise depend on the working directory;
    // the same test is applied to HOME.
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/tarvik/fftw-wisdom";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/tarvik/fftw-wisdom";
    return {};
}

void PreparePlan(std::size_t n) {
    // Other sizes are silently ignored, as no spectrum uses them.
    if (PowerOfTwo(n))
        Planner::Instance().For(n);
}

// A size that is not a power of two becomes LeastFft without an error, so callers should go by
// Size() and not by what they passed. The initialisers depend on n_ being declared first in the
// class.
RealFft::RealFft(std::size_t n)
    : n_(PowerOfTwo(n) ? n : LeastFft), in_(fftw_alloc_real(n_)),
      out_(fftw_alloc_real(2 * (n_ / 2 + 1))), plan_(Planner::Instance().For(n_)) {
    std::fill(in_, in_ + n_, 0.0);
}

RealFft::~RealFft() {
    // Only the arrays are freed; plan_ belongs to the Planner and is shared with others of this
    // size.
    fftw_free(in_);
    fftw_free(out_);
}

void RealFft::Run() {
    // fftw_malloc's pairs of doubles are its complex numbers.
    fftw_execute_dft_r2c(plan_, in_, reinterpret_cast<fftw_complex*>(out_));
}

std::string CheckSettings(const SpectrumSettings& settings) {
    const std::size_t n = settings.fftSize;
    // Zero means Auto and passes.
    if (n != 0 && (!PowerOfTwo(n) || n < LeastFft || n > MostFft))
        return "FFT size " + std::to_string(n) + " is not a power of two from " +
               std::to_string(LeastFft) + " to " + std::to_string(MostFft);
    return {};
}

std::size_t FftSizeFor(const SpectrumSettings& settings, std::size_t samples) {
    // An explicit size is returned unchecked; Compute runs CheckSettings before it gets here.
    if (settings.fftSize != 0)
        return settings.fftSize;
    std::size_t n = LeastFft;
    // Stops at the largest size that fits: 1000 samples give 512, as 1024 would be too many. With
    // fewer than 256 the result is still 256 and Compute pads.
    while (n * 2 <= samples && n * 2 <= MostFft)
        n *= 2;
    return n;
}

std::string ComputeSpectrum(std::span<const int32_t> samples, double rate,
                            const SpectrumSettings& settings, Spectrum& out) {
    return Compute(samples, rate, settings, out);
}

std::string ComputeSpectrum(std::span<const double> samples, double rate,
                            const SpectrumSettings& settings, Spectrum& out) {
    return Compute(samples, rate, settings, out);
}

void SpectrumAverage::Set(Averaging mode, int frames) {
    frames = std::clamp(frames, LeastAveraged, MostAveraged);
    // Compared after clamping, so repeating a setting, even one out of range, does not throw away
    // the average.
    if (mode == mode_ && frames == frames_)
        return;
    mode_ = mode;
    frames_ = frames;
    Reset();
}

// Drops the frames but keeps mode and length.
void SpectrumAverage::Reset() {
    count_ = 0;
    result_ = Spectrum{};
}

void SpectrumAverage::Add(const Spectrum& frame) {
    // Bins can be combined only if they mean the same frequency and bandwidth. The segment length
    // is compared too, because a padded frame of the same size has a wider noise bandwidth.
    if (count_ > 0 && (frame.fftSize != result_.fftSize || frame.rate != result_.rate ||
                       frame.window != result_.window || frame.segment != result_.segment))
        Reset();
    // The first frame is copied whole, which also supplies the rate, window and gains that later
    // frames leave unchanged. With averaging off this happens every time and the count stays 1.
    if (mode_ == Averaging::Off || count_ == 0) {
        result_ = frame;
        count_ = 1;
        return;
    }
    if (Complete())
        return;
    ++count_;
    std::vector<double>& p = result_.power;
    const std::vector<double>& q = frame.power;
    switch (mode_) {
    case Averaging::Linear: {
        // A running mean that needs no stored sum: a bin reading 2, 4, 9 goes 2, then 2 + 2/2 = 3,
        // then 3 + 6/3 = 5.
        const double weight = 1.0 / count_;
        for (std::size_t k = 0; k < p.size(); ++k)
            p[k] += (q[k] - p[k]) * weight;
        break;
    }
    case Averaging::Exponential: {
        // With frames_ = 8 the weights run 1/2, 1/3 and so on down to 1/8, then stay there, so
        // older frames fade away.
        const double weight = 1.0 / std::min(count_, frames_);
        for (std::size_t k = 0; k < p.size(); ++k)
            p[k] += (q[k] - p[k]) * weight;
        break;
    }
    case Averaging::PeakHold:
        for (std::size_t k = 0; k < p.size(); ++k)
            p[k] = std::max(p[k], q[k]);
        break;
    case Averaging::Off:
        break;
    }
    result_.samples = frame.samples;
    // Segments add up while samples shows just the latest frame: four frames of 3 segments count
    // as 12, which FindNoiseFloor uses to correct its median.
    result_.segments += frame.segments;
}

std::string UnitKey(SpectrumUnit u) {
    switch (u) {
    case SpectrumUnit::Db:
        return "db";
    case SpectrumUnit::Dbfs:
        return "dbfs";
    case SpectrumUnit::Linear:
        return "linear";
    case SpectrumUnit::Density:
        return "density";
    case SpectrumUnit::DensityDb:
        return "density-db";
    }
    return {};
}

std::optional<SpectrumUnit> UnitFromKey(const std::string& key) {
    // Listed by hand: a new unit must be added here as well as in UnitKey to be recognised.
    for (const SpectrumUnit u : {SpectrumUnit::Db, SpectrumUnit::Dbfs, SpectrumUnit::Linear,
                                 SpectrumUnit::Density, SpectrumUnit::DensityDb})
        if (UnitKey(u) == key)
            return u;
    return std::nullopt;
}

std::string UnitName(SpectrumUnit u, const std::string& unit, double fullScale) {
    switch (u) {
    case SpectrumUnit::Db:
        return "dB re 1 " + unit + " RMS";
    case SpectrumUnit::Dbfs: {
        char scale[32];
        // %.9g prints whole values without a decimal tail, so 32768 stays "32768".
        std::snprintf(scale, sizeof scale, "%.9g", fullScale);
        return "dBFS (full scale ±" + std::string(scale) + " " + unit + ")";
    }
    case SpectrumUnit::Linear:
        return unit + " RMS";
    case SpectrumUnit::Density:
        return unit + "/√Hz";
    case SpectrumUnit::DensityDb:
        return "dB re 1 " + unit + "/√Hz";
    }
    return {};
}

double PowerIn(double power, SpectrumUnit u, double enbwHz, double fullScale) {
    switch (u) {
    case SpectrumUnit::Db:
        return Db(power);
    case SpectrumUnit::Dbfs:
        // The reference is a full-scale sine's mean square, fullScale² / 2. For 32768 that is
        // about 87.3 dB, and a sine a tenth as high reads -20.
        return Db(power) - Db(fullScale * fullScale / 2);
    case SpectrumUnit::Linear:
        return std::sqrt(power);
    case SpectrumUnit::Density:
        // Dividing by the noise bandwidth in Hz, which must be above 0, turns power in a bin into
        // power per Hz; the root then gives units per √Hz.
        return std::sqrt(power / enbwHz);
    case SpectrumUnit::DensityDb:
        return Db(power / enbwHz);
    }
    return 0;
}

SpectrumPeak PeakAt(const Spectrum& spectrum, const std::vector<double>& power, std::size_t bin) {
    // at() throws for a bin outside power, before any of the unchecked indexing below.
    SpectrumPeak peak{bin, spectrum.Frequency(static_cast<double>(bin)), power.at(bin)};
    // A bin without two neighbours, or with no power to divide by, is returned as it stands.
    if (bin == 0 || bin + 1 >= power.size() || power[bin] <= 0)
        return peak;
    const double before = power[bin - 1];
    const double after = power[bin + 1];
    const double side = after >= before ? 1.0 : -1.0;
    const double ratio = std::max(before, after) / power[bin];
    // A lone tone δ bins past the peak's bin (towards its higher
    // neighbour) gives the neighbour |W(1 - δ)|² / |W(δ)|² of the peak,
    // which grows with δ: found by halving.
    const std::vector<double> terms = Terms(spectrum.window);
    const auto gain = [&](double x) {
        return std::norm(Response(terms, spectrum.segment, spectrum.fftSize, x));
    };
    double low = 0;
    double high = 0.5;
    // Even a tone exactly on centre spreads into its neighbours, for an unpadded Hann window to a
    // quarter of its power. A ratio no higher than that means no offset.
    if (ratio <= gain(1.0) / gain(0.0)) {
        high = 0;
    } else if (ratio < 1) {
        // Each pass halves the interval, from 0.5 to about 4e-16 bins. For a long unpadded Hann
        // segment and a ratio of 0.444, 0.25 is too far (0.51), 0.125 too near (0.36), and the
        // search closes in on 0.2.
        for (int i = 0; i < 50; ++i) {
            const double mid = (low + high) / 2;
            (gain(1 - mid) / gain(mid) < ratio ? low : high) = mid;
        }
    }
    const double delta = (low + high) / 2;
    peak.frequency = spectrum.Frequency(static_cast<double>(bin) + side * delta);
    // Undoes the window's loss at that offset, giving the power the tone would show on a bin's
    // centre.
    peak.power = power[bin] * gain(0) / gain(delta);
    return peak;
}

std::vector<SpectrumPeak> FindPeaks(const Spectrum& spectrum, const std::vector<double>& power,
                                    int most) {
    std::vector<std::size_t> bins;
    for (std::size_t k = 1; k < power.size(); ++k) {
        // Strict on the left and not on the right, so a flat top counts once, at its first bin: 1,
        // 3, 3, 2 yields only the first 3. The last bin has just its left neighbour to beat.
        const bool left = power[k] > power[k - 1];
        const bool right = k + 1 == power.size() || power[k] >= power[k + 1];
        if (left && right)
            bins.push_back(k);
    }
    // A negative most counts as 0 and gives an empty list.
    const auto count = std::min(bins.size(), static_cast<std::size_t>(std::max(most, 0)));
    std::partial_sort(bins.begin(), bins.begin() + static_cast<std::ptrdiff_t>(count), bins.end(),
                      [&](std::size_t a, std::size_t b) { return power[a] > power[b]; });
    std::vector<SpectrumPeak> peaks;
    for (std::size_t i = 0; i < count; ++i)
        peaks.push_back(PeakAt(spectrum, power, bins[i]));
    return peaks;
}

NoiseFloor FindNoiseFloor(const Spectrum& spectrum, const std::vector<double>& power) {
    NoiseFloor floor;
    if (power.size() < 3)
        return floor;
    // A copy, since nth_element reorders its range and the bins must keep their order for the
    // caller.
    std::vector<double> bins(power.begin() + 1, power.end() - 1);
    // A power-of-two size leaves an odd number of bins, so this is the true middle: 256 points
    // give 129 bins, 127 without the ends, and index 63.
    const auto middle = bins.begin() + static_cast<std::ptrdiff_t>(bins.size() / 2);
    std::nth_element(bins.begin(), middle, bins.end());
    const double k = static_cast<double>(std::max<std::size_t>(spectrum.segments, 1));
    // Noise power in a bin is skewed, so its median lies below its mean, less so the more segments
    // are averaged: the share is about 0.702 for K = 1 and 0.967 for K = 10. The median is used
    // because a few strong tones hardly move it.
    const double share = std::pow(1 - 1 / (9 * k), 3);
    floor.power = *middle / share;
    floor.density = spectrum.EnbwHz() > 0 ? floor.power / spectrum.EnbwHz() : 0;
    return floor;
}
