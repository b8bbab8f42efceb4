#pragma once

// What a tool needs to run a child it does not trust and tell how it ended:
// shared by tarvikd-check (a check's child) and the library host (Host.h).
// No Qt.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    void Close();

private:
    int fd_ = -1;
};

// The processes whose parent is pid, ended ones not yet reaped included.
struct Process {
    pid_t pid = 0;
    std::string name;
    bool ended = false; // a zombie
};
std::vector<Process> Children(pid_t pid);

// CLOCK_MONOTONIC in nanoseconds.
int64_t NowNs();

// "SIGSEGV"; "signal 70" for one without a name.
std::string SignalName(int signal);

// "12,345"
std::string Grouped(long long n);
