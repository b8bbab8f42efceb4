// The Read Data action against the simulated driver, into a text sink in
// memory: the cost of the action itself, with no window.
#include "DataBuffer.h"
#include "ReadSamples.h"
#include "tarvikd.h"

#include <benchmark/benchmark.h>

// BENCHMARK registers each benchmark through a global object; that is its
// way. clazy:excludeall=non-pod-global-static

#include <string>

namespace {

class MemorySink : public TextSink {
public:
    std::string text;
    MemorySink() { text.reserve(std::size_t{SamplesPerRead} * 80); }
    void Clear() override { text.clear(); }
    void AppendLine(std::string_view line) override {
        text.append(line);
        text.push_back('\n');
    }
};

void BM_ReadSamples(benchmark::State& state) {
    StartDevice();
    MemorySink sink;
    for ([[maybe_unused]] auto _ : state) {
        ReadSamples(sink);
        benchmark::DoNotOptimize(sink.text.data());
    }
    StopDevice();
}
BENCHMARK(BM_ReadSamples);

// The floor: the twenty library calls alone.
void BM_TwentyReadDataCalls(benchmark::State& state) {
    StartDevice();
    for ([[maybe_unused]] auto _ : state) {
        for (int i = 0; i < SamplesPerRead; ++i)
            ReadData(DataBuffer);
        benchmark::ClobberMemory();
    }
    StopDevice();
}
BENCHMARK(BM_TwentyReadDataCalls);

} // namespace
