// tarvikd-check: whether a driver library keeps the contract the program
// relies on, check by check, each in a child process of its own.
#include "CheckTable.h"
#include "Options.h"
#include "Probes.h"
#include "Report.h"
#include "Runner.h"
#include "Verdict.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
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

[[noreturn]] void Usage(const std::string& error) {
    std::fprintf(stderr, "tarvikd-check: %s\nTry 'tarvikd-check --help' for more.\n",
                 error.c_str());
    std::exit(Unusable);
}

// Loads the library once in a child, so that neither its constructors nor a
// crash in them reach this process. Returns where the loader found it, or
// nothing after a one-line message.
std::optional<std::string> Loadable(const Options& options) {
    const RunResult load = Run(
        options.library, [](Session&) {}, options.timeoutSeconds);
    std::string path;
    for (const auto& [kind, text] : load.lines) {
        if (kind == 'E') {
            // The loader's message often starts with the name again.
            const std::string prefix = options.library + ": ";
            const std::string why = text.starts_with(prefix) ? text.substr(prefix.size()) : text;
            std::fprintf(stderr, "tarvikd-check: cannot load %s: %s\n", options.library.c_str(),
                         why.c_str());
            return std::nullopt;
        }
        if (kind == 'L')
            path = text;
    }
    const char* broke = nullptr;
    if (load.end == End::Crashed)
        broke = "crashed";
    else if (load.end == End::Hung)
        broke = "did not return";
    else if (load.end == End::Exited)
        broke = "ended the process";
    if (broke != nullptr) {
        std::fprintf(stderr, "tarvikd-check: cannot load %s: loading it %s\n",
                     options.library.c_str(), broke);
        return std::nullopt;
    }
    return path;
}

std::vector<RunRecord> RunChecks(const Options& options) {
    std::vector<RunRecord> runs;
    for (const int c : options.checks) {
        const Check& check = Checks()[c];
        for (const Body body : check.runs)
            runs.push_back({c, -1, Run(options.library, body, options.timeoutSeconds)});
        if (!check.probes)
            continue;
        for (size_t p = 0; p < Probes().size(); ++p)
            runs.push_back({c, static_cast<int>(p),
                            Run(options.library, Probes()[p].body, options.timeoutSeconds)});
    }
    return runs;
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

int CheckLibrary(const Options& options) {
    std::FILE* junit = nullptr;
    if (!options.junit.empty()) {
        junit = std::fopen(options.junit.c_str(), "w");
        if (junit == nullptr) {
            std::fprintf(stderr, "tarvikd-check: cannot write %s: %s\n", options.junit.c_str(),
                         std::strerror(errno));
            return Unusable;
        }
    }
    WatchInterrupts();
    Findings run;
    run.timeoutSeconds = options.timeoutSeconds;
    run.everyCheck = options.checks.size() == Checks().size();
    // No results, no JUnit file: not an empty one that reads as a run.
    const auto dropJunit = [&] {
        if (junit != nullptr) {
            std::fclose(junit);
            unlink(options.junit.c_str());
        }
    };
    try {
        const int64_t started = NowNs();
        const auto library = Loadable(options);
        if (!library) {
            dropJunit();
            return Unusable;
        }
        run.library = *library;
        run.results = Judge(options.checks, RunChecks(options), options.timeoutSeconds);
        run.seconds = static_cast<double>(NowNs() - started) / 1e9;
    } catch (const Interrupted& interrupted) {
        dropJunit();
        Reraise(interrupted.signal);
    }
    if (!WriteTap(stdout, run)) {
        // A reader that went away (a closed pipe) ends us as it would anyone.
        if (errno == EPIPE)
            Reraise(SIGPIPE);
        std::fprintf(stderr, "tarvikd-check: cannot write the results: %s\n", std::strerror(errno));
        return Unusable;
    }
    if (junit != nullptr && (!WriteJunit(junit, run) || std::fclose(junit) != 0)) {
        std::fprintf(stderr, "tarvikd-check: cannot write %s\n", options.junit.c_str());
        return Unusable;
    }
    WriteSummary(stderr, run);
    for (const Result& r : run.results) {
        if (r.status == Status::Fail)
            return Failed;
    }
    return Passed;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(argc, argv, error);
    if (!options)
        Usage(error);
    switch (options->action) {
    case Options::Action::Help:
        std::fputs(check::Usage(), stdout);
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
        return CheckLibrary(*options);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "tarvikd-check: %s\n", e.what());
        return Unusable;
    }
}
