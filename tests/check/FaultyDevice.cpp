// A small driver library that keeps the contract, unless built with one
// FAULT_... definition: each breaks one thing tarvikd-check looks at, or
// attacks the checker itself.
#include "tarvikd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

bool started = false;
int reads = 0;
// Just below the low word's wrap, so that a thousand reads cross it.
uint64_t stamp = 0;
constexpr uint64_t FirstStamp = 0xffffff00;

[[noreturn]] void Fault(const char* message) {
#if defined(FAULT_THROW_INT)
    (void)message;
    throw 42;
#elif defined(FAULT_EMPTY_MESSAGE)
    (void)message;
    throw std::runtime_error("");
#elif defined(FAULT_NOT_UTF8)
    (void)message;
    // Markup too, for the JUnit report to escape.
    throw std::runtime_error("bad <gain> & \xff");
#else
    throw std::invalid_argument(message);
#endif
}

void RequireStarted() {
    if (!started)
        Fault("the device is not started");
}

// When asked, each process that loads the library, and any it starts,
// writes its pid to a file, for a test to see that none is left running.
void NotePid() {
    if (const char* file = std::getenv("TARVIKD_FAULTY_PIDS")) {
        const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dprintf(fd, "%d\n", getpid());
            close(fd);
        }
    }
}

__attribute__((constructor)) void Loaded() {
    NotePid();
#if defined(FAULT_PRINT_ON_LOAD)
    std::printf("driver loaded\n");
#elif defined(FAULT_ABORT_ON_LOAD)
    std::abort(); // as a library may when it finds no hardware
#elif defined(FAULT_EXIT_ON_LOAD)
    std::exit(3);
#endif
}

#if defined(FAULT_WILD_WRITE)
// A wild pointer's worst: 0xFF over every shared writable mapping.
void WriteOverSharedMappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 &&
            std::strcmp(perms, "rw-s") == 0)
            std::memset(reinterpret_cast<void*>(start), 0xff, end - start); // NOLINT(*-int-to-ptr)
    }
}
#endif

#if defined(FAULT_DOUBLE_FORK) || defined(FAULT_DOUBLE_FORK_IN_READ) ||                            \
    defined(FAULT_DAEMON_CALL) || defined(FAULT_HELPER_EXITS)
// A helper process, named and noted before it closes ready.
[[noreturn]] void Helper(int ready, bool lives) {
    prctl(PR_SET_NAME, "tarvikd-helper");
    NotePid();
    close(ready);
    if (!lives)
        _exit(0);
    for (;;)
        pause();
}

// Starts a helper in the way the fault says, and returns once it is named:
// at the end of the pipe, when every copy of its write end is closed.
pid_t StartHelper() {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t first = fork();
    if (first == 0) {
        close(ready[0]);
#if defined(FAULT_DAEMON_CALL)
        if (daemon(0, 0) == 0)
            Helper(ready[1], true);
        _exit(1);
#elif defined(FAULT_HELPER_EXITS)
        Helper(ready[1], false);
#else
        // The classic daemon: the second child leaves the session and lives
        // on, orphaned as the first exits.
        if (fork() == 0) {
            setsid();
            Helper(ready[1], true);
        }
        _exit(0);
#endif
    }
    close(ready[1]);
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    return first;
}
#endif

#if defined(FAULT_HELPER_EXITS)
pid_t helper = -1;
#endif

// What the 3rd ReadData of a library built to attack the checker does.
void ThirdRead() {
#if defined(FAULT_SLEEP_IN_READ3)
    sleep(10);
#elif defined(FAULT_BLOCK_SIGNALS) || defined(FAULT_IGNORE_ALARM)
    // Nothing a signal could interrupt: all are blocked, or SIGALRM ignored.
    for (;;)
        pause();
#elif defined(FAULT_STOP_SELF)
    raise(SIGSTOP); // every thread of the process stops
#elif defined(FAULT_WILD_WRITE)
    WriteOverSharedMappings();
#elif defined(FAULT_SPRAY_FDS)
    std::array<unsigned char, 64> junk{};
    junk.fill(0xff);
    for (int fd = 3; fd < 1024; ++fd) {
        if (write(fd, junk.data(), junk.size()) < 0)
            continue;
    }
#endif
}

} // namespace

