// The checks, and what each does in its child. A body judges its own calls:
// a throw fails its check (Session), and so does whatever ends its child
// before it is done (Run.cpp).
#include "Check.h"
#include "TimeStamps.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace check {
namespace {

using tarvikd::Channels;
using tarvikd::Gains;

constexpr int Reads = 1000;
// Timing's rounds of ReadData, SetGain, LEDon and LEDoff.
constexpr int TimedRounds = 1000;
// How long quiet keeps the device started, with calls spread over it: a
// logger on a timer of 4 Hz or faster, or one that fires once within a
// quarter second of StartDevice, shows at least once, with room for a busy
// machine. Every run pays it once.
constexpr int64_t QuietNs = 300'000'000;
constexpr int64_t QuietPauseNs = 10'000'000;

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, digits, value);
    return text;
}

// "ReadData: min 40 ns, median 50 ns, p99 120 ns, max 4100 ns (1000 calls)"
std::string Latency(Fn fn, std::vector<int64_t> ns) {
    const auto Nano = [](int64_t n) { return std::to_string(n) + " ns"; };
    std::string line = std::string(FunctionName(fn)) + ": ";
    if (ns.size() == 1)
        return line + Nano(ns.front()) + " (1 call)";
    if (ns.empty())
        return line + "not measured";
    std::sort(ns.begin(), ns.end());
    const auto at = [&](size_t percent) { return ns[(ns.size() - 1) * percent / 100]; };
    return line + "min " + Nano(ns.front()) + ", median " + Nano(at(50)) + ", p99 " + Nano(at(99)) +
           ", max " + Nano(ns.back()) + " (" + std::to_string(ns.size()) + " calls)";
}

// The loader relocates the dynamic section's addresses in place on some
// systems and not on others: the address is whichever lies in the library.
const char* InLibrary(const link_map* library, ElfW(Addr) address) {
    for (const ElfW(Addr) candidate : {address, library->l_addr + address}) {
        // The dynamic section holds its addresses as integers.
        const auto* pointer = reinterpret_cast<const char*>(candidate); // NOLINT(*-no-int-to-ptr)
        Dl_info info{};
        link_map* owner = nullptr;
        if (dladdr1(pointer, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 &&
            owner == library)
            return pointer;
    }
    return nullptr;
}

void Soname(Session& s) {
    link_map* library = nullptr;
    if (dlinfo(s.Handle(), RTLD_DI_LINKMAP, &library) != 0 || library->l_ld == nullptr)
        return s.Fail("the loader does not say where the library's dynamic section is");
    const char* strings = nullptr;
    const ElfW(Dyn)* soname = nullptr;
    for (const ElfW(Dyn)* entry = library->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB)
            strings = InLibrary(library, entry->d_un.d_ptr);
        else if (entry->d_tag == DT_SONAME)
            soname = entry;
    }
    if (soname == nullptr)
        return s.Fail("the library has no SONAME");
    const char* name =
        strings == nullptr
            ? nullptr
            : InLibrary(library, reinterpret_cast<ElfW(Addr)>(strings) + soname->d_un.d_val);
    if (name == nullptr)
        return s.Fail("the library's SONAME lies outside it");
    const std::string text =
        OneLine(std::string_view(name, strnlen(name, 256)), Unprintable::Escape);
    if (text != "libtarvikd.so.1")
        s.Fail("the SONAME is " + text + ", not libtarvikd.so.1");
}

void Symbols(Session& s) {
    for (int i = 0; i < FunctionCount; ++i) {
        const std::string name = FunctionName(static_cast<Fn>(i));
        void* address = s.Symbol(static_cast<Fn>(i));
        Dl_info info{};
        ElfW(Sym)* symbol = nullptr;
        if (address == nullptr)
            s.Fail(name + " is missing");
        else if (dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 ||
                 symbol == nullptr || info.dli_saddr != address)
            s.Fail("the loader cannot say what " + name + " is");
        else if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC &&
                 ELF64_ST_TYPE(symbol->st_info) != STT_GNU_IFUNC)
            s.Fail(name + " is exported, but not as a function");
    }
    if (!s.NowError().empty())
        s.Fail("does not load with RTLD_NOW: " + s.NowError());
}

void Lifecycle(Session& s) {
    if (s.Call(Fn::StartDevice))
        s.Call(Fn::StopDevice);
}

// Every read of every check is guarded (Session::Call); this one makes as
// many as any other, so that a fault on the n-th call meets it here too.
void Bounds(Session& s) {
    if (!s.Call(Fn::StartDevice))
        return;
    for (int read = 0; read < Reads; ++read) {
        if (!s.Call(Fn::ReadData))
            return;
    }
    s.Call(Fn::StopDevice);
}

