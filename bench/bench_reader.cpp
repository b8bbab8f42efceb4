// tarvikd-read's reading loop on the simulated driver: 1,000,000 samples to
// /dev/null per format, and as CSV and as a session file (-f sr) to a file,
// beside the same number of bare ReadData calls into the same buffer.
// Reading is meant to be bounded by the library, not by our formatting and
// writing.
#include "DataBuffer.h"
#include "Reader.h"
#include "tarvikd.h"

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

// BENCHMARK registers each benchmark through a global object; that is its
// way. clazy:excludeall=non-pod-global-static

#include <filesystem>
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

// To a file in the temporary directory (TMPDIR), made whole each time: the
// text written beside it (FILE.part) and put in place, or the session file's
// spools in the folder FILE.part and its archive.
void BM_ReaderToFile(benchmark::State& state, const char* format) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_reader." + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    std::string count = std::to_string(Samples);
    std::string name = "tarvikd-read", n = "-n", f = "-f", fmt = format, o = "-o",
                file = (dir / (std::string("run.") + format)).string();
    char* argv[] = {name.data(), n.data(), count.data(), f.data(), fmt.data(),
                    o.data(),    file.data(), nullptr};
    for ([[maybe_unused]] auto _ : state) {
        if (ReaderMain(7, argv, STDOUT_FILENO, STDERR_FILENO) != ExitSuccess) {
            state.SkipWithError("tarvikd-read failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * Samples);
}
BENCHMARK_CAPTURE(BM_ReaderToFile, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReaderToFile, sr, "sr")->Unit(benchmark::kMillisecond);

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
