// tarvikd-read's reading loop on the simulated driver: 1,000,000 samples to
// /dev/null per format, beside the same number of bare ReadData calls into
// the same buffer. Reading is meant to be bounded by the library, not by our
// formatting and writing.
#include "DataBuffer.h"
#include "Reader.h"
#include "tarvikd.h"

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

// BENCHMARK registers each benchmark through a global object; that is its
// way. clazy:excludeall=non-pod-global-static

#include <string>

namespace {

constexpr int Samples = 1'000'000;

void BM_Reader(benchmark::State& state, const char* format) {
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string count = std::to_string(Samples);
    std::string name = "tarvikd-read", n = "-n", f = "-f", fmt = format;
    char* argv[] = {name.data(), n.data(), count.data(), f.data(), fmt.data(), nullptr};
    for ([[maybe_unused]] auto _ : state) {
        if (ReaderMain(5, argv, devNull, STDERR_FILENO) != ExitSuccess) {
            state.SkipWithError("tarvikd-read failed");
            break;
        }
    }
    ::close(devNull);
    state.SetItemsProcessed(state.iterations() * Samples);
}
BENCHMARK_CAPTURE(BM_Reader, tsv, "tsv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, jsonl, "jsonl")->Unit(benchmark::kMillisecond);

// The floor: the library calls alone, with the device started and stopped as
// tarvikd-read does.
void BM_BareReadData(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        StartDevice();
        for (int i = 0; i < Samples; ++i)
            ReadData(DataBuffer);
        benchmark::ClobberMemory();
        StopDevice();
    }
    state.SetItemsProcessed(state.iterations() * Samples);
}
BENCHMARK(BM_BareReadData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
