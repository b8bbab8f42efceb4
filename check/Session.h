#pragma once

#include "Library.h"
#include "Shared.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace check {

// The library's six functions as a check's code in the child calls them:
// each call labelled, timed, watched by the parent, its exceptions caught
// and classified, and its writes to standard output noticed.
//
// Report lines it writes (kind letter, then tab-separated fields):
//   T fn phase label kind what   a call threw; kind is ok, non-std, empty,
//                                null or not-utf8
//   R label                      a probe call returned
//   O fn label bytes start       a call wrote to standard output
//   M fn                         a function the check needs is missing
//   D fn ns                      how long StartDevice or StopDevice took
class Session {
public:
    Session(Shared& shared, const Library& library) : shared_(shared), library_(library) {}

    const Library& Lib() const { return library_; }
    void SetPhase(Phase phase) { phase_ = phase; }

    // Each returns true when the call returned, false when it threw (or the
    // function is missing).
    bool Start();
    bool Stop();
    bool Read(int32_t* buffer);
    bool SetGain(int32_t channel, int32_t gain);
    bool LedOn();
    bool LedOff();

    // Notes a missing function, for the checks that cannot go on without it.
    bool Need(Fn fn);
    // How long the last call took, and what it threw.
    int64_t LastNs() const { return lastNs_; }
    const std::string& LastThrow() const { return lastThrow_; }

    void Fail(std::string_view reason) { shared_.Append('F', reason); }
    void Note(std::string_view note) { shared_.Append('#', note); }
    // The check's judgement is complete; what follows is tear-down.
    void Verdict() { shared_.Append('V', ""); }
    // A line for the parent beside those above: B, a write past a buffer.
    void Observe(char kind, std::string_view text) { shared_.Append(kind, text); }
    void Guard(const void* buffer) { shared_.guardedBuffer = reinterpret_cast<uintptr_t>(buffer); }

private:
    template <class Call> bool Watch(Fn fn, const std::string& label, Call&& call);
    void Threw(Fn fn, const std::string& label, std::string_view kind, const std::string& what);
    void Printed(Fn fn, const std::string& label, off_t from, off_t bytes);
    std::string Counted(Fn fn);

    Shared& shared_;
    const Library& library_;
    Phase phase_ = Phase::Setup;
    std::array<int, FnCount> calls_{};
    std::array<int, FnCount> throws_{};
    std::array<int, FnCount> prints_{};
    unsigned missingNoted_ = 0;
    int64_t lastNs_ = 0;
    std::string lastThrow_;
};

} // namespace check
