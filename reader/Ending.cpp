#include "Ending.h"

#include "Messages.h"

#include <pthread.h>
#include <unistd.h>

#include <initializer_list>
#include <mutex>
#include <thread>

std::atomic<int> StopSignal{0};
OutputMutex OutputLock;
std::atomic<const char*> CallUnderWay{nullptr};

namespace {

enum class Phase { Before, Reading, Ending };

// Both under OutputLock.
Phase phase = Phase::Before;
std::function<std::string()> finish;

// How long the escape waits for a write under way (to a full pipe, say)
// before it ends without finishing the output.
constexpr std::chrono::milliseconds WriteWait{500};

pthread_t watcher;

// Ends the program at once unless its ending is under way.
void Escape(int signal, int errFd) {
    const auto deadline = std::chrono::steady_clock::now() + WriteWait;
    while (!OutputLock.try_lock()) {
        if (std::chrono::steady_clock::now() > deadline) {
            Message(errFd, "the output takes nothing more: ending without finishing it");
            ::_exit(128 + signal);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::lock_guard lock(OutputLock, std::adopt_lock);
    if (phase == Phase::Ending)
        return;
    if (phase == Phase::Reading) {
        const char* call = CallUnderWay.load();
        Message(errFd, std::string(call != nullptr ? call : "the reading") +
                           " has not returned: ending without StopDevice");
        if (const std::string error = finish(); !error.empty()) {
            Message(errFd, error);
            ::_exit(ExitFault);
        }
    }
    ::_exit(128 + signal);
}

void Watch(sigset_t stops, int errFd) {
    std::chrono::steady_clock::time_point first;
    for (;;) {
        int signal = 0;
        if (::sigwait(&stops, &signal) != 0)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (StopSignal.load() == 0) {
            first = now;
            StopSignal.store(signal);
        } else if (now - first >= TogetherWithin) {
            Escape(signal, errFd);
        }
    }
}

// A thread that the driver library started before main() has the signals
// unblocked: one that lands there goes on to the watcher.
void Forward(int signal) {
    ::pthread_kill(watcher, signal);
}

} // namespace

void SetFinish(std::function<std::string()> finishOutput) {
    const std::lock_guard lock(OutputLock);
    finish = std::move(finishOutput);
    phase = Phase::Reading;
}

void SetEnding() {
    const std::lock_guard lock(OutputLock);
    finish = nullptr;
    phase = Phase::Ending;
}

void WatchSignals(const sigset_t& stops, int errFd) {
    std::thread thread(Watch, stops, errFd);
    watcher = thread.native_handle();
    thread.detach();
    struct sigaction forward {};
    forward.sa_handler = Forward;
    forward.sa_flags = SA_RESTART;
    sigfillset(&forward.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        if (::sigismember(&stops, signal) == 1)
            ::sigaction(signal, &forward, nullptr);
}
