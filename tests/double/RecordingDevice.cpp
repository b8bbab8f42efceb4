#include "RecordingDevice.h"

#include "tarvikd.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>
#include <string_view>

namespace recording {
namespace {

struct Fault {
    FaultKind kind{};
    std::string message;
};

struct State {
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::deque<Sample> samples;
    std::map<std::pair<std::string, int>, Fault> faults;
};

// Faults given through the environment: "Function:N:message;...".
void LoadFaults(State& state, std::string_view list) {
    while (!list.empty()) {
        const auto end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        const auto c1 = entry.find(':');
        const auto c2 = c1 == std::string_view::npos ? c1 : entry.find(':', c1 + 1);
        if (c2 == std::string_view::npos)
            continue;
        const std::string function(entry.substr(0, c1));
        const int nth = std::atoi(std::string(entry.substr(c1 + 1, c2 - c1 - 1)).c_str());
        const std::string message(entry.substr(c2 + 1));
        state.faults[{function, nth}] =
            message == "*" ? Fault{FaultKind::NonStd, {}} : Fault{FaultKind::Std, message};
    }
}

State Fresh() {
    State state;
    if (const char* faults = std::getenv("TARVIK_DOUBLE_FAULTS"))
        LoadFaults(state, faults);
    return state;
}

State& Get() {
    static State state = Fresh();
    return state;
}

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

// Records the call, then raises its scripted fault if there is one.
void Enter(const std::string& function, const std::string& call) {
    State& state = Get();
    state.calls.push_back(call);
    Log(call);
    const int n = ++state.counts[function];
    const auto it = state.faults.find({function, n});
    if (it == state.faults.end())
        return;
    if (it->second.kind == FaultKind::NonStd)
        throw NotAStdException{};
    throw std::runtime_error(it->second.message);
}

} // namespace

void Reset() {
    Get() = Fresh();
}

std::vector<std::string> Calls() {
    return Get().calls;
}

void QueueSamples(std::vector<Sample> samples) {
    for (auto& s : samples)
        Get().samples.push_back(std::move(s));
}

int32_t DefaultValue(int call, int entry) {
    const int32_t v = call * 100 + entry;
    return entry % 2 ? -v : v;
}

void InjectFault(const std::string& function, int nth, FaultKind kind, const std::string& message) {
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

void SetGain(int32_t channel, int32_t gain) {
    Enter("SetGain", "SetGain(" + std::to_string(channel) + ", " + std::to_string(gain) + ")");
}

void ReadData(int32_t* buffer) {
    Enter("ReadData", "ReadData");
    State& state = Get();
    if (state.samples.empty()) {
        const int call = state.counts["ReadData"];
        for (int e = 0; e < TARVIKD_BUFFER_ENTRIES; ++e)
            buffer[e] = DefaultValue(call, e);
        return;
    }
    for (const auto& [entry, value] : state.samples.front())
        buffer[entry] = value;
    state.samples.pop_front();
}
}
