// The spectrum's arithmetic, no window and no device: one transform of a
// million points, an hour's spectrum, a live frame's and the converter
// figures. Plans are measured (FFTW_MEASURE) before the timing starts and
// kept in the user's wisdom file, as tarvik-scope keeps them.
#include "Converter.h"
#include "Spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A tone and noise, as counts.
std::vector<int32_t> Signal(std::size_t n, double rate) {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 3);
    std::vector<int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<int32_t>(std::lround(
            20000 * std::sin(2 * std::numbers::pi * 50.3 * static_cast<double>(i) / rate) +
            noise(random)));
    return v;
}

void Measured() {
    SetWisdomFile(DefaultWisdomFile());
    SetPlanEffort(PlanEffort::Measure);
}

void BM_RealFft1Mi(benchmark::State& state) {
    Measured();
    RealFft fft(MostFft);
    const std::vector<int32_t> v = Signal(MostFft, 1000);
    for (std::size_t i = 0; i < MostFft; ++i)
        fft.In()[i] = v[i];
    for (auto _ : state) {
        fft.Run();
        benchmark::DoNotOptimize(fft.Out()[0]);
    }
}
BENCHMARK(BM_RealFft1Mi)->Unit(benchmark::kMillisecond)->UseRealTime();

// An hour at 1 kHz, Welch in 64 Ki points (108 segments), Hann.
void BM_SpectrumHour(benchmark::State& state) {
    Measured();
    const std::vector<int32_t> v = Signal(3'600'000, 1000);
    PreparePlan(65536);
    for (auto _ : state) {
        Spectrum s;
        ComputeSpectrum(std::span<const int32_t>(v), 1000, {65536, SpectrumWindow::Hann}, s);
        benchmark::DoNotOptimize(s.power.data());
    }
}
BENCHMARK(BM_SpectrumHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// A live frame: 5 s at 1 kHz of four channels, Auto (4096), Hann, with the
// peaks and the floor, and the converter figures.
void BM_SpectrumLiveFrame(benchmark::State& state) {
    Measured();
    const std::vector<int32_t> v = Signal(5000, 1000);
    SpectrumAverage average;
    average.Set(Averaging::Exponential, 16);
    for (auto _ : state) {
        for (int c = 0; c < 4; ++c) {
            Spectrum s;
            ComputeSpectrum(std::span<const int32_t>(v), 1000, {0, SpectrumWindow::Hann}, s);
            average.Add(s);
            benchmark::DoNotOptimize(FindPeaks(average.Result(), average.Result().power));
            benchmark::DoNotOptimize(FindNoiseFloor(average.Result(), average.Result().power));
            benchmark::DoNotOptimize(AnalyseConverter(std::span<const int32_t>(v), 1000, 32768));
        }
    }
}
BENCHMARK(BM_SpectrumLiveFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The converter figures of a million samples (7-term Blackman-Harris).
void BM_Converter1Mi(benchmark::State& state) {
    Measured();
    const std::vector<int32_t> v = Signal(MostFft, 1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(AnalyseConverter(std::span<const int32_t>(v), 1000, 32768));
}
BENCHMARK(BM_Converter1Mi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
