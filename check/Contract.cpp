/*
 * Runs the contract's checks on the library a Session holds, one function per check. Soname and
 * Symbols only inspect the loaded file and its symbols; the others call into the device. Apart
 * from Lifecycle, those start it through Begin, call with the phase at Test, and leave through
 * End, which gives the verdict before StopDevice runs. A check whose Need or Begin fails returns
 * at once, without End. Failures and notes gather in the Session.
 */
#include "Contract.h"

#include "Buffers.h"
#include "Elf.h"
#include "Session.h"
#include "Stats.h"

#include <dlfcn.h>
#include <link.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace check::contract {
namespace {

constexpr int Reads = 1000;
constexpr int Calls = 1000;
constexpr std::array<int32_t, 4> Gains{1, 2, 5, 10};

// StartDevice as set-up: a fault there is the lifecycle check's to report.
bool Begin(Session& s) {
    s.SetPhase(Phase::Setup);
    const bool started = s.Start();
    // Set even when the start failed; the callers then return without calling StopDevice.
    s.SetPhase(Phase::Test);
    return started;
}

// The judgement is complete; StopDevice is tear-down.
void End(Session& s) {
    s.Verdict();
    s.SetPhase(Phase::Teardown);
    // The result is dropped, as the verdict is already given; Lifecycle is where a throw from
    // StopDevice counts.
    s.Stop();
}

// digits is a minimum width that leaves out the 0x: Hex(0x1f, 8) gives 0x0000001f. The longest
// result, 16 digits, takes 19 bytes with its terminator.
std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIx64, digits, value);
    return text;
}

// Entry 0 is the low word, entry 1 the high. The casts to uint32_t prevent sign extension: entries
// -1 and 1 give 0x1ffffffff, where a plain widening of -1 would set the high word to all ones.
uint64_t Stamp(const RoomyBuffer& b) {
    return (uint64_t{static_cast<uint32_t>(b[1])} << 32) | static_cast<uint32_t>(b[0]);
}

bool IsFunction(const ElfW(Sym) & symbol) {
    const auto type = ELF64_ST_TYPE(symbol.st_info);
    return type == STT_FUNC || type == STT_GNU_IFUNC;
}

void Guarded(Session& s, bool after) {
    if (!s.Need(Fn::Read) || !Begin(s))
        return;
    // Declared before End is called, so it still exists while StopDevice runs.
    const GuardedBuffer buffer(after);
    s.Guard(buffer.Data());
    for (int i = 0; i < 2; ++i) {
        if (!s.Read(buffer.Data())) {
            s.Fail("ReadData threw " + s.LastThrow());
            break;
        }
    }
    End(s);
}

} // namespace

void Soname(Session& s) {
    const auto soname = ReadSoname(s.Lib().path);
    if (!soname.error.empty())
        s.Fail("cannot read the SONAME: " + soname.error);
    else if (soname.name.empty())
        s.Fail("the library has no SONAME");
    else if (soname.name != "libtarvikd.so.1")
        s.Fail("the SONAME is " + soname.name + ", not libtarvikd.so.1");
    s.Verdict();
}

void Symbols(Session& s) {
    for (int i = 0; i < FnCount; ++i) {
        const auto fn = static_cast<Fn>(i);
        void* address = s.Lib().symbols[i];
        Dl_info info{};
        void* entry = nullptr;
        if (address == nullptr) {
            s.Fail(std::string(FnName(fn)) + " is missing");
        } else if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr &&
                   !IsFunction(*static_cast<const ElfW(Sym)*>(entry))) {
            // Needs a symbol entry in hand: when dladdr1 finds none for the address, the type is
            // unknown and the function is not failed.
            s.Fail(std::string(FnName(fn)) + " is exported, but not as a function");
        }
    }
    // A library can run its other checks and still fail here, since lazy binding puts off an
    // unresolved function until its first call.
    if (!s.Lib().nowError.empty())
        s.Fail("does not load with RTLD_NOW: " + s.Lib().nowError);
    s.Verdict();
}

void Lifecycle(Session& s) {
    if (!s.Need(Fn::Start) || !s.Need(Fn::Stop))
        return;
    // StartDevice is called directly, not through Begin, so that its fault counts as this check's
    // own.
    s.SetPhase(Phase::Test);
    if (!s.Start())
        s.Fail("StartDevice threw " + s.LastThrow());
    else if (!s.Stop())
        s.Fail("StopDevice threw " + s.LastThrow());
    s.Verdict();
}

void BoundAfter(Session& s) {
    Guarded(s, true);
}

void BoundBefore(Session& s) {
    Guarded(s, false);
}

