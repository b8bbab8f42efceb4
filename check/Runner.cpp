/*
 * Runs a body in a forked child and turns the way the child ended into a RunResult. Parent and
 * child share one anonymous mapping: the child's side leaves its report lines and the current call
 * there, and the parent watches the call's start time and reads the rest once the child is reaped.
 * Run forks, lets Outlived wait for the child's end or an overlong call, kills the process group,
 * and only then classifies the end. WatchInterrupts has to come first, because Outlived waits with
 * the signal mask it prepares.
 */
#include "Runner.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <system_error>

namespace check {
namespace {

// Written by the signal handler and read by Outlived; volatile sig_atomic_t is a type that a
// handler may portably write. Zero means that no signal has come.
volatile sig_atomic_t interruption = 0;
sigset_t waitingMask; // the mask while waiting: interruptions let through

void NoteInterruption(int signal) {
    interruption = signal;
}

[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The resources of one run, released on every way out.
class RunResources {
public:
    RunResources() {
        // MAP_SHARED keeps these pages common to both processes after fork, so that the parent
        // still sees what the child wrote even when the child crashed.
        void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            Fail("mmap");
        shared = new (memory) Shared;
        out = memfd_create("tarvikd-check-stdout", MFD_CLOEXEC);
        if (out < 0)
            Fail("memfd_create");
    }
    ~RunResources() {
        // pid is still set only when Run is left by an exception after the fork, for instance
        // Interrupted. Run sets it to -1 once it has reaped the child itself.
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (pidfd >= 0)
            close(pidfd);
        close(out);
        shared->~Shared();
        munmap(shared, sizeof(Shared));
    }
    RunResources(const RunResources&) = delete;
    RunResources& operator=(const RunResources&) = delete;
    RunResources(RunResources&&) = delete;
    RunResources& operator=(RunResources&&) = delete;

    Shared* shared = nullptr;
    int out = -1;
    pid_t pid = -1;
    int pidfd = -1;
};

// Waits for the child to end; true when a call outlived the watchdog first.
bool Outlived(const RunResources& run, int64_t limitNs) {
    for (;;) {
        if (interruption != 0)
            throw Interrupted{interruption};
        // A start of zero means no call is in progress; the wait then lasts the full limit before
        // looking again. With a 2 s limit and a call begun 0.5 s ago, it lasts 1.5 s. If another
        // call has started by then, its own start is used and the loop waits for what remains.
        int64_t waitNs = limitNs;
        if (const int64_t start = run.shared->callStartNs.load(); start != 0) {
            const int64_t elapsed = NowNs() - start;
            if (elapsed >= limitNs)
                return true;
            waitNs = limitNs - elapsed;
        }
        const timespec wait{waitNs / 1'000'000'000, waitNs % 1'000'000'000};
        pollfd ended{run.pidfd, POLLIN, 0};
        // ppoll installs waitingMask and sleeps in one atomic step. A signal that arrives after
        // the check above stays blocked until here and then ends the wait with EINTR, so it is not
        // missed.
        const int n = ppoll(&ended, 1, &wait, &waitingMask);
        if (n > 0)
            return false;
        if (n < 0 && errno != EINTR)
            Fail("ppoll");
    }
}

std::vector<std::pair<char, std::string>> Lines(const Shared& shared) {
    std::vector<std::pair<char, std::string>> lines;
    const std::string_view report(shared.report, shared.used);
    for (size_t i = 0; i < report.size();) {
        size_t end = report.find('\n', i);
        if (end == std::string_view::npos)
            end = report.size();
        // The first character is the line's tag and the rest its text: "Mabc" becomes 'M' and
        // "abc". Empty lines are dropped, and a last line without a newline is kept. The text is
        // copied, since the mapping goes away when Run returns.
        if (end > i)
            lines.emplace_back(report[i], std::string(report.substr(i + 1, end - i - 1)));
        i = end + 1;
    }
    return lines;
}

} // namespace

void WatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = NoteInterruption;
    sigemptyset(&action.sa_mask);
    sigset_t interruptions;
    sigemptyset(&interruptions);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
        sigaddset(&interruptions, s);
    }
    // The previous mask is saved into waitingMask, and the three signals are then removed from it,
    // so that they get through during the wait even if they were blocked on entry.
    sigprocmask(SIG_BLOCK, &interruptions, &waitingMask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waitingMask, s);
    std::signal(SIGPIPE, SIG_IGN);
}

RunResult Run(const std::string& library, Body body, double timeoutSeconds) {
    RunResources run;
    const int64_t started = NowNs();
    run.pid = fork();
    if (run.pid < 0)
        Fail("fork");
    if (run.pid == 0)
        RunChild(*run.shared, library, body, run.out);
    // A group of the child's own is what lets kill with a negative pid reach its descendants in
    // that group without hitting the parent.
    setpgid(run.pid, run.pid);
    run.pidfd = static_cast<int>(syscall(SYS_pidfd_open, run.pid, 0));
    if (run.pidfd < 0)
        Fail("pidfd_open");

    RunResult result;
    const bool hung = Outlived(run, static_cast<int64_t>(timeoutSeconds * 1e9));
    // Whatever the library left behind in the child's group goes too.
    kill(-run.pid, SIGKILL);
    int status = 0;
    // A child that had already ended keeps its own status despite the kill above. Until this call
    // reaps it, its pid cannot be reused.
    waitpid(run.pid, &status, 0);
    run.pid = -1;
    result.seconds = static_cast<double>(NowNs() - started) / 1e9;

    const Shared& shared = *run.shared;
    result.lines = Lines(shared);
    result.fn = shared.fn;
    result.phase = shared.phase;
    result.call = shared.call;
    result.faultSignal = shared.faultSignal;
    result.faultAddress = shared.faultAddress;
    result.guardedBuffer = shared.guardedBuffer;
    const bool finished = !result.lines.empty() && result.lines.back().first == 'Z';
    // Hung is tested first because the parent's own SIGKILL would otherwise look like a crash. A
    // child that exited normally counts as Completed only if its last line is tagged 'Z', whatever
    // its exit status.
    if (hung) {
        result.end = End::Hung;
    } else if (WIFSIGNALED(status)) {
        result.end = End::Crashed;
        result.signal = WTERMSIG(status);
    } else if (!finished) {
        result.end = End::Exited;
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

} // namespace check
