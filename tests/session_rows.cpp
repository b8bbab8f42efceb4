// What SessionReader reads from a session file, printed for
// tests/reader/session_reader.sh to set beside sigrok-cli's own reading:
//   session_rows show FILE          as sigrok-cli --show says it (logic counts aside)
//   session_rows FORMAT BLOCK FILE  a row a sample, each channel's value in
//                                   printf's FORMAT, comma-separated, read
//                                   BLOCK samples at a time
// A fault goes to standard error, with status 1.
#include "SessionReader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: session_rows show FILE | session_rows FORMAT BLOCK FILE\n", stderr);
        return 2;
    }
    const bool show = argc == 3;
    SessionReader reader(show ? SessionReader::DefaultBlock : std::strtoull(argv[2], nullptr, 10));
    if (const std::string error = reader.Open(argv[argc - 1]); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (show) {
        std::printf("Samplerate: %llu\nChannels: %zu\n",
                    static_cast<unsigned long long>(reader.Rate()),
                    reader.LogicNames().size() + reader.AnalogNames().size());
        for (const std::string& name : reader.LogicNames())
            std::printf("- %s: logic\n", name.c_str());
        for (const std::string& name : reader.AnalogNames())
            std::printf("- %s: analog\n", name.c_str());
        std::printf("Analog sample count: %llu\n",
                    static_cast<unsigned long long>(reader.Samples()));
        return 0;
    }
    const std::string format = argv[1];
    while (const uint64_t count = reader.Next()) {
        for (uint64_t i = 0; i < count; ++i) {
            for (std::size_t c = 0; c < reader.AnalogNames().size(); ++c) {
                if (c > 0)
                    std::fputc(',', stdout);
                // The format is the test's own: one conversion of a double.
                std::printf(format.c_str(), static_cast<double>(reader.Channel(c)[i]));
            }
            std::fputc('\n', stdout);
        }
    }
    if (!reader.Error().empty()) {
        std::fprintf(stderr, "%s\n", reader.Error().c_str());
        return 1;
    }
    return 0;
}
