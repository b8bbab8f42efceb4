// Opens a session file for review as tarvik-scope does, draws its whole
// length once and zooms in, for bench_review_open.sh to time and weigh
// beside sigrok-cli reading the same file. Prints "name figure" lines: the
// overview's decimation, the open's, the whole view's columns' and the
// zoomed view's detail's times, and the
// trigger's search for the next and previous crossing (CH3's square wave
// at 0) and for one that is not there (at 6000, past it: every block
// passed over).
//   review_open FILE
#include "Envelope.h"
#include "Recording.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The search's time in ms; false on a fault.
bool Search(Recording& recording, const char* name, double level, double from, bool forward) {
    TriggerSettings t;
    t.channel = 2;
    t.level = level;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const std::optional<double> found = recording.FindCrossing(t, from, forward, error);
    const double ms = 1000 * Since(start);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::printf("%sMs %.3f\n%sAt %.3f\n", name, ms, name, found.value_or(-1));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: review_open FILE\n", stderr);
        return 2;
    }
    Recording recording;
    auto start = std::chrono::steady_clock::now();
    if (const std::string error = recording.Open(argv[1]); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("ReviewSamples %llu\nReviewDecimation %llu\nReviewOpenSeconds %.2f\n",
                static_cast<unsigned long long>(recording.Samples()),
                static_cast<unsigned long long>(recording.Decimation()), Since(start));

    start = std::chrono::steady_clock::now();
    std::string error;
    const auto samples = static_cast<double>(recording.Samples());
    const SampleRing& ring = recording.For(0, samples, 1000, error);
    const View view{0, samples, 1000};
    const auto columns = Envelopes(ring, ColumnStarts(ring, view));
    std::printf("ReviewColumnsMs %.3f\n", 1000 * Since(start));
    if (!error.empty() || !columns[0][999].filled) {
        std::fprintf(stderr, "the whole view: %s\n",
                     error.empty() ? "columns empty" : error.c_str());
        return 1;
    }
    // Zoomed in to just under two blocks a column, the widest view drawn
    // from the samples: the detail ring loaded about it at its fullest.
    const double middle = samples / 2;
    start = std::chrono::steady_clock::now();
    const double span = 1.99 * static_cast<double>(recording.Decimation()) * 1000;
    const SampleRing& zoomed = recording.For(middle, span, 1000, error);
    std::printf("ReviewDetailMs %.3f\nReviewDetailSamples %zu\n", 1000 * Since(start),
                zoomed.Size());
    if (!error.empty()) {
        std::fprintf(stderr, "zoomed in: %s\n", error.c_str());
        return 1;
    }
    return Search(recording, "ReviewNextCrossing", 0, middle, true) &&
                   Search(recording, "ReviewPreviousCrossing", 0, middle, false) &&
                   Search(recording, "ReviewNoCrossingForward", 6000, 0, true) &&
                   Search(recording, "ReviewNoCrossingBack", 6000, samples, false)
               ? 0
               : 1;
}