void StartDevice() {
    if (started)
        Fault("the device is already started");
#if defined(FAULT_SIGNAL_HANDLER)
    std::signal(SIGINT, SIG_IGN);
#elif defined(FAULT_IGNORE_ALARM)
    std::signal(SIGALRM, SIG_IGN);
#elif defined(FAULT_BLOCK_SIGNALS)
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#elif defined(FAULT_HOLD_STDOUT)
    // A logging thread stuck with the lock of standard output.
    static std::atomic<bool> held{false};
    std::thread([] {
        flockfile(stdout);
        held = true;
        for (;;)
            pause();
    }).detach();
    while (!held)
        std::this_thread::yield();
#elif defined(FAULT_PRINT_AT_EXIT)
    std::atexit([] { std::printf("driver closed\n"); });
#elif defined(FAULT_DOUBLE_FORK) || defined(FAULT_DAEMON_CALL)
    // The first child is done with as the daemon's own code would.
    if (const pid_t first = StartHelper(); first > 0)
        waitpid(first, nullptr, 0);
#elif defined(FAULT_HELPER_EXITS)
    helper = StartHelper();
#elif defined(FAULT_PRINT_THREAD)
    std::thread([] {
        for (;;) {
            std::printf("tick\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }).detach();
#elif defined(FAULT_PRINT_ONCE_LATE)
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("late\n");
    }).detach();
#elif defined(FAULT_DAEMON)
    // A helper that leaves the session and outlives the program; started
    // when it says so.
    int ready[2];
    if (pipe(ready) == 0 && fork() == 0) {
        setsid();
        prctl(PR_SET_NAME, "tarvikd-helper");
        NotePid();
        close(ready[1]);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
#endif
    started = true;
    stamp = FirstStamp;
}

void StopDevice() {
    RequireStarted();
#if defined(FAULT_HELPER_EXITS)
    // Ended before StopDevice returns, and left for whoever reaps it.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(helper), &info, WEXITED | WNOWAIT);
#endif
#if defined(FAULT_CRASH_IN_STOP)
    volatile int* volatile nowhere = nullptr;
    // The crash is the fault this library is built to have.
    *nowhere = 1; // NOLINT(clang-analyzer-core.NullDereference)
#endif
    started = false;
}

void ReadData(int32_t* buffer) {
    RequireStarted();
#if !defined(FAULT_NULL_CRASH)
    if (buffer == nullptr)
        Fault("the buffer is a null pointer");
#endif
    if (++reads == 3)
        ThirdRead();
#if defined(FAULT_DOUBLE_FORK_IN_READ)
    if (reads == FAULT_CALL) {
        if (const pid_t first = StartHelper(); first > 0)
            waitpid(first, nullptr, 0);
    }
#endif
    const uint64_t now = stamp++;
    buffer[0] = static_cast<int32_t>(static_cast<uint32_t>(now));
#if defined(FAULT_STAMP_NO_CARRY)
    buffer[1] = static_cast<int32_t>(FirstStamp >> 32);
#else
    buffer[1] = static_cast<int32_t>(static_cast<uint32_t>(now >> 32));
#endif
    for (int channel = 2; channel < 6; ++channel) {
#if defined(FAULT_ENTRY5_UNWRITTEN)
        if (channel == 5)
            continue;
#endif
        buffer[channel] = static_cast<int32_t>(now % 1000) * channel;
    }
    buffer[6] = reads;
    buffer[7] = 0;
#if defined(FAULT_WRITE_PAST)
    reinterpret_cast<char*>(buffer)[32] = 0;
#endif
#if defined(FAULT_WRITE_BEFORE)
    reinterpret_cast<char*>(buffer)[-1] = 0;
#endif
    // One word on either side, on one call only.
#if defined(FAULT_WORD_PAST)
    if (reads == FAULT_CALL)
        buffer[8] = 0;
#elif defined(FAULT_WORD_BEFORE)
    if (reads == FAULT_CALL)
        buffer[-1] = 0;
#endif
}

void SetGain(int32_t channel, int32_t gain) {
#if defined(FAULT_EXIT_IN_SETGAIN)
    std::exit(3);
#endif
    RequireStarted();
    if (channel < 1 || channel > 4)
        Fault("no such channel");
    if (gain != 1 && gain != 2 && gain != 5 && gain != 10)
        Fault("no such gain");
}

void LEDon() {
#if defined(FAULT_PRINT_IN_LEDON)
    std::printf("LED on\n");
#endif
}

#if !defined(FAULT_NO_LEDOFF)
void LEDoff() {}
#endif
