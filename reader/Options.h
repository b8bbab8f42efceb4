#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* ProgramName = "tarvikd-read";

enum class Format { Tsv, Csv, Jsonl, Sr };

// What the command line asks for.
struct Options {
    uint64_t samples = 20; // one press of Read Data
    bool continuous = false;
    // (channel, index into GainSteps), in the order given.
    std::vector<std::pair<int32_t, int>> gains;
    std::optional<bool> led;
    Format format = Format::Tsv;
    std::string output;     // empty: standard output
    uint64_t rate = 1000;   // of a session file (sr), in Hz: the simulated device's
    bool force = false;     // a partial recording at FILE.part is discarded
    std::string recover;    // FILE whose partial recording to recover: the action
    bool inProcess = false; // the library called here, not in the library host
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error; // a usage error, naming the bad value; empty if none
};

// Reads the command line with getopt_long; may be called again (tests).
ParsedOptions ParseOptions(int argc, char* argv[]);

// The text of --help, without its last line break.
std::string UsageText();