void Fills(Session& s) {
    if (!s.Call(Fn::StartDevice))
        return;
    const std::array<int32_t, 2> patterns{0x5a5a5a5a, static_cast<int32_t>(0xa5a5a5a5U)};
    for (size_t read = 0; read < patterns.size(); ++read) {
        const int32_t pattern = patterns[read];
        std::fill_n(s.Buffer(), tarvikd::BufferEntries, pattern);
        if (!s.Call(Fn::ReadData))
            return;
        const int32_t* buffer = s.Data();
        for (int i = 0; i < tarvikd::SampleEntries; ++i) {
            if (buffer[i] == pattern)
                s.Fail("entry " + std::to_string(i) + " still held the pattern " +
                       Hex(static_cast<uint32_t>(pattern), 8) + " after read " +
                       std::to_string(read + 1));
        }
        s.Note("read " + std::to_string(read + 1) +
               ", entries 6 and 7 (the library's own, not judged): " +
               Hex(static_cast<uint32_t>(buffer[6]), 8) + " " +
               Hex(static_cast<uint32_t>(buffer[7]), 8));
    }
    s.Call(Fn::StopDevice);
}

void TimeStamp(Session& s) {
    if (!s.Call(Fn::StartDevice))
        return;
    uint64_t first = 0;
    uint64_t previous = 0;
    int wraps = 0;
    int read = 1;
    for (; read <= Reads; ++read) {
        if (!s.Call(Fn::ReadData))
            return;
        const int32_t* buffer = s.Data();
        const uint64_t stamp = ::TimeStamp(buffer[0], buffer[1]);
        if (read == 1)
            first = previous = stamp;
        const bool lowWrapped = static_cast<uint32_t>(stamp) < static_cast<uint32_t>(previous);
        if (stamp < previous) {
            s.Fail("the time stamp went back on read " + std::to_string(read) + ", from " +
                   Hex(previous, 16) + " to " + Hex(stamp, 16) +
                   (lowWrapped && stamp >> 32 == previous >> 32
                        ? ": the low word wrapped without a carry into the high word"
                        : ""));
            break;
        }
        wraps += lowWrapped ? 1 : 0;
        previous = stamp;
    }
    s.Note("time stamps " + std::to_string(first) + " to " + std::to_string(previous) + " over " +
           std::to_string(read - 1) + " reads; the low word wrapped " + std::to_string(wraps) +
           " times");
    s.Call(Fn::StopDevice);
}

void Gain(Session& s) {
    if (!s.Call(Fn::StartDevice))
        return;
    for (int32_t channel = 1; channel <= Channels; ++channel) {
        for (const int32_t gain : Gains)
            s.Call(Fn::SetGain, channel, gain);
    }
    s.Call(Fn::StopDevice);
}

void Led(Session& s) {
    if (!s.Call(Fn::StartDevice))
        return;
    // On twice and off twice in a row as well as alternating.
    for (const bool on : {true, false, true, true, false, false, true, false}) {
        if (!s.Call(on ? Fn::LEDon : Fn::LEDoff))
            return;
    }
    s.Call(Fn::StopDevice);
}

// Standard output, the signal handlers and the mask are watched from the
// load to the child's end, between calls as well as in them; the processes the library starts are
// seen by the parent as the child ends (Run.cpp), in this check and every other.
void Quiet(Session& s) {
    s.WatchQuiet();
    if (!s.Call(Fn::StartDevice))
        return;
    const int64_t until = NowNs() + QuietNs;
    for (int round = 0; round == 0 || NowNs() < until; ++round) {
        if (!s.Call(Fn::ReadData) ||
            !s.Call(Fn::SetGain, 1 + round % Channels, Gains[(round / Channels) % Gains.size()]) ||
            !s.Call(Fn::LEDon) || !s.Call(Fn::LEDoff))
            return;
        const timespec pause{0, QuietPauseNs};
        nanosleep(&pause, nullptr);
    }
    s.Call(Fn::StopDevice);
}

void Timing(Session& s) {
    std::array<std::vector<int64_t>, FunctionCount> ns;
    const auto timed = [&](Fn fn, int32_t channel = 1, int32_t gain = 1) {
        const bool returned = s.Call(fn, channel, gain);
        ns[static_cast<int>(fn)].push_back(s.LastNs());
        return returned;
    };
    if (!timed(Fn::StartDevice))
        return;
    for (int i = 0; i < TimedRounds; ++i) {
        if (!timed(Fn::ReadData) ||
            !timed(Fn::SetGain, 1 + i % Channels, Gains[(i / Channels) % Gains.size()]) ||
            !timed(Fn::LEDon) || !timed(Fn::LEDoff))
            return;
    }
    if (!timed(Fn::StopDevice))
        return;
    for (int fn = 0; fn < FunctionCount; ++fn)
        s.Note(Latency(static_cast<Fn>(fn), ns[fn]));
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g s", s.Timeout());
    s.Pass(std::string("every call returned within the ") + limit + " watchdog");
}

