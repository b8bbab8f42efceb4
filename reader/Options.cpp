/*
 * Turns the command line into an Options value or the text of the first usage error found.
 * ParseOptions lets getopt_long split the arguments and passes each option to ParseOne, which
 * checks its value and stores it. Conflicts between options are looked at only after the last one,
 * since they may come in any order. An empty string means success throughout. Options stored
 * before an error stay in the result, so error has to be looked at first.
 */
#include "Options.h"

#include "DeviceFacts.h"
#include "GainSelect.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

namespace {

// Numbered from 256, above any char, so that these codes cannot collide with the letters of the
// short options or with the '?' and ':' that getopt_long returns.
enum LongOnly {
    LedOption = 256,
    RateOption,
    ForceOption,
    RecoverOption,
    InProcessOption,
    HelpOption,
    VersionOption
};

// With a null third column getopt_long returns the fourth, so --samples and -n arrive as the same
// 'n'. The row of zeros ends the table and must stay last.
constexpr option LongOptions[] = {
    {"samples", required_argument, nullptr, 'n'},
    {"continuous", no_argument, nullptr, 'c'},
    {"gain", required_argument, nullptr, 'g'},
    {"led", required_argument, nullptr, LedOption},
    {"format", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"rate", required_argument, nullptr, RateOption},
    {"force", no_argument, nullptr, ForceOption},
    {"recover", required_argument, nullptr, RecoverOption},
    {"in-process", no_argument, nullptr, InProcessOption},
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number, digits only: no sign, space or suffix.
template <class T> std::optional<T> Number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars would take a minus sign for a signed T, so the first character is checked before
    // it: "-1", "+1" and " 1" all stop here.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit without calling it an error: "20x"
    // gives 20 with ptr at the x, short of end. A number too large for T comes back through ec, as
    // 4294967296 does for int32_t.
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// "CH=G" -> (channel, gain item index), or a message naming what is wrong.
std::string ParseGain(std::string_view text, Options& options) {
    // Split at the first '=': "2=10" gives channel "2" and gain "10", while "2=1=0" leaves "1=0"
    // as the gain, which Number refuses.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return "invalid gain " + Quoted(text) + ": expected CH=G, as in 2=10";
    const auto channel = Number<int32_t>(text.substr(0, eq));
    if (!channel || *channel < 1 || *channel > tarvikd::Channels)
        return "invalid channel " + Quoted(text.substr(0, eq)) + " in " + Quoted(text) +
               ": the channel is 1, 2, 3 or 4";
    const auto gain = Number<int32_t>(text.substr(eq + 1));
    // A gain that is no number becomes 0, which is no gain step either, so the one test below
    // answers both "2=x" and "2=3".
    const int item = GainItem(gain.value_or(0));
    if (item < 0)
        return "invalid gain " + Quoted(text.substr(eq + 1)) + " in " + Quoted(text) +
               ": the gain is 1, 2, 5 or 10";
    // Added, not replaced: "-g 1=2 -g 1=5" keeps both entries, in the order given.
    options.gains.emplace_back(*channel, item);
    return {};
}

// Stores one option, or returns the message saying why its value is refused. Apart from -g, a
// repeated option overwrites: "-n 5 -n 7" leaves 7.
std::string ParseOne(int opt, std::string_view arg, Options& options) {
    switch (opt) {
    case 'n': {
        const auto n = Number<uint64_t>(arg);
        // Zero passes as a count; a rate of zero, below, does not.
        if (!n)
            return "invalid sample count " + Quoted(arg) + ": expected a whole number";
        options.samples = *n;
        return {};
    }
    case 'c':
        options.continuous = true;
        return {};
    case 'g':
        return ParseGain(arg, options);
    case LedOption:
        if (arg == "on" || arg == "off") {
            options.led = arg == "on";
            return {};
        }
        return "invalid LED state " + Quoted(arg) + ": expected on or off";
    case 'f':
        if (arg == "tsv")
            options.format = Format::Tsv;
        else if (arg == "csv")
            options.format = Format::Csv;
        else if (arg == "jsonl")
            options.format = Format::Jsonl;
        else if (arg == "sr")
            options.format = Format::Sr;
        else
            return "invalid format " + Quoted(arg) + ": expected tsv, csv, jsonl or sr";
        return {};
    case 'o':
        // An empty name has to be refused here: ParseOptions takes an empty output to mean that -o
        // was not given.
        if (arg.empty())
            return "invalid output file '': expected a file name";
        options.output = arg;
        return {};
    case RateOption: {
        const auto rate = Number<uint64_t>(arg);
        if (!rate || *rate == 0)
            return "invalid rate " + Quoted(arg) + ": expected a whole number of hertz, 1 or more";
        options.rate = *rate;
        return {};
    }
    case ForceOption:
        options.force = true;
        return {};
    case RecoverOption:
        // Likewise, an empty recover means that --recover was not given.
        if (arg.empty())
            return "invalid file to recover '': expected a file name";
        options.recover = arg;
        return {};
    case InProcessOption:
        options.inProcess = true;
        return {};
    case HelpOption:
        options.help = true;
        return {};
    case VersionOption:
        options.version = true;
        return {};
    // Reached by a code that has no case above, such as that of a row added to LongOptions alone.
    default:
        return "unknown option";
    }
}

} // namespace

ParsedOptions ParseOptions(int argc, char* argv[]) {
    ParsedOptions parsed;
    bool samplesGiven = false;
    bool rateGiven = false;
    bool othersGiven = false; // than --recover
    // getopt keeps its place in globals: 0 starts it afresh. Its own messages
    // are off, so that every usage error reads the same and names its value.
    optind = 0;
    opterr = 0;
    for (;;) {
        int index = -1;
        // The "+" stops at the first argument that is no option instead of reordering argv. The
        // ":" after it makes a missing value return ':' rather than '?'. Further on, a colon after
        // a letter means that the option takes a value.
        const int opt = getopt_long(argc, argv, "+:n:cg:f:o:", LongOptions, &index);
        if (opt == -1)
            break;
        // When a long option or a missing value is reported, optind has already moved past it, so
        // the text as typed is one element back.
        const std::string_view given = argv[optind - 1];
        if (opt == '?') {
            // optopt is set for an unknown short option, and for a known long
            // one given a value it does not take.
            if (optopt == 0)
                parsed.error = "unknown option " + Quoted(given);
            else if (given.starts_with("--"))
                parsed.error = "option " + Quoted(given) + " takes no value";
            else
                parsed.error = "unknown option " + Quoted(std::string("-") + char(optopt));
            return parsed;
        }
        // Comes only when the command line ends at the option. In "-n -c" getopt takes "-c" as the
        // value of -n, and ParseOne refuses it as a count.
        if (opt == ':') {
            parsed.error = "option " + Quoted(given) + " needs a value";
            return parsed;
        }
        // Noted apart from the values, since a value equal to the default looks the same as none:
        // "-n 20 -c" is a conflict, "-c" alone is not.
        samplesGiven |= opt == 'n';
        rateGiven |= opt == RateOption;
        othersGiven |= opt != RecoverOption;
        // optarg is null for an option without a value, and a string_view must not be built from a
        // null pointer.
        parsed.error = ParseOne(opt, optarg ? optarg : "", parsed.options);
        if (!parsed.error.empty())
            return parsed;
    }
    // Parsing ended at the first plain word, so in "-c file -n 5" the message names 'file' and -n
    // is never read.
    if (optind < argc) {
        parsed.error = "unexpected argument " + Quoted(argv[optind]);
        return parsed;
    }
    const Options& options = parsed.options;
    // One chain, so a single conflict is reported, the first in this order: "-f sr --rate 500"
    // without -o is told of the missing file, and "--rate 500" alone of the format. --help and
    // --version are not exempt; either one beside --recover is an error.
    if (!options.recover.empty() && othersGiven)
        parsed.error = "--recover FILE is an action of its own: it takes no other option";
    else if (options.force && options.output.empty())
        parsed.error = "--force is for -o FILE: it discards a partial recording at FILE.part";
    else if (samplesGiven && options.continuous)
        parsed.error = "--samples and --continuous exclude each other";
    else if (options.format == Format::Sr && options.output.empty())
        parsed.error = "format sr needs -o FILE: a session file cannot go to standard output";
    else if (rateGiven && options.format != Format::Sr)
        parsed.error = "--rate is for format sr: the other formats carry the time stamps";
    return parsed;
}

// The defaults named in the text, 20 samples and 1000 hertz, are typed out rather than taken from
// constants, so a changed default needs a change here too. The last line has no line break of its
// own.
std::string UsageText() {
    return std::string("Usage: ") + ProgramName + " [OPTION]...\n" +
           "Start the Tarvik device, apply the settings given, read samples to standard\n"
           "output (or a file), and stop the device.\n"
           "\n"
           "  -n, --samples N     read N samples (default 20)\n"
           "  -c, --continuous    read until interrupted (Ctrl+C, SIGTERM, a closed pipe)\n"
           "  -g, --gain CH=G     set channel CH (1-4) to gain G (1, 2, 5 or 10) before\n"
           "                      reading; may be repeated\n"
           "      --led on|off    switch the record LED before reading\n"
           "  -f, --format FMT    tsv (default, the window's lines), csv, jsonl, or sr: a\n"
           "                      sigrok session file for PulseView (needs -o)\n"
           "  -o, --output FILE   write to FILE.part, put at FILE once the run ends\n"
           "      --rate HZ       the sample rate a session file states (default 1000)\n"
           "      --force         discard a partial recording left at FILE.part first\n"
           "      --recover FILE  put what a run that did not end left at FILE.part at\n"
           "                      FILE, and exit\n"
           "      --in-process    call the driver library in this process, not in the\n"
           "                      library host (for a debugger)\n"
           "      --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "\n"
           "Exit status: 0 success, 1 a device or output fault, 2 a usage error (or a\n"
           "partial recording in the way), 3 the library ended its process (a crash,\n"
           "an exit), 128+N a counted read cut short by signal N, or a second signal N\n"
           "ending a run whose library call did not return.\n"
           "See tarvikd-read(1).";
}
