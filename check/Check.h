#pragma once

#include "Fault.h"
#include "Process.h"
#include "Record.h"

#include <sys/types.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace check {

class Session;
using Body = std::function<void(Session&)>;

// One check: its name, what its ok line says, the checks that must have
// passed before it can judge, and its runs, each in a child of its own.
struct Check {
    const char* name;
    const char* passed;
    std::vector<const char*> needs;
    std::vector<Body> runs;
    double waits = 0; // seconds a run spends waiting on purpose, beyond its calls
};
const std::vector<Check>& Checks();
int CheckIndex(std::string_view name); // -1 for none
// The run that sees whether the library loads at all: it passes with the
// file the loader found.
void Loaded(Session& s);

// One run, as the parent judges it from the child's record and its end.
struct Outcome {
    Verdict verdict;
    // What the parent saw the library do against quiet's rules, whichever
    // check ran: output the child did not account for, processes it started.
    std::vector<std::string> unquiet;
};

// What every run is given: the library (what dlopen is given), the seconds a
// library call may take, and a signalfd whose signals interrupt the run.
struct Target {
    std::string library;
    double timeout = 2;
    int interrupts = -1;
};

// Runs body in a child process that loads the library. A library call is
// given the timeout, the child ten times as long in all and waits besides.
// Throws Interrupted when a signal arrives on interrupts, the child ended
// first.
Outcome Run(const Body& body, const Target& target, double waits);
struct Interrupted {
    int signal;
};
// The child's side; never returns.
[[noreturn]] void RunChild(const Body& body, const std::string& library, double timeout, int report,
                           int out);

// What fd holds from the offset from on, its first 40 bytes as one line:
// what a child left on its standard output, for a message.
std::string FirstBytes(int fd, long long from);

// The signal handlers and the calling thread's mask.
struct Signals {
    std::array<struct sigaction, NSIG> actions{};
    sigset_t mask{};
};
Signals SignalsNow();

// A check's code in its child: the library's six functions, each call
// labelled, timed and watched, its exceptions caught and described.
class Session {
public:
    Session(void* handle, std::string nowError, const Signals& before, double timeout);

    void* Handle() const { return handle_; }
    void* Symbol(Fn fn) const { return symbols_[static_cast<int>(fn)]; }
    const std::string& NowError() const { return nowError_; }
    double Timeout() const { return timeout_; }

    // Calls fn, SetGain with channel and gain, ReadData into Buffer(); true
    // when the call returned. A throw fails the check, unless the call is
    // out of contract. ReadData is judged after the call for a write before
    // or past its buffer, which makes it false as a throw does.
    bool Call(Fn fn, int32_t channel = 1, int32_t gain = 1);
    bool ReadIntoNull();
    // The 32 bytes the next ReadData call fills, between guard pages; and
    // those the last one filled.
    int32_t* Buffer() const;
    const int32_t* Data() const { return data_; }
    int64_t LastNs() const { return lastNs_; }

    // From here on the calls are out of contract: what the first does is
    // noted, and only what they throw is judged.
    void OutOfContract(const std::string& title);
    // Judges standard output before and after every call, its lock, the
    // signal handlers and the calling thread's mask after every call, and
    // what the process does at its end (the child then ends with exit()).
    void WatchQuiet();

    void Fail(const std::string& reason);
    void Note(std::string note) { record_.verdict.notes.push_back(std::move(note)); }
    // A pass's own words, unless the check has failed.
    void Pass(std::string reason) {
        if (failures_.Count() == 0)
            record_.verdict.reason = std::move(reason);
    }
    Record Finish();

private:
    template <class Invoke> bool Watch(Fn fn, const std::string& label, Invoke call);
    int Count(Fn fn);
    std::string Counted(Fn fn);
    // The next ReadData call's number is odd: its buffer ends against the
    // guard page between the two buffer pages, an even one's begins after it.
    bool NextReadOdd() const;
    bool GuardedRead();
    bool ReadInto(const std::string& label, int32_t* buffer);
    template <class F> F* Get(Fn fn) const { return reinterpret_cast<F*>(Symbol(fn)); }
    // who: "LEDon" or "between ..., the library"; after: the call after
    // which the lock of standard output is judged, or empty.
    void LookAtOutput(const std::string& who, const std::string& after);
    void LookAtSignals(const std::string& after);

    void* handle_;
    std::string nowError_;
    Signals before_;
    double timeout_;
    char* pages_ = nullptr; // five: guard, buffer, guard, buffer, guard
    const int32_t* data_ = nullptr;
    std::array<void*, FunctionCount> symbols_{};
    Calls calls_{};
    Record record_;
    // A loop of failing calls says no more after the first few.
    Failures failures_{"more failures"};
    std::string probe_;
    bool probeNoted_ = false;
    bool watchQuiet_ = false;
    bool lockNoted_ = false;
    bool maskNoted_ = false;
    std::array<bool, NSIG> handlerNoted_{};
    long long printed_ = 0;
    std::string lastLabel_ = "loading the library";
    int64_t lastNs_ = 0;
};

// A check's result, as reported: its runs' verdicts joined.
struct Result {
    std::string name;
    Verdict verdict;
};
// Each check asked for (indices into Checks(), in table order), after the
// checks it needs: one that a need failed is skipped, naming it, or fails
// when that need was not asked for and so is not reported. What the library
// did against quiet's rules in another check's run fails quiet too, naming
// that check.
std::vector<Result> RunChecks(const std::vector<int>& asked, const Target& target);

struct Findings {
    std::string library; // where the loader found it
    double timeout = 2;
    bool everyCheck = true; // none left out
    std::vector<Result> results;
    double seconds = 0;
};
// TAP version 13: the plan, a line per check, notes on # lines under it.
std::string Tap(const Findings& findings);
std::string Junit(const Findings& findings);
// One line for a person, leading with the first failure.
std::string Summary(const Findings& findings);

} // namespace check
