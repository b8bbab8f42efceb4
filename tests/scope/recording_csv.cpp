// WriteRecordingCsv from the command line, for tests/scope/csv_sigrok.sh to
// set beside sigrok-cli's reading of the same file:
//   recording_csv OUT FILE FIRST LAST CHANNEL...   (channels from 0)
// A fault goes to standard error, with status 1.
#include "ViewCsv.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: recording_csv OUT FILE FIRST LAST CHANNEL...\n", stderr);
        return 2;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<int> channels;
    for (std::size_t i = 4; i < args.size(); ++i)
        channels.push_back(std::atoi(args[i].c_str()));
    const std::string error =
        WriteRecordingCsv(args[0], args[1], std::strtoull(args[2].c_str(), nullptr, 10),
                          std::strtoull(args[3].c_str(), nullptr, 10), channels);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
