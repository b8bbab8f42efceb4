#pragma once

// The driver library in a process of its own: a tool starts tarvikd-host,
// which links libtarvikd.so.1 and makes every library call on its one
// thread, and asks it for the calls through this class. A library that
// crashes, calls exit(), hangs or prints to standard output takes the host
// with it, never the tool: the tool is told which call and how, in words,
// and keeps every sample the host delivered.
//
// Samples come through a ring in shared memory (a sealed memfd, so the host
// cannot shrink it under the parent), wake-ups through eventfds; commands,
// results and faults through a socketpair. Nothing the host writes is
// trusted: every count read from the ring is checked against the ring's
// size before a slot is touched, and a host that breaks the rules is ended
// and reported (Outcome::Broken).
//
// Not thread-safe, but for RequestStop, CallNow and Abandon (after the
// first Start): one thread (a tool's device thread) drives it. That thread
// must live as long as the host: the host ends with the thread that started
// it (PR_SET_PDEATHSIG is the thread's, not the process's). The host is in
// a process group of its own, so a terminal's Ctrl+C reaches the tool
// alone. No Qt; no exception leaves it but std::bad_alloc.
//
// A watchdog on another thread: CallNow() says which call is under way and
// since when (during a reading, the ReadData under way, to a few ms); past
// its deadline, Abandon() kills the host, the driving thread's call or
// Take comes back Ended, and that thread may Restart().
//
// A device thread uses it as it calls the six functions today:
//   LibraryHost host({HostProgram(exeDir)});
//   host.Start();                      // "" or why not
//   host.Call(Function::StartDevice);  // Outcome: Returned, Fault, Ended, Broken
//   host.SetGain(1, 10); host.Led(true);
//   host.BeginReading(0);              // until RequestStop
//   LibraryHost::Batch b;
//   while (...) { host.Take(b, 50ms); ... b.samples ...; if (b.end) break; }
//   host.Call(Function::StopDevice);
//   host.Restart();                    // after Ended/Broken, or Abandon
// A new host after Restart knows nothing of the old one's settings: the
// caller sends StartDevice, the gains and the LED again.
// A call may be made while reading (a gain changed): it runs between two
// ReadData calls, and the samples read meanwhile wait for the next Take.

#include "Channel.h"
#include "Fault.h"
#include "Process.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using HostSample = hostchannel::Sample;

// What a call came to.
struct Outcome {
    enum class Kind {
        Returned, // the library returned
        Fault,    // it threw: fault says what; the host goes on
        Ended,    // the host ended (crash, exit, killed): text says which call and how
        Broken,   // the host broke the rules (the ring, its replies) and was ended: text
    };
    Kind kind = Kind::Returned;
    Fault fault; // for Fault
    std::string text;
    bool Ok() const { return kind == Kind::Returned; }
};

// The library call under way in the host, for a watchdog.
struct HostCall {
    tarvikd::Function function;
    std::chrono::steady_clock::time_point since;
};

class LibraryHost {
public:
    struct Settings {
        std::string program; // tarvikd-host's path (HostProgram)
        int messages = 2;    // where the library's prints go, prefixed with its name
        std::chrono::milliseconds grace{500}; // between SIGTERM and SIGKILL in End
        uint32_t ringSamples = 1U << 14;      // a power of two
    };
    explicit LibraryHost(Settings settings);
    // Ends the host (End).
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;
    LibraryHost(LibraryHost&&) = delete;
    LibraryHost& operator=(LibraryHost&&) = delete;

    // Starts a host with the library loaded: "" once it says hello, or
    // why it could not start.
    std::string Start();
    // End(), then Start(): a new host, every sample taken so far kept.
    std::string Restart();
    // SIGTERM, then SIGKILL after the grace; reaps it. Nothing left behind.
    void End();
    // Any thread: kills the host at once (a call past a watchdog); the
    // driving thread's call under way then comes back Ended.
    void Abandon();
    bool Running() const { return pid_ > 0; }
    // Any thread: the host's process id, or -1; and a signal sent to it
    // while it is still that process (not a new host's).
    pid_t SharedPid() const { return pidShared_.load(); }
    void Signal(pid_t pid, int signal) const;
    pid_t Pid() const { return pid_; }

    // StartDevice, StopDevice, LEDon or LEDoff.
    Outcome Call(tarvikd::Function function);
    Outcome SetGain(int32_t channel, int32_t gain);
    Outcome Led(bool on) { return Call(on ? tarvikd::Function::LEDon : tarvikd::Function::LEDoff); }

    // ReadData count times, or until RequestStop for 0, into the ring.
    Outcome BeginReading(uint64_t count);
    struct Batch {
        std::vector<HostSample> samples; // in the order read, time stamps and all
        std::optional<Outcome> end;      // the reading has ended: how
    };
    // The samples delivered since the last Take, waiting up to wait for
    // the first, in place of batch's (whose memory is used again). Once
    // end is set the reading is over: Returned for its count or a stop,
    // else Fault, Ended or Broken.
    void Take(Batch& batch, std::chrono::milliseconds wait);
    // Any thread: the reading stops between two samples.
    void RequestStop();

    // Any thread: the call under way in the host, if any.
    std::optional<HostCall> CallNow() const;

    // Samples delivered by every host so far.
    uint64_t Delivered() const { return delivered_; }
    // The library's file as the host loaded it ("libtarvikd.so.1").
    const std::string& LibraryName() const { return library_; }

private:
    enum class Event { Reply, None, Gone };
    Event Pump(int timeoutMs);
    void DrainRing();
    void DrainRing(std::vector<HostSample>& into);
    Event ReadReply();
    void PassOutput(bool all);
    Outcome Lost();
    Outcome Await(tarvikd::Function function);
    Outcome Send(const hostchannel::Command& command);
    void Reading(const hostchannel::ReplyHead& reply);
    std::string Ending(int status) const;
    std::string CallText() const;
    int Reap(bool waitFirst);

    Settings settings_;
    pid_t pid_ = -1;
    std::atomic<pid_t> pidShared_{-1};
    Fd ring_, socket_, data_, space_, output_;
    hostchannel::RingHead* head_ = nullptr;
    hostchannel::Sample* slots_ = nullptr;
    uint64_t taken_ = 0;     // this host's samples taken, by the parent's own count
    uint64_t delivered_ = 0; // by every host
    std::vector<HostSample> pending_;
    std::string outputLine_;
    std::string library_ = "the library";
    std::optional<hostchannel::ReplyHead> reply_; // the last reply read
    std::string replyType_, replyText_;
    bool reading_ = false;
    std::optional<Outcome> readEnd_;
    std::atomic<tarvikd::Function> inFlight_{tarvikd::Function::StartDevice};
    bool inCall_ = false;
    std::string broken_; // how the host broke its channel; empty while it keeps it
    std::atomic<bool> stopWanted_{false};
};

// tarvikd-host for a tool whose binary is in exeDir: $TARVIK_HOST (for
// tests), else beside the tool (a build tree), else
// exeDir/../libexec/tarvik/tarvikd-host (installed); "" if none is there.
std::string HostProgram(const std::string& exeDir);
// The directory of the running program's binary.
std::string ExecutableDir();
