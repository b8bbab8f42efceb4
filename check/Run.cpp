// The parent's side. The checks asked for run in the table's order, after
// the checks they need; each run of a check in a child of its own: forked
// (Spawn), given its deadline and then ended with everything it started
// (Wait), and judged by how it ended and the one record it sent, read
// within bounds and checked first (Judge). Nothing else the child's memory
// held is believed. A check's runs fold into its verdict.
#include "Check.h"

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
#include <stdexcept>
#include <system_error>
#include <utility>

namespace check {
namespace {

[[noreturn]] void SystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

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
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), spare_(std::move(other.spare_)),
          status_(other.status_), found_(std::move(other.found_)) {}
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

// A run's child as Spawn leaves it, in the order it is let go of: the child
// is ended before the pipe and its output are closed.
struct Spawned {
    Fd report;   // the pipe its record comes through, not blocking
    Fd out;      // its standard output, a memfd
    Child child; // and all it starts
    Fd ended;    // a pidfd, readable once the child has ended
    int64_t started = 0;
};

// How a run's child ended, as Wait saw it.
struct Ended {
    std::string report; // what came through the pipe, up to one byte past the bound
    int status = 0;
    bool killed = false;        // at its deadline
    std::vector<Process> left;  // what it left behind as it ended
    std::vector<Process> found; // what was ended with it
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

// A child forked for body, loading library (RunChild).
Spawned Spawn(const Body& body, const std::string& library, double timeout) {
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
    Fd out(memfd_create("tarvikd-check stdout", 0));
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
    Fd ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (ended.Get() < 0)
        SystemError("pidfd_open");
    return {std::move(from), std::move(out), std::move(child), std::move(ended), started};
}

// Reads the child's record as it comes until the child ends, or kills it at
// its deadline; then ends everything it started. Throws Interrupted for a
// signal on interrupts.
Ended Wait(Spawned& run, double deadline, int interrupts) {
    const auto until = run.started + static_cast<int64_t>(deadline * 1e9);
    Ended ended;
    bool open = true;
    for (;;) {
        const int64_t left = until - NowNs();
        if (left <= 0) {
            ended.killed = true;
            break;
        }
        pollfd watched[]{{run.ended.Get(), POLLIN, 0},
                         {interrupts, POLLIN, 0},
                         {open ? run.report.Get() : -1, POLLIN, 0}};
        const int wait = static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, INT_MAX));
        if (poll(watched, 3, wait) < 0 && errno != EINTR)
            SystemError("poll");
        if (watched[1].revents != 0) {
            signalfd_siginfo info{};
            if (read(interrupts, &info, sizeof info) == sizeof info)
                throw Interrupted{static_cast<int>(info.ssi_signo)};
        }
        if (watched[2].revents != 0)
            open = Drain(run.report.Get(), ended.report);
        if (watched[0].revents != 0)
            break;
    }
    // Reparented to us as the child ended, whatever the library started is
    // seen as it was then; at a deadline, only as it is ended.
    if (!ended.killed)
        ended.left = run.child.Left();
    ended.status = run.child.End();
    ended.found = run.child.Found();
    // No process is left to hold the pipe open: what it holds is all there is.
    if (open)
        Drain(run.report.Get(), ended.report);
    return ended;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// "was killed by SIGSEGV"
std::string Ending(const Ended& ended, double deadline) {
    if (ended.killed)
        return "was killed at its " + Seconds(deadline) + " deadline";
    if (WIFSIGNALED(ended.status))
        return "was killed by " + SignalName(WTERMSIG(ended.status));
    return "ended with exit status " + std::to_string(WEXITSTATUS(ended.status));
}

// What the library did that the record does not account for, against
// quiet's rules: output after what the child saw, processes it started.
std::vector<std::string> Unquiet(const Ended& ended, const Record& record, int out) {
    std::vector<std::string> unquiet;
    struct stat st {};
    const long long seen = record.atExit ? record.stdoutBytes : 0;
    if (fstat(out, &st) != 0)
        unquiet.emplace_back("standard output could not be looked at");
    else if (st.st_size > seen)
        unquiet.push_back("the library wrote " + std::to_string(st.st_size - seen) +
                          " bytes to standard output" + (record.atExit ? " at exit" : "") +
                          ", starting \"" + FirstBytes(out, seen) + '"');
    const auto process = [](const Process& p, const char* state) {
        return "a process the library started " + std::string(state) + std::to_string(p.pid) +
               " (" + OneLine(p.name, Unprintable::Escape) + ")";
    };
    for (const Process& p : ended.left)
        unquiet.push_back(process(p, p.ended ? "had ended, unreaped: " : "was still running: "));
    for (const Process& p : ended.found) {
        if (std::none_of(ended.left.begin(), ended.left.end(),
                         [&](const Process& l) { return l.pid == p.pid; }))
            unquiet.push_back(process(p, "was still running: "));
    }
    return unquiet;
}

// The run's outcome: the record, if it is whole and the child's end agrees
// with it; otherwise a failure saying why.
Outcome Judge(const Ended& ended, double deadline, int out) {
    const std::string end = Ending(ended, deadline);
    const bool clean = !ended.killed && WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0;
    Record record;
    std::vector<std::string> failures;
    if (ended.report.empty()) {
        failures.push_back("the check's process " + end + ", before its verdict");
    } else if (ended.report.size() > MaxRecord) {
        failures.emplace_back("the check's report came back longer than 64 KiB: the library "
                              "wrote into it");
    } else if (const auto read = ReadRecord(ended.report); !read) {
        failures.emplace_back("the check's report came back malformed: the library wrote over it");
        if (!clean)
            failures.push_back("the check's process " + end);
    } else {
        record = *read;
        if (!record.lastWords && !clean)
            failures.push_back((record.atExit ? "at exit, the check's process "
                                              : "after its verdict, the check's process ") +
                               end);
    }
    Fold(record.verdict, std::move(failures));
    return {record.verdict, Unquiet(ended, record, out)};
}

// "calls: 1 StartDevice, 1,000 ReadData, 1 StopDevice", so that a reader
// knows what an ok covers.
std::string CallsNote(const Calls& calls, size_t runs) {
    std::string note = runs > 1 ? "calls, in " + std::to_string(runs) + " processes:" : "calls:";
    bool any = false;
    for (const Fn fn :
         {Fn::StartDevice, Fn::ReadData, Fn::SetGain, Fn::LEDon, Fn::LEDoff, Fn::StopDevice}) {
        const long long n = calls[static_cast<size_t>(fn)];
        if (n > 0)
            note += std::string(any ? ", " : " ") + Grouped(n) + ' ' + FunctionName(fn);
        any = any || n > 0;
    }
    return any ? note : note + " none, the library only loaded";
}

// A check's runs folded into its result. What the library did against
// quiet's rules goes into quiet's own verdict there, and into others (for
// quiet) from any other check: a multi-run check tells its first run's, not
// the same twelve times.
void RunCheck(const Check& check, bool quiet, const Target& target, Result& result,
              std::vector<std::string>& others) {
    Verdict& verdict = result.verdict;
    Failures failures;
    bool told = false; // others have this check's findings
    for (const Body& body : check.runs) {
        Outcome outcome = Run(body, target, check.waits);
        Verdict& run = outcome.verdict;
        verdict.seconds += run.seconds;
        for (size_t fn = 0; fn < verdict.calls.size(); ++fn)
            verdict.calls[fn] += run.calls[fn];
        if (quiet) {
            Fold(run, std::move(outcome.unquiet));
        } else if (!told) {
            for (const std::string& finding : outcome.unquiet)
                others.push_back("in " + result.name + ", " + finding);
            told = !outcome.unquiet.empty();
        }
        verdict.notes.insert(verdict.notes.end(), run.notes.begin(), run.notes.end());
        if (run.status != Status::Pass)
            failures.Add(verdict, run.reason);
        else if (!run.reason.empty() && verdict.status == Status::Pass)
            verdict.reason = run.reason;
    }
    verdict.notes.insert(verdict.notes.begin(), CallsNote(verdict.calls, check.runs.size()));
}

// For each check, the checks it needs, in table order; a slip in the table
// must not let a check run unguarded.
std::vector<std::vector<size_t>> Needs(const std::vector<Check>& checks) {
    std::vector<std::vector<size_t>> needs(checks.size());
    for (size_t c = 0; c < checks.size(); ++c) {
        for (const char* name : checks[c].needs) {
            const int need = CheckIndex(name);
            if (need < 0 || static_cast<size_t>(need) >= c)
                throw std::logic_error(std::string("the check table: ") + checks[c].name +
                                       " needs " + name + ", which does not come before it");
            needs[c].push_back(static_cast<size_t>(need));
        }
    }
    return needs;
}

} // namespace

