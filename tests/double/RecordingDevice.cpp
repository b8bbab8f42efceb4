/*
 * Plays the device driver from a script: each exported function goes through Enter, which records
 * and numbers the call, waits out its delay, then returns, throws or misbehaves. ReadData goes on
 * to pace itself and fill the caller's buffer from a queued sample or from computed defaults.
 * Script and record share one State, built from the environment on first use and again by Reset.
 * The functions of the recording namespace read and change it under the same lock the device calls
 * take.
 */
#include "RecordingDevice.h"

#include "tarvikd.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace recording {
namespace {

// For a Std fault the message is either the text of the exception or one of the words Misbehave
// acts on.
struct Fault {
    FaultKind kind{};
    std::string message;
};

// Faults and delays are keyed by function name and call number, which counts from 1 for each
// function: {"ReadData", 3} is the third ReadData, however many other calls came between.
struct State {
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::deque<Sample> samples;
    std::map<std::pair<std::string, int>, Fault> faults;
    std::map<std::pair<std::string, int>, int> delays;
    std::set<std::thread::id> threads;
    int pace = 0; // ReadData calls a second; 0: at once
    // TARVIK_DOUBLE_CLOCK: the default samples' time stamps are the call's
    // number, one period apart, as a device's are.
    bool clock = false;
    std::chrono::steady_clock::time_point firstRead;
};

// Kept inside a function so that the mutex is made on first use, even if a call comes while other
// static objects are still being set up.
std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
}

// "Function:N:value;..." entries, each handed to take.
template <class Take> void ParseEntries(std::string_view list, Take take) {
    // "ReadData:3:a:b;LEDon:1:*" hands over ("ReadData", 3, "a:b") and ("LEDon", 1, "*"). Only the
    // first two colons divide, so the value may hold more of them, but not a semicolon. An entry
    // with fewer than two colons is skipped.
    while (!list.empty()) {
        const auto end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        const auto c1 = entry.find(':');
        // A missing first colon is passed on as it is: npos + 1 would wrap to 0 and search the
        // entry from its start.
        const auto c2 = c1 == std::string_view::npos ? c1 : entry.find(':', c1 + 1);
        if (c2 == std::string_view::npos)
            continue;
        take(std::string(entry.substr(0, c1)),
             std::atoi(std::string(entry.substr(c1 + 1, c2 - c1 - 1)).c_str()),
             std::string(entry.substr(c2 + 1)));
    }
}

// Faults given through the environment: "Function:N:message;...".
void LoadFaults(State& state, std::string_view list) {
    ParseEntries(list, [&](const std::string& function, int nth, const std::string& message) {
        state.faults[{function, nth}] =
            message == "*" ? Fault{FaultKind::NonStd, {}} : Fault{FaultKind::Std, message};
    });
}

// Reads the environment anew each time, so Reset brings back the script set there and drops only
// what was added by code.
State Fresh() {
    State state;
    if (const char* faults = std::getenv("TARVIK_DOUBLE_FAULTS"))
        LoadFaults(state, faults);
    if (const char* delays = std::getenv("TARVIK_DOUBLE_DELAYS"))
        ParseEntries(delays, [&](const std::string& function, int nth, const std::string& ms) {
            state.delays[{function, nth}] = std::atoi(ms.c_str());
        });
    if (const char* pace = std::getenv("TARVIK_DOUBLE_PACE"))
        state.pace = std::atoi(pace);
    state.clock = std::getenv("TARVIK_DOUBLE_CLOCK") != nullptr;
    return state;
}

// The caller has to hold Lock() for as long as it uses the reference.
State& Get() {
    static State state = Fresh();
    return state;
}

// The file is opened once, at the first call, for appending. Each line is flushed at once, so that
// it survives a call that then crashes or ends the process.
void Log(const std::string& call) {
    static FILE* log = [] {
        const char* path = std::getenv("TARVIK_DOUBLE_LOG");
        return path ? std::fopen(path, "a") : nullptr;
    }();
    if (log) {
        std::fprintf(log, "%s\n", call.c_str());
        std::fflush(log);
    }
}

// ReadData's call writes past its buffer ("overrun"): set by Enter.
bool overrunNow = false;

