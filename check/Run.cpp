// The parent's side of a run: a child forked for one body and given its
// deadline, then ended with everything it started. Of the child it believes
// only how it ended and one record, read within bounds and checked first.
#include "Check.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

namespace check {
namespace {

[[noreturn]] void SystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&&) = delete;
    Fd& operator=(Fd&&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The child and all it started: its process group, and as this process is
// a subreaper, every process orphaned on the way, even one that left the
// session. Ended on every way out.
class Child {
public:
    explicit Child(pid_t pid, std::vector<pid_t> spare) : pid_(pid), spare_(std::move(spare)) {}
    ~Child() {
        try {
            End();
        } catch (...) {
            // Unwinding already, for a reason of its own.
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = delete;
    Child& operator=(Child&&) = delete;

    // Once the child has ended, every process it leaves, running or not, is
    // ours: all were started by the library, as nothing else in it forks.
    std::vector<Process> Left() const {
        auto left = Children(getpid());
        std::erase_if(left, [&](const Process& p) {
            return p.pid == pid_ || std::find(spare_.begin(), spare_.end(), p.pid) != spare_.end();
        });
        return left;
    }

    // The processes it ended besides the child are in Found().
    int End() {
        if (pid_ < 0)
            return status_;
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL); // should it have left its group
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        for (;;) {
            const auto left = Left();
            if (left.empty())
                return status_;
            for (const Process& p : left) {
                found_.push_back(p);
                kill(p.pid, SIGKILL);
            }
            for (const Process& p : left)
                waitpid(p.pid, nullptr, 0);
        }
    }
    const std::vector<Process>& Found() const { return found_; }

private:
    pid_t pid_;
    std::vector<pid_t> spare_; // children from before the first run (a shell's, after exec)
    int status_ = 0;
    std::vector<Process> found_;
};

// What the pipe holds now, kept up to one byte past the bound. False at its
// end.
bool Drain(int fd, std::string& report) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0)
            report.append(chunk, std::min(static_cast<size_t>(n), MaxRecord + 1 - report.size()));
        else if (n == 0 || errno != EINTR)
            return n < 0 && errno == EAGAIN;
    }
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// "was killed by SIGSEGV"
std::string Ending(int status, bool killed, double deadline) {
    if (killed)
        return "was killed at its " + Seconds(deadline) + " deadline";
    if (WIFSIGNALED(status))
        return "was killed by " + SignalName(WTERMSIG(status));
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
}

// The run's outcome: the record, if it is whole and the child's end agrees
// with it; otherwise a failure saying why. Output the child did not account
// for is told apart, for quiet.
Outcome Judge(const std::string& report, int status, bool killed, double deadline, int out) {
    struct stat st {};
    const bool outSeen = fstat(out, &st) == 0;

    Outcome outcome;
    Verdict& verdict = outcome.verdict;
    std::vector<std::string> failures;
    const std::string end = Ending(status, killed, deadline);
    const bool clean = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Record record;
    if (report.empty()) {
        failures.push_back("the check's process " + end + ", before its verdict");
    } else if (report.size() > MaxRecord) {
        failures.emplace_back("the check's report came back longer than 64 KiB: the library "
                              "wrote into it");
    } else if (const auto read = ReadRecord(report); !read) {
        failures.emplace_back("the check's report came back malformed: the library wrote over it");
        if (!clean)
            failures.push_back("the check's process " + end);
    } else {
        record = *read;
        verdict = record.verdict;
        if (!record.lastWords && !clean)
            failures.push_back((record.atExit ? "at exit, the check's process "
                                              : "after its verdict, the check's process ") +
                               end);
    }
    const long long seen = record.atExit ? record.stdoutBytes : 0;
    if (!outSeen)
        outcome.unquiet.emplace_back("standard output could not be looked at");
    else if (st.st_size > seen)
        outcome.unquiet.push_back("the library wrote " + std::to_string(st.st_size - seen) +
                                  " bytes to standard output" + (record.atExit ? " at exit" : "") +
                                  ", starting \"" + FirstBytes(out, seen) + '"');
    Fold(verdict, std::move(failures));
    return outcome;
}

} // namespace

