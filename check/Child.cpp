#include "Child.h"

#include "Library.h"
#include "Session.h"
#include "Text.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace check {
namespace {

Shared* recorder = nullptr;

// Notes where a SIGSEGV or SIGBUS struck, then lets it strike again with the
// default action (SA_RESETHAND), so the child still dies of the signal.
void RecordFault(int signal, siginfo_t* info, void*) {
    recorder->faultSignal = signal;
    recorder->faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
}

void Isolate(int stdoutFd) {
    // Inherited handlers (the parent's, or a sanitizer's, which would turn a
    // crash into an exit) give way to the defaults.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP)
            std::signal(s, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (const int null = open("/dev/null", O_RDONLY); null >= 0)
        dup2(null, STDIN_FILENO);
    dup2(stdoutFd, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void WatchFaults(Shared& shared) {
    recorder = &shared;
    struct sigaction action {};
    action.sa_sigaction = RecordFault;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

using Handlers = std::array<struct sigaction, NSIG>;

Handlers Snapshot() {
    Handlers handlers{};
    for (int s = 1; s < NSIG; ++s)
        sigaction(s, nullptr, &handlers[s]);
    return handlers;
}

void ReportChangedHandlers(Shared& shared, const Handlers& before) {
    const Handlers after = Snapshot();
    for (int s = 1; s < NSIG; ++s) {
        // One of a union's members; both alias the same pointer.
        if (before[s].sa_handler != after[s].sa_handler ||
            before[s].sa_flags != after[s].sa_flags) {
            const char* name = sigabbrev_np(s);
            shared.Append('G', name != nullptr ? std::string("SIG") + name
                                               : "signal " + std::to_string(s));
        }
    }
}

// What the library's constructors printed while it was loaded.
void ReportPrintedOnLoad(Shared& shared) {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0 || st.st_size == 0)
        return;
    char start[40];
    const ssize_t n = pread(STDOUT_FILENO, start, sizeof start, 0);
    shared.Append('O', "-1\tloading the library\t" + std::to_string(st.st_size) + '\t' +
                           OneLine(std::string_view(start, n > 0 ? static_cast<size_t>(n) : 0)));
}

} // namespace

void RunChild(Shared& shared, const std::string& library, Body body, int stdoutFd) {
    Isolate(stdoutFd);
    WatchFaults(shared);
    const Handlers before = Snapshot();

    std::snprintf(shared.call, sizeof shared.call, "loading the library");
    shared.phase = Phase::Load;
    Library lib;
    std::string error;
    shared.callStartNs.store(NowNs());
    const bool loaded = Load(library, lib, error);
    shared.callStartNs.store(0);
    if (!loaded) {
        shared.Append('E', OneLine(error));
        _exit(0);
    }
    ReportPrintedOnLoad(shared);
    shared.Append('L', OneLine(lib.path));
    if (!lib.nowError.empty())
        shared.Append('N', OneLine(lib.nowError));

    Session session(shared, lib);
    body(session);
    ReportChangedHandlers(shared, before);
    shared.Append('Z', "");
    _exit(0);
}

} // namespace check
