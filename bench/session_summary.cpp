// Reads a session file through SessionReader and prints each analog
// channel's least, greatest and mean value: what a review of a recording
// needs first, for bench_session_read.sh to time and weigh.
//   session_summary FILE
#include "SessionReader.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: session_summary FILE\n", stderr);
        return 2;
    }
    SessionReader reader;
    // An empty string from Open means success. A file that fails here or later exits with 1, a
    // wrong command line with 2.
    if (const std::string error = reader.Open(argv[1]); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::size_t channels = reader.AnalogNames().size();
    // Infinities of the opposite sign let the first sample replace both. With no samples they are
    // printed as inf and -inf, beside a mean of 0.
    std::vector<float> least(channels, std::numeric_limits<float>::infinity());
    std::vector<float> greatest(channels, -std::numeric_limits<float>::infinity());
    // Summed in double because a float total stops growing by small samples: at 16777216, adding 1
    // to a float changes nothing.
    std::vector<double> sum(channels, 0.0);
    while (reader.Next() > 0) {
        for (std::size_t c = 0; c < channels; ++c) {
            // Dereferencing both results needs a non-empty channel, so this must stay inside the
            // loop that Next() > 0 guards.
            const auto [low, high] =
                std::minmax_element(reader.Channel(c).begin(), reader.Channel(c).end());
            least[c] = std::min(least[c], *low);
            greatest[c] = std::max(greatest[c], *high);
            for (const float value : reader.Channel(c))
                sum[c] += static_cast<double>(value);
        }
    }
    // The loop ends the same way at the end of the data and on a failure; only Error() tells them
    // apart, before anything is printed.
    if (!reader.Error().empty()) {
        std::fprintf(stderr, "%s\n", reader.Error().c_str());
        return 1;
    }
    std::printf("%llu samples at %llu Hz\n", static_cast<unsigned long long>(reader.Samples()),
                static_cast<unsigned long long>(reader.Rate()));
    for (std::size_t c = 0; c < channels; ++c)
        std::printf("%s\t%g\t%g\t%g\n", reader.AnalogNames()[c].c_str(),
                    static_cast<double>(least[c]), static_cast<double>(greatest[c]),
                    reader.Samples() > 0 ? sum[c] / static_cast<double>(reader.Samples()) : 0.0);
    return 0;
}