Outcome Run(const Body& body, const std::string& library, double timeout, double waits,
            int interrupts) {
    static const auto spare = [] {
        std::vector<pid_t> pids;
        for (const Process& child : Children(getpid()))
            pids.push_back(child.pid);
        return pids;
    }();
    int ends[2];
    if (pipe(ends) != 0)
        SystemError("pipe");
    Fd from(ends[0]);
    Fd to(ends[1]);
    const Fd out(memfd_create("tarvikd-check stdout", 0));
    if (out.Get() < 0 || fcntl(from.Get(), F_SETFL, O_NONBLOCK) != 0)
        SystemError("memfd_create");
    const int64_t started = NowNs();
    const pid_t pid = fork();
    if (pid < 0)
        SystemError("fork");
    if (pid == 0)
        RunChild(body, library, timeout, to.Get(), out.Get());
    setpgid(pid, pid);
    to.Close();
    Child child(pid, spare);
    const Fd ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (ended.Get() < 0)
        SystemError("pidfd_open");

    const double deadline = 10 * timeout + waits;
    const auto until = started + static_cast<int64_t>(deadline * 1e9);
    std::string report;
    bool open = true;
    bool killed = false;
    for (;;) {
        const int64_t left = until - NowNs();
        if (left <= 0) {
            killed = true;
            break;
        }
        pollfd watched[]{
            {ended.Get(), POLLIN, 0}, {interrupts, POLLIN, 0}, {open ? from.Get() : -1, POLLIN, 0}};
        const int wait = static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, INT_MAX));
        if (poll(watched, 3, wait) < 0 && errno != EINTR)
            SystemError("poll");
        if (watched[1].revents != 0) {
            signalfd_siginfo info{};
            if (read(interrupts, &info, sizeof info) == sizeof info)
                throw Interrupted{static_cast<int>(info.ssi_signo)};
        }
        if (watched[2].revents != 0)
            open = Drain(from.Get(), report);
        if (watched[0].revents != 0)
            break;
    }
    // Reparented to us as the child ended, whatever the library started is
    // seen as it was then; at a deadline, only as it is ended.
    const std::vector<Process> left = killed ? std::vector<Process>{} : child.Left();
    const int status = child.End();
    // No process is left to hold the pipe open: what it holds is all there is.
    if (open)
        Drain(from.Get(), report);
    Outcome outcome = Judge(report, status, killed, deadline, out.Get());
    std::vector<std::string> processes;
    processes.reserve(left.size() + child.Found().size());
    for (const Process& p : left)
        processes.push_back((p.ended ? "had ended, unreaped: " : "was still running: ") +
                            std::to_string(p.pid) + " (" + OneLine(p.name, Unprintable::Escape) +
                            ")");
    for (const Process& p : child.Found()) {
        if (std::none_of(left.begin(), left.end(),
                         [&](const Process& l) { return l.pid == p.pid; }))
            processes.push_back("was still running: " + std::to_string(p.pid) + " (" +
                                OneLine(p.name, Unprintable::Escape) + ")");
    }
    for (std::string& process : processes)
        outcome.unquiet.push_back("a process the library started " + std::move(process));
    outcome.verdict.seconds = static_cast<double>(NowNs() - started) / 1e9;
    return outcome;
}

std::string FirstBytes(int fd, long long from) {
    char start[40];
    const ssize_t n = pread(fd, start, sizeof start, from);
    return OneLine(std::string_view(start, n > 0 ? static_cast<size_t>(n) : 0),
                   Unprintable::Escape);
}

std::vector<Process> Children(pid_t pid) {
    std::vector<Process> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        SystemError("/proc");
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file("/proc/" + name + "/stat");
        std::string stat;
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

} // namespace check
