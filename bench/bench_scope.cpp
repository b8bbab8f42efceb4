// tarvik-scope's drawing: one repaint of four channels × 60 s at 1 kHz
// (240,000 samples) into an offscreen image, beside one of the empty plot.
// Each column draws the least and greatest of its samples, so the two
// should differ by the envelope's work, not by the samples' number.
// Then the computing alone: the envelope of four channels × 60 s from the
// ring's block summaries, at 100 kHz (24 M values) and at 1 kHz. No device:
// the ring is filled directly, unpaced. And an hour's history, whole and a
// second of it; and the measurements, over a long view and a frame's.
#include "Envelope.h"
#include "Measure.h"
#include "SampleRing.h"
#include "TracePlot.h"
#include "Trigger.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

// BENCHMARK registers each benchmark through a global object; that is its
// way. clazy:excludeall=non-pod-global-static

namespace {

constexpr double Rate = 1000;
constexpr int Seconds = 60;

void Repaint(benchmark::State& state, const SampleRing& ring, double span = Seconds,
             double rate = Rate) {
    TracePlot plot;
    plot.resize(800, 560);
    plot.SetRing(&ring, rate);
    plot.SetSpan(span);
    QImage image(plot.size(), QImage::Format_RGB32);
    for ([[maybe_unused]] auto _ : state) {
        plot.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}

SampleRing Full(double rate = Rate, int seconds = Seconds) {
    const auto samples = static_cast<int>(rate * seconds);
    SampleRing ring(static_cast<std::size_t>(samples));
    for (int n = 0; n < samples; ++n) {
        Sample s{n, 0};
        for (int c = 0; c < Channels; ++c)
            s[2 + c] = static_cast<int32_t>(20000 * std::sin(n / rate * (c + 1) * 6.283));
        ring.Append(s);
    }
    return ring;
}

// Four channels' envelopes of the last 60 s into 800 columns, as a frame
// computes them: the columns' starts, then the four channels together.
void Envelopes(benchmark::State& state, double rate) {
    const SampleRing ring = Full(rate);
    const double end = static_cast<double>(ring.Time(ring.Size() - 1)) + 1;
    const View view{end - rate * Seconds, rate * Seconds, 800};
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(Envelopes(ring, ColumnStarts(ring, view)).data());
    }
    state.counters["samples"] = static_cast<double>(ring.Size());
}

void BM_ScopeEnvelope60s100kHz(benchmark::State& state) {
    Envelopes(state, 100000);
}
BENCHMARK(BM_ScopeEnvelope60s100kHz)->Unit(benchmark::kMicrosecond);

void BM_ScopeEnvelope60s1kHz(benchmark::State& state) {
    Envelopes(state, 1000);
}
BENCHMARK(BM_ScopeEnvelope60s1kHz)->Unit(benchmark::kMicrosecond);

void BM_ScopeRepaint60s(benchmark::State& state) {
    Repaint(state, Full());
}
BENCHMARK(BM_ScopeRepaint60s)->Unit(benchmark::kMillisecond);

// The same minute at 100 kHz: 24 M samples, drawn from the summaries.
void BM_ScopeRepaint60s100kHz(benchmark::State& state) {
    Repaint(state, Full(100000), Seconds, 100000);
}
BENCHMARK(BM_ScopeRepaint60s100kHz)->Unit(benchmark::kMillisecond);

// What each frame of a running scope at its first span draws.
void BM_ScopeRepaint5s(benchmark::State& state) {
    Repaint(state, Full(), 5);
}
BENCHMARK(BM_ScopeRepaint5s)->Unit(benchmark::kMillisecond);

// An hour's history at 1 kHz (4 × 3.6 M samples) drawn whole, and a second
// of it: the summaries make the two cost about the same.
const SampleRing& Hour() {
    static const SampleRing ring = Full(Rate, 3600);
    return ring;
}

void BM_ScopeRepaintHour(benchmark::State& state) {
    Repaint(state, Hour(), 3600);
}
BENCHMARK(BM_ScopeRepaintHour)->Unit(benchmark::kMillisecond);

void BM_ScopeRepaintHourOneSecond(benchmark::State& state) {
    Repaint(state, Hour(), 1);
}
BENCHMARK(BM_ScopeRepaintHourOneSecond)->Unit(benchmark::kMillisecond);

void BM_ScopeRepaintEmpty(benchmark::State& state) {
    const SampleRing ring(static_cast<std::size_t>(Rate * Seconds));
    Repaint(state, ring);
}
BENCHMARK(BM_ScopeRepaintEmpty)->Unit(benchmark::kMillisecond);

// One channel's measurements over 60 s at 100 kHz (6 M samples): bounded
// by the blocks, not the samples, but for those around each crossing.
void BM_ScopeMeasure60s100kHz(benchmark::State& state) {
    const SampleRing ring = Full(100000);
    const double end = static_cast<double>(ring.Time(ring.Size() - 1)) + 1;
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(Measure(ring, 0, end - 100000.0 * Seconds, end, 100000, 655.35));
}
BENCHMARK(BM_ScopeMeasure60s100kHz)->Unit(benchmark::kMicrosecond);

// The same over a 0.7 Hz sine with noise of ±50 and a hysteresis of 2000:
// the blocks in the band below the mean that rise past it are read sample
// by sample, as a walk over every sample would find their crossings.
void BM_ScopeMeasureSlowNoisy60s100kHz(benchmark::State& state) {
    constexpr int Samples = 100000 * Seconds;
    SampleRing ring(Samples);
    uint32_t noise = 1;
    for (int n = 0; n < Samples; ++n) {
        noise = noise * 1664525U + 1013904223U;
        Sample s{n, 0};
        s[2] = static_cast<int32_t>(std::lround(20000 * std::sin(n / 100000.0 * 0.7 * 6.283))) +
               static_cast<int32_t>(noise >> 16) % 101 - 50;
        ring.Append(s);
    }
    const double end = static_cast<double>(ring.Time(ring.Size() - 1)) + 1;
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(Measure(ring, 0, end - 100000.0 * Seconds, end, 100000, 2000));
}
BENCHMARK(BM_ScopeMeasureSlowNoisy60s100kHz)->Unit(benchmark::kMicrosecond);

// What each triggered frame now costs beside its picture: the four
// channels' measurements and extremes over a 0.1 s frame at 1 kHz.
void BM_ScopeFrameReadouts(benchmark::State& state) {
    const SampleRing ring = Full();
    const View view{static_cast<double>(ring.Time(ring.Size() - 1)) - 200.5, 100, 1};
    for ([[maybe_unused]] auto _ : state) {
        for (int c = 0; c < Channels; ++c) {
            benchmark::DoNotOptimize(Measure(ring, c, view.start, view.End(), Rate, 655.35));
            benchmark::DoNotOptimize(SpanExtremes(ring, c, view));
        }
    }
}
BENCHMARK(BM_ScopeFrameReadouts)->Unit(benchmark::kMicrosecond);

// The trigger's search, per sample searched: a 7 Hz sine at 100 kHz, in
// batches of 1000 as the window hands them over; time per sample (ns).
void BM_ScopeTriggerSearch(benchmark::State& state) {
    constexpr double TriggerRate = 100000;
    SampleRing ring(200000);
    Trigger trigger;
    TriggerSettings settings;
    settings.mode = TriggerMode::Normal;
    trigger.Configure(settings);
    uint64_t n = 0;
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 1000; ++k, ++n)
            ring.Append({static_cast<int32_t>(n), 0,
                         static_cast<int32_t>(
                             20000 * std::sin(static_cast<double>(n) / TriggerRate * 7 * 6.283)),
                         0, 0, 0});
        state.ResumeTiming();
        benchmark::DoNotOptimize(trigger.Update(ring, TriggerRate, TriggerRate));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_ScopeTriggerSearch);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
