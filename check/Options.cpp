/*
 * Turns the command line into Options. ParseOptions takes the dashed options first, then hands the
 * remaining words to Operands, which sorts them into a library and check indices. Bad usage ends
 * in an empty result with the message in error; nothing is printed here. Help, list and version
 * are only noted as the action, the last one given winning, so a later mistake on the line is
 * still an error.
 */
#include "Options.h"

#include "CheckTable.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace check {
namespace {

std::optional<double> Timeout(const char* text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole text must be a number: "2s" stops at the s, and an empty text leaves end at the
    // start. isfinite is needed for NaN, which would pass both range comparisons.
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600)
        return std::nullopt;
    return seconds;
}

// The first operand is the library unless it names a check; the rest name
// checks. A library is always a file: a bare name is made ./name, so that
// what is checked is the file named, not whatever the loader's search finds.
bool Operands(int first, int argc, char** argv, Options& options, std::string& error) {
    for (int i = first; i < argc; ++i) {
        const std::string operand = argv[i];
        const int check = CheckIndex(operand);
        if (check < 0 && i == first) {
            options.library = operand.find('/') == std::string::npos ? "./" + operand : operand;
            options.libraryGiven = true;
        } else if (check < 0) {
            error = "unknown check '" + operand + "' (see --list; a LIBRARY comes first)";
            // Only the first operand may be a library, so a misspelt check further on is an error
            // and not taken for a file.
            return false;
        } else if (std::find(options.checks.begin(), options.checks.end(), check) ==
                   options.checks.end()) {
            options.checks.push_back(check);
        }
    }
    // No checks named means all of them, also when a library was given.
    if (options.checks.empty()) {
        for (size_t i = 0; i < Checks().size(); ++i)
            options.checks.push_back(static_cast<int>(i));
    }
    // Puts the checks in table order however they were typed; with repeats already dropped,
    // indices 4, 1, 4 become 1, 4.
    std::sort(options.checks.begin(), options.checks.end());
    return true;
}

} // namespace

const char* Usage() {
    // The default of 2 seconds is written out here and set in Options, so a change must be made in
    // both.
    return "Usage: tarvikd-check [OPTION]... [LIBRARY] [CHECK]...\n"
           "Check that a driver library keeps the contract of libtarvikd.so.1: load\n"
           "LIBRARY (by default the libtarvikd.so.1 the loader finds) and run each\n"
           "CHECK (by default all) in a child process of its own.\n"
           "\n"
           "  -t, --timeout=SECONDS  fail a call that takes longer (default 2)\n"
           "  -j, --junit=FILE       also write the results as JUnit XML to FILE\n"
           "  -l, --list             print the names of the checks, and exit\n"
           "  -h, --help             print this help, and exit\n"
           "  -V, --version          print the version, and exit\n"
           "\n"
           "Results go to standard output as TAP, a summary to standard error.\n"
           "Exit status: 0 every check passed, 1 a check failed, 2 bad usage or a\n"
           "library that cannot be loaded.\n";
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
    static const option longOptions[] = {
        {"timeout", required_argument, nullptr, 't'}, {"junit", required_argument, nullptr, 'j'},
        {"list", no_argument, nullptr, 'l'},          {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
    Options options;
    // Keeps getopt from printing messages of its own. Setting optind to 1 starts the scan at the
    // first argument even if getopt has run before.
    opterr = 0;
    optind = 1;
    int c = 0;
    // The leading colon makes a missing argument come back as ':' and not '?', so the two mistakes
    // get different messages.
    while ((c = getopt_long(argc, argv, ":t:j:lhV", longOptions, nullptr)) != -1) {
        switch (c) {
        case 't':
            if (const auto seconds = Timeout(optarg)) {
                options.timeoutSeconds = *seconds;
                // Leaves the switch; a value Timeout refused goes on to the error below.
                break;
            }
            error = std::string("invalid timeout '") + optarg +
                    "': give seconds, more than 0 and at most 3600";
            return std::nullopt;
        case 'j':
            options.junit = optarg;
            break;
        case 'l':
            options.action = Options::Action::List;
            break;
        case 'h':
            options.action = Options::Action::Help;
            break;
        case 'V':
            options.action = Options::Action::Version;
            break;
        case ':':
            error = std::string("option '") + argv[optind - 1] + "' needs an argument";
            return std::nullopt;
        default:
            error = std::string("unknown option '") + argv[optind - 1] + "'";
            return std::nullopt;
        }
    }
    // GNU getopt_long moves operands behind the options as it scans, so from optind on there are
    // only operands, even where an option was typed after them.
    if (!Operands(optind, argc, argv, options, error))
        return std::nullopt;
    return options;
}

} // namespace check