// A scripted way out of the process, or a misdeed, by its message; false for
// an ordinary fault, which is thrown.
bool Misbehave(const std::string& message, const std::string& call, int n) {
    const auto ends = [](int signal) {
        // The default action, whatever handler a sanitizer installed: the
        // process ends as an uninstrumented one would.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    };
    if (message == "SIGSEGV")
        ends(SIGSEGV);
    if (message == "abort")
        ends(SIGABRT);
    // Ends the process without running exit handlers, unlike the exit(N) below.
    if (message == "_exit(0)")
        std::_Exit(0);
    // For "exit(3)" the offset 5 skips "exit(", and atoi stops at the closing bracket, which gives
    // 3.
    if (message.starts_with("exit(") && message.ends_with(")"))
        std::exit(std::atoi(message.c_str() + 5));
    if (message == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (message == "print") {
        // As a library's debugging output would: to standard output, without a flush.
        std::printf("%s: call %d\n", call.c_str(), n);
        return true;
    }
    if (message == "overrun") {
        overrunNow = true;
        return true;
    }
    // No known word: Enter throws the message as a std::runtime_error.
    return false;
}

// Records the call, takes its delay, then raises its scripted fault if there
// is one. Returns the call's number.
int Enter(const std::string& function, const std::string& call) {
    // The lock is taken twice, with the delay between: the call is on record before it sleeps, and
    // other threads can make and read calls meanwhile.
    int delay = 0;
    int n = 0;
    {
        const std::lock_guard lock(Lock());
        State& state = Get();
        state.calls.push_back(call);
        state.threads.insert(std::this_thread::get_id());
        Log(call);
        n = ++state.counts[function];
        if (const auto d = state.delays.find({function, n}); d != state.delays.end())
            delay = d->second;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::unique_lock lock(Lock());
    State& state = Get();
    // Looked up after the delay, so a fault injected during the sleep still takes effect.
    const auto it = state.faults.find({function, n});
    if (it == state.faults.end())
        return n;
    // Copied because the map may change once the lock is released. It has to be released first, or
    // a call that hangs would block every other one.
    const Fault fault = it->second;
    lock.unlock();
    if (fault.kind == FaultKind::NonStd)
        throw NotAStdException{};
    if (Misbehave(fault.message, function, n))
        return n;
    throw std::runtime_error(fault.message);
}

} // namespace

void Reset() {
    const std::lock_guard lock(Lock());
    Get() = Fresh();
}

std::vector<std::string> Calls() {
    const std::lock_guard lock(Lock());
    return Get().calls;
}

std::set<std::thread::id> CallThreads() {
    const std::lock_guard lock(Lock());
    return Get().threads;
}

// Looks up with find, so that asking about a function never called adds no entry.
int CallCount(const std::string& function) {
    const std::lock_guard lock(Lock());
    const auto it = Get().counts.find(function);
    return it == Get().counts.end() ? 0 : it->second;
}

void DelayCall(const std::string& function, int nth, int ms) {
    const std::lock_guard lock(Lock());
    Get().delays[{function, nth}] = ms;
}

void QueueSamples(std::vector<Sample> samples) {
    const std::lock_guard lock(Lock());
    for (auto& s : samples)
        Get().samples.push_back(std::move(s));
}

// DefaultValue(2, 4) is 204 and DefaultValue(2, 3) is -203: the value tells its call and entry,
// and odd entries are negative.
int32_t DefaultValue(int call, int entry) {
    const int32_t v = call * 100 + entry;
    return entry % 2 ? -v : v;
}

void InjectFault(const std::string& function, int nth, FaultKind kind, const std::string& message) {
    const std::lock_guard lock(Lock());
    Get().faults[{function, nth}] = Fault{kind, message};
}

} // namespace recording

using namespace recording;

extern "C" {

void StartDevice() {
    Enter("StartDevice", "StartDevice");
}
void StopDevice() {
    Enter("StopDevice", "StopDevice");
}
void LEDon() {
    Enter("LEDon", "LEDon");
}
void LEDoff() {
    Enter("LEDoff", "LEDoff");
}

// Counted under the bare name, so faults and delays match any arguments; the arguments appear only
// in the recorded text.
void SetGain(int32_t channel, int32_t gain) {
    Enter("SetGain", "SetGain(" + std::to_string(channel) + ", " + std::to_string(gain) + ")");
}

// A fault thrown by Enter leaves before anything is written, so the buffer stays untouched and the
// queued sample waits for the next call.
void ReadData(int32_t* buffer) {
    const int call = Enter("ReadData", "ReadData");
    std::unique_lock lock(Lock());
    State& state = Get();
    if (state.pace > 0) {
        if (call == 1)
            state.firstRead = std::chrono::steady_clock::now();
        // At a pace of 500 the third call is due 2 * 1000000 / 500 = 4000 microseconds after the
        // first. Measuring from the first call keeps small delays from adding up.
        const auto due =
            state.firstRead + std::chrono::microseconds(int64_t{call - 1} * 1000000 / state.pace);
        lock.unlock();
        std::this_thread::sleep_until(due);
        lock.lock();
    }
    if (overrunNow) {
        // A library that takes the buffer for twice its size.
        overrunNow = false;
        for (int e = TARVIKD_BUFFER_ENTRIES; e < 2 * TARVIKD_BUFFER_ENTRIES; ++e)
            buffer[e] = -1;
    }
    if (state.samples.empty()) {
        for (int e = 0; e < TARVIKD_BUFFER_ENTRIES; ++e)
            buffer[e] = DefaultValue(call, e);
        if (state.clock) {
            buffer[0] = call;
            buffer[1] = 0;
        }
        return;
    }
    // Entries the sample leaves out keep what the caller's buffer held before.
    for (const auto& [entry, value] : state.samples.front())
        buffer[entry] = value;
    state.samples.pop_front();
}
}
