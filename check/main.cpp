// tarvikd-check: whether a driver library keeps the contract the program
// relies on. Each check of the table (Checks.cpp) runs, after the checks it
// needs, in child processes of its own (Run.cpp the parent's side, Child.cpp
// the child's); the parent never loads the library. Here: the command line
// and the results written.
#include "Check.h"
#include "OutputFile.h"
#include "WriteAll.h"

#include <getopt.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#ifndef TARVIKD_CHECK_VERSION
#error "TARVIKD_CHECK_VERSION must be defined by the build"
#endif

namespace {

using namespace check;

constexpr int Passed = 0;
constexpr int Failed = 1;
constexpr int Unusable = 2;

const char* const Help =
    "Usage: tarvikd-check [OPTION]... [LIBRARY] [CHECK]...\n"
    "Check that a driver library keeps the contract of libtarvikd.so.1: load\n"
    "LIBRARY (by default the libtarvikd.so.1 the loader finds) and run each\n"
    "CHECK (by default all) in a child process of its own.\n"
    "\n"
    "  -t, --timeout=SECONDS  fail a call that takes longer (default 2); a check's\n"
    "                         process is given ten times as long in all\n"
    "  -j, --junit=FILE       also write the results as JUnit XML to FILE\n"
    "  -l, --list             print the names of the checks, and exit\n"
    "  -h, --help             print this help, and exit\n"
    "  -V, --version          print the version, and exit\n"
    "\n"
    "Results go to standard output as TAP, a summary to standard error.\n"
    "Exit status: 0 every check passed, 1 a check failed, 2 bad usage or a\n"
    "library that cannot be loaded.\n";

struct Options {
    enum class Action { Check, Help, Version, List } action = Action::Check;
    // What dlopen is given: a file path, or with none given the name the
    // loader looks up.
    std::string library = "libtarvikd.so.1";
    std::vector<int> checks; // indices into Checks(), in table order
    double timeout = 2;
    std::string junit;
};

[[noreturn]] void Usage(const std::string& error) {
    std::fprintf(stderr, "tarvikd-check: %s\nTry 'tarvikd-check --help' for more.\n",
                 error.c_str());
    std::exit(Unusable);
}

Options Parse(int argc, char** argv) {
    static const option longOptions[] = {
        {"timeout", required_argument, nullptr, 't'}, {"junit", required_argument, nullptr, 'j'},
        {"list", no_argument, nullptr, 'l'},          {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
    Options options;
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, ":t:j:lhV", longOptions, nullptr)) != -1) {
        char* end = nullptr;
        switch (c) {
        case 't':
            options.timeout = std::strtod(optarg, &end);
            if (end == optarg || *end != '\0' || !std::isfinite(options.timeout) ||
                options.timeout <= 0 || options.timeout > 3600)
                Usage(std::string("invalid timeout '") + optarg +
                      "': give seconds, more than 0 and at most 3600");
            break;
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
            Usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
        default:
            Usage(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // The first operand is the library unless it names a check. A library is
    // always a file: a bare name is made ./name, so that what is checked is
    // the file named, not whatever the loader's search finds.
    for (int i = optind; i < argc; ++i) {
        const std::string operand = argv[i];
        const int check = CheckIndex(operand);
        if (check < 0 && i == optind)
            options.library = operand.find('/') == std::string::npos ? "./" + operand : operand;
        else if (check < 0)
            Usage("unknown check '" + operand + "' (see --list; a LIBRARY comes first)");
        else if (std::find(options.checks.begin(), options.checks.end(), check) ==
                 options.checks.end())
            options.checks.push_back(check);
    }
    if (options.checks.empty()) {
        for (size_t i = 0; i < Checks().size(); ++i)
            options.checks.push_back(static_cast<int>(i));
    }
    std::sort(options.checks.begin(), options.checks.end());
    return options;
}

// Ctrl+C, a hang-up or a termination request, read through a signalfd
// while a child runs; and a closed pipe as a write error.
int WatchInterrupts() {
    sigset_t interruptions;
    sigemptyset(&interruptions);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&interruptions, s);
    sigprocmask(SIG_BLOCK, &interruptions, nullptr);
    const int fd = signalfd(-1, &interruptions, SFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    std::signal(SIGPIPE, SIG_IGN);
    return fd;
}

// The same signal again, now with its default action, so that whoever started
// us sees how we ended.
[[noreturn]] void Reraise(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    std::_Exit(128 + signal);
}

// The library loaded in a child of its own, then each check asked for. A
// library that does not load fails every check; unloadable says why.
Findings Find(const Options& options, const Target& target,
              std::optional<std::string>& unloadable) {
    Findings findings;
    findings.timeout = options.timeout;
    findings.everyCheck = options.checks.size() == Checks().size();
    const int64_t started = NowNs();
    const Verdict load = Run(Loaded, target, 0).verdict;
    if (load.status == Status::Pass) {
        findings.library = load.reason;
        findings.results = RunChecks(options.checks, target);
    } else {
        // The loader's message often starts with the name again.
        const std::string prefix = options.library + ": ";
        unloadable =
            load.reason.starts_with(prefix) ? load.reason.substr(prefix.size()) : load.reason;
        // Every check needs the library loaded: each fails, so that a
        // harness reading the plan sees the run as failed.
        findings.library = options.library;
        for (const int c : options.checks)
            findings.results.push_back(
                {Checks()[c].name,
                 {Status::Fail, "the library cannot be loaded: " + load.reason, {}}});
    }
    findings.seconds = static_cast<double>(NowNs() - started) / 1e9;
    return findings;
}

// TAP on standard output, then the JUnit file put in place: Passed, or
// Unusable having said why.
int WriteResults(const Findings& findings, const Options& options, OutputFile& junit) {
    if (!WriteAll(STDOUT_FILENO, Tap(findings))) {
        const int error = errno;
        junit.Discard();
        // A reader that went away (a closed pipe) ends us as it would anyone.
        if (error == EPIPE)
            Reraise(SIGPIPE);
        std::fprintf(stderr, "tarvikd-check: cannot write the results: %s\n", std::strerror(error));
        return Unusable;
    }
    if (junit.Fd() >= 0) {
        const std::string error = WriteAll(junit.Fd(), Junit(findings))
                                      ? junit.Commit()
                                      : options.junit + ": " + std::strerror(errno);
        if (!error.empty()) {
            std::fprintf(stderr, "tarvikd-check: cannot write %s\n", error.c_str());
            return Unusable;
        }
    }
    return Passed;
}

int CheckLibrary(const Options& options) {
    // Written beside FILE and put in its place only when whole: any other
    // way out leaves an existing FILE as it was.
    OutputFile junit;
    if (!options.junit.empty()) {
        if (const std::string error = junit.Open(options.junit); !error.empty()) {
            std::fprintf(stderr, "tarvikd-check: cannot write %s\n", error.c_str());
            return Unusable;
        }
    }
    // Processes the library starts, orphaned, come to us rather than to init,
    // so that they end with their check.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::system_error(errno, std::generic_category(), "PR_SET_CHILD_SUBREAPER");
    const Target target{options.library, options.timeout, WatchInterrupts()};
    Findings findings;
    std::optional<std::string> unloadable; // why it would not load
    try {
        findings = Find(options, target, unloadable);
    } catch (const Interrupted& interrupted) {
        junit.Discard();
        Reraise(interrupted.signal);
    }
    if (const int status = WriteResults(findings, options, junit); status != Passed)
        return status;
    if (unloadable) {
        std::fprintf(stderr, "tarvikd-check: cannot load %s: %s\n", options.library.c_str(),
                     unloadable->c_str());
        return Unusable;
    }
    std::fputs(Summary(findings).c_str(), stderr);
    const bool failed =
        std::any_of(findings.results.begin(), findings.results.end(),
                    [](const Result& r) { return r.verdict.status == Status::Fail; });
    return failed ? Failed : Passed;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    switch (options.action) {
    case Options::Action::Help:
        std::fputs(Help, stdout);
        return Passed;
    case Options::Action::Version:
        std::printf("tarvikd-check %s\n", TARVIKD_CHECK_VERSION);
        return Passed;
    case Options::Action::List:
        for (const auto& check : Checks())
            std::printf("%s\n", check.name);
        return Passed;
    case Options::Action::Check:
        break;
    }
    try {
        return CheckLibrary(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvikd-check: %s\n", e.what());
        return Unusable;
    }
}