// Calls outside the contract, each tried in a child of its own after those
// that set it up: what it does is noted, and only what it throws judged.
struct Probe {
    const char* title = nullptr;
    int setUp = 0; // calls before it: none, StartDevice, or StartDevice and StopDevice
    Fn fn = Fn::StartDevice;
    int32_t channel = 1;
    int32_t gain = 1;
    bool nullBuffer = false;
};

void Probed(Session& s, const Probe& probe) {
    if ((probe.setUp >= 1 && !s.Call(Fn::StartDevice)) ||
        (probe.setUp == 2 && !s.Call(Fn::StopDevice)))
        return;
    s.OutOfContract(probe.title);
    if (probe.nullBuffer)
        s.ReadIntoNull();
    else
        s.Call(probe.fn, probe.channel, probe.gain);
    // A session started ends as the contract says.
    if (probe.setUp == 1 || probe.fn == Fn::StartDevice)
        s.Call(Fn::StopDevice);
}

std::vector<Body> Probes() {
    static constexpr std::array<Probe, 12> probes{{
        {"ReadData before StartDevice", 0, Fn::ReadData},
        {"SetGain(1, 1) before StartDevice", 0, Fn::SetGain},
        {"LEDon before StartDevice", 0, Fn::LEDon},
        {"StopDevice before StartDevice", 0, Fn::StopDevice},
        {"StartDevice twice", 1, Fn::StartDevice},
        {"StartDevice again after StopDevice", 2, Fn::StartDevice},
        {"ReadData after StopDevice", 2, Fn::ReadData},
        {"ReadData into a null pointer", 1, Fn::ReadData, 1, 1, true},
        {"SetGain(0, 1), channel 0", 1, Fn::SetGain, 0, 1},
        {"SetGain(5, 1), channel 5", 1, Fn::SetGain, 5, 1},
        {"SetGain(1, 3), gain 3", 1, Fn::SetGain, 1, 3},
        {"SetGain(1, 0), gain 0", 1, Fn::SetGain, 1, 0},
    }};
    std::vector<Body> runs;
    runs.reserve(probes.size());
    for (const Probe& probe : probes)
        runs.emplace_back([&probe](Session& s) { Probed(s, probe); });
    return runs;
}

} // namespace

void Loaded(Session& s) {
    link_map* library = nullptr;
    if (dlinfo(s.Handle(), RTLD_DI_LINKMAP, &library) != 0)
        return s.Fail("the loader does not say where it found the library");
    s.Pass(OneLine(library->l_name, Unprintable::Escape));
}

const std::vector<Check>& Checks() {
    static const std::vector<Check> checks{
        {"soname", "the SONAME is libtarvikd.so.1", {}, {Soname}},
        {"symbols",
         "the six functions are exported as functions and resolve with RTLD_NOW",
         {},
         {Symbols}},
        {"lifecycle", "StartDevice, then StopDevice, returned", {"symbols"}, {Lifecycle}},
        {"read-bounds",
         "ReadData wrote nothing before or past its 32 bytes",
         {"symbols", "lifecycle"},
         {Bounds}},
        {"read-fills",
         "ReadData wrote entries 0 to 5 in both reads",
         {"symbols", "lifecycle"},
         {Fills}},
        {"time-stamp",
         "the time stamp never went back over 1000 reads",
         {"symbols", "lifecycle"},
         {TimeStamp}},
        {"gain",
         "SetGain took every channel 1 to 4 with every gain 1, 2, 5 and 10",
         {"symbols", "lifecycle"},
         {Gain}},
        {"led",
         "LEDon and LEDoff returned, in any order and number",
         {"symbols", "lifecycle"},
         {Led}},
        {"faults",
         "every exception was a std::exception with a non-empty UTF-8 message",
         {"symbols", "lifecycle"},
         Probes()},
        {"quiet",
         "nothing on standard output, no exit, no process started, no signal handler or mask "
         "changed",
         {"symbols", "lifecycle"},
         {Quiet},
         static_cast<double>(QuietNs) / 1e9},
        {"timing", "every call returned within the watchdog", {"symbols", "lifecycle"}, {Timing}},
    };
    return checks;
}

int CheckIndex(std::string_view name) {
    const auto& checks = Checks();
    for (size_t i = 0; i < checks.size(); ++i) {
        if (name == checks[i].name)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace check
