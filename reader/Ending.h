#pragma once

// How a signal ends tarvikd-read. main() blocks SIGINT, SIGTERM and SIGHUP
// before any thread starts and one thread takes them (WatchSignals), so no
// part of the ending runs in a signal handler:
// - the first asks the reading to stop between two samples (StopSignal);
//   the same or another within TogetherWithin of it is that same stop, as
//   when timeout(1) or a terminal signals the process and then its group;
// - a later one, while the device session has not come to its end (a
//   library call that does not return), ends the program at once: the
//   output is finished as it stands, and the status is 128 + its number;
//   the library host, if any, ends with the program (PR_SET_PDEATHSIG);
// - once the device is stopped, the program ends by itself and later ones
//   are let be.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline constexpr std::chrono::milliseconds TogetherWithin{300};

// The first stopping signal's number, 0 before; checked between samples.
extern std::atomic<int> StopSignal;

// A lock taken by the reading thread at every sample, so inline: one
// exchange to take it and a store to give it back when no one else wants
// it, where std::mutex makes two calls into the C library. Only the escape
// ever waits for it, and the reading thread only while the escape holds it,
// until the program ends: a waiter sleeps a millisecond at a time.
// (BasicLockable, for std::lock_guard.)
class OutputMutex {
public:
    void lock() {
        while (!try_lock())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool try_lock() { return !held_.test_and_set(std::memory_order_acquire); }
    void unlock() { held_.clear(std::memory_order_release); }

private:
    std::atomic_flag held_;
};

// Held by the reading thread while it appends to the output or flushes it,
// never during a library call; the escape takes it to finish the output.
extern OutputMutex OutputLock;

// The library call under way on the reading thread, named in the escape's
// message; null between calls.
extern std::atomic<const char*> CallUnderWay;

// As the device session begins: what the escape does to finish the output
// as it stands (called under OutputLock), returning a message on failure.
void SetFinish(std::function<std::string()> finish);

// Once StopDevice has returned: the program ends by itself, and the output
// is no longer the escape's.
void SetEnding();

// Starts the thread that takes the stopping signals, blocked in every
// thread by then, and writes its messages to errFd.
void WatchSignals(const sigset_t& stops, int errFd);
