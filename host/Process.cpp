/*
 * Small helpers for running child processes and reporting on them: closing descriptors, finding
 * children through /proc, reading the monotonic clock, and turning signals and counts into text.
 * They share no state, and only Children throws for a failed system call.
 */
#include "Process.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

void Fd::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // A second Close, or the destructor after one, then finds nothing to close, so a descriptor
    // number the system has since reused is not hit.
    fd_ = -1;
}

std::vector<Process> Children(pid_t pid) {
    std::vector<Process> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        throw std::system_error(errno, std::generic_category(), "/proc");
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file("/proc/" + name + "/stat");
        std::string stat;
        // A process may end between readdir and this read; stat then stays empty, no parenthesis
        // is found, and the entry is skipped.
        std::getline(file, stat);
        // "pid (command) state ppid ...": the command may hold anything.
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (open != std::string::npos && close != std::string::npos && close > open &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == pid && state != 'X')
            children.push_back(
                {std::stoi(name), stat.substr(open + 1, close - open - 1), state == 'Z'});
    }
    closedir(proc);
    return children;
}

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::string SignalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

std::string Grouped(long long n) {
    std::string digits = std::to_string(n);
    const std::ptrdiff_t first = n < 0 ? 1 : 0;
    // For -123456, i starts at 4 and stops at 1, giving "-123,456"; first keeps a comma from
    // following the minus sign.
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > first; i -= 3)
        digits.insert(static_cast<size_t>(i), ",");
    return digits;
}