void Fills(Session& s) {
    if (!s.Need(Fn::Read) || !Begin(s))
        return;
    RoomyBuffer buffer;
    // The two are bitwise complements, and each read is judged alone, so an entry left unwritten
    // on just one of them still fails.
    const std::array<int32_t, 2> patterns{0x5a5a5a5a, static_cast<int32_t>(0xa5a5a5a5U)};
    for (size_t read = 0; read < patterns.size(); ++read) {
        const int32_t pattern = patterns[read];
        buffer.Fill(pattern);
        if (!buffer.Read(s)) {
            s.Fail("ReadData threw " + s.LastThrow());
            break;
        }
        for (int i = 0; i < 6; ++i) {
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
    End(s);
}

void TimeStamp(Session& s) {
    if (!s.Need(Fn::Read) || !Begin(s))
        return;
    RoomyBuffer buffer;
    uint64_t first = 0;
    uint64_t previous = 0;
    int wraps = 0;
    // Declared outside the loop because the note needs it: a full run leaves 1001, a break on read
    // 5 leaves 5, and read - 1 is the number of good reads.
    int read = 1;
    for (; read <= Reads; ++read) {
        if (!buffer.Read(s)) {
            s.Fail("ReadData threw " + s.LastThrow() + " on read " + std::to_string(read));
            break;
        }
        const uint64_t stamp = Stamp(buffer);
        if (read == 1)
            first = previous = stamp;
        // Equal stamps pass. From 0x1fffffff0 to 0x100000010 fails as a missing carry: the low
        // word fell while the high word stayed at 1.
        if (stamp < previous) {
            const bool lowWrapped = static_cast<uint32_t>(stamp) < static_cast<uint32_t>(previous);
            s.Fail("the time stamp went back on read " + std::to_string(read) + ", from " +
                   Hex(previous, 16) + " to " + Hex(stamp, 16) +
                   (lowWrapped && stamp >> 32 == previous >> 32
                        ? ": the low word wrapped without a carry into the high word"
                        : ""));
            break;
        }
        // The stamp did not go back, so a smaller low word means the high word rose, as from
        // 0x1fffffff0 to 0x200000010.
        if (static_cast<uint32_t>(stamp) < static_cast<uint32_t>(previous))
            ++wraps;
        previous = stamp;
    }
    s.Note("time stamps " + std::to_string(first) + " to " + std::to_string(previous) + " over " +
           std::to_string(read - 1) + " reads; the low word wrapped " + std::to_string(wraps) +
           " times");
    End(s);
}

void Gain(Session& s) {
    if (!s.Need(Fn::SetGain) || !Begin(s))
        return;
    for (int32_t channel = 1; channel <= 4; ++channel) {
        for (const int32_t gain : Gains) {
            // No break on a throw, so every refused pair is named.
            if (!s.SetGain(channel, gain))
                s.Fail("SetGain(" + std::to_string(channel) + ", " + std::to_string(gain) +
                       ") threw " + s.LastThrow());
        }
    }
    End(s);
}

void Led(Session& s) {
    if (!s.Need(Fn::LedOn) || !s.Need(Fn::LedOff) || !Begin(s))
        return;
    // On twice and off twice in a row as well as alternating.
    for (const bool on : {true, false, true, true, false, false, true, false}) {
        if (!(on ? s.LedOn() : s.LedOff())) {
            s.Fail(std::string(on ? "LEDon" : "LEDoff") + " threw " + s.LastThrow());
            break;
        }
    }
    End(s);
}

void Quiet(Session& s) {
    // One session of every call; what the parent judges is what happened.
    if (!Begin(s))
        return;
    RoomyBuffer buffer;
    // Results are dropped; throws are for the checks of the single calls to report.
    buffer.Read(s);
    s.SetGain(1, 2);
    s.LedOn();
    s.LedOff();
    End(s);
}

void Timing(Session& s) {
    if (!Begin(s))
        return;
    std::array<std::vector<int64_t>, FnCount> ns;
    // A call that throws is timed all the same.
    const auto keep = [&](Fn fn, bool) { ns[static_cast<int>(fn)].push_back(s.LastNs()); };
    RoomyBuffer buffer;
    // The call runs while keep's arguments are evaluated, so LastNs inside keep is already that
    // call's time.
    for (int i = 0; i < Calls && s.Lib().Has(Fn::Read); ++i)
        keep(Fn::Read, buffer.Read(s));
    // The channel moves each call and the gain every fourth: i = 5 gives channel 2, gain 2. All 16
    // pairs come round every 16 calls.
    for (int i = 0; i < Calls && s.Lib().Has(Fn::SetGain); ++i)
        keep(Fn::SetGain, s.SetGain(1 + i % 4, Gains[(i / 4) % Gains.size()]));
    // Both must be present; with one missing, the other is not called either and has no samples
    // below.
    for (int i = 0; i < Calls && s.Lib().Has(Fn::LedOn) && s.Lib().Has(Fn::LedOff); ++i) {
        keep(Fn::LedOn, s.LedOn());
        keep(Fn::LedOff, s.LedOff());
    }
    for (const Fn fn : {Fn::Read, Fn::SetGain, Fn::LedOn, Fn::LedOff}) {
        if (s.Lib().Has(fn))
            s.Note(Latency(FnName(fn), ns[static_cast<int>(fn)]));
        else
            s.Note(std::string(FnName(fn)) + ": missing");
    }
    End(s);
}

} // namespace check::contract