std::vector<Result> RunChecks(const std::vector<int>& asked, const Target& target) {
    const auto& checks = Checks();
    const auto needs = Needs(checks);
    std::vector<bool> isAsked(checks.size());
    for (const int c : asked)
        isAsked[c] = true;
    // A need comes before what needs it: from the last, each is wanted in turn.
    std::vector<bool> wanted = isAsked;
    for (size_t c = checks.size(); c-- > 0;) {
        for (const size_t need : needs[c])
            wanted[need] = wanted[need] || wanted[c];
    }
    const auto quiet = static_cast<size_t>(CheckIndex("quiet"));
    std::vector<Result> results(checks.size());
    std::vector<std::string> unquiet; // seen in other checks' runs
    for (size_t c = 0; c < checks.size(); ++c) {
        if (!wanted[c])
            continue;
        Result& result = results[c];
        result.name = checks[c].name;
        result.verdict.reason = checks[c].passed;
        const auto unmet = std::find_if(needs[c].begin(), needs[c].end(), [&](size_t need) {
            return results[need].verdict.status != Status::Pass;
        });
        if (unmet == needs[c].end()) {
            RunCheck(checks[c], c == quiet, target, result, unquiet);
            continue;
        }
        // A need that was asked for is reported failed or skipped, so this
        // is skipped; one that was not is named here, and this fails.
        const Result& need = results[*unmet];
        result.verdict.status = isAsked[*unmet] ? Status::Skip : Status::Fail;
        result.verdict.reason = "needs " + need.name;
        if (!isAsked[*unmet])
            result.verdict.reason +=
                (need.verdict.status == Status::Fail ? ", which failed: "
                                                     : ", which was skipped: ") +
                need.verdict.reason;
    }
    if (wanted[quiet] && results[quiet].verdict.status != Status::Skip)
        Fold(results[quiet].verdict, unquiet, Failures("more in other checks"));
    std::vector<Result> reported;
    reported.reserve(asked.size());
    for (const int c : asked)
        reported.push_back(results[c]);
    return reported;
}

Outcome Run(const Body& body, const Target& target, double waits) {
    Spawned run = Spawn(body, target.library, target.timeout);
    const double deadline = 10 * target.timeout + waits;
    const Ended ended = Wait(run, deadline, target.interrupts);
    Outcome outcome = Judge(ended, deadline, run.out.Get());
    outcome.verdict.seconds = static_cast<double>(NowNs() - run.started) / 1e9;
    return outcome;
}

std::string FirstBytes(int fd, long long from) {
    char start[40];
    const ssize_t n = pread(fd, start, sizeof start, from);
    return OneLine(std::string_view(start, n > 0 ? static_cast<size_t>(n) : 0),
                   Unprintable::Escape);
}

} // namespace check
