#pragma once

#include "DeviceFacts.h"
#include "SampleRing.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LibraryHost;
struct Outcome;
class QTimer;

// Samples as read in one go, with the gains in effect for each of them.
struct SampleBatch {
    QList<Sample> samples;
    std::array<int32_t, Channels> gains{};
};
Q_DECLARE_METATYPE(SampleBatch)

// Owns the device: every library call, from StartDevice to StopDevice, is
// made by this object in the one thread it lives in, one at a time, as the
// library requires. The GUI thread only queues requests to it and takes its
// signals, so it never waits for the library. Given a host program, the
// library runs in a process of its own (LibraryHost), which a crash, an
// exit or a hang ends without ending the scope: every sample it delivered
// is kept, and Run starts a new one.
class Acquisition : public QObject {
    Q_OBJECT

public:
    using Function = tarvikd::Function;

    // hostProgram: tarvikd-host's path, or "" for the library in this
    // process.
    explicit Acquisition(double rate, const std::string& hostProgram = {},
                         QObject* parent = nullptr);
    ~Acquisition() override;
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;
    Acquisition(Acquisition&&) = delete;
    Acquisition& operator=(Acquisition&&) = delete;
    bool Hosted() const { return host_ != nullptr; }

    // The library call under way, if any, and for how long; readable from
    // any thread, so a call that does not return can be seen from outside.
    struct UnderWay {
        std::optional<Function> call;
        qint64 ms = 0;
    };
    UnderWay CallUnderWay() const;
    static QString CallName(Function call);

    // Requests, each made in this object's thread (queued).
    void Start();                  // StartDevice, then reading
    void SetRunning(bool running); // reading on or off; on after a fault tries again
    void ChangeGain(int channel, int item);
    void SwitchLed(bool on);
    void Stop(); // StopDevice, once; then nothing more
    // The same, waiting until it is done: from another thread only.
    void StopAndWait();
    // The same, made at once: only in this object's thread.
    void StopNow();
    // Any thread, hosted only: asks the library's process to end
    // (SIGTERM), whatever call it is in, and returns its pid (0 for none);
    // with restart, a new one is then started and read from, as Run does
    // after a crash. KillLibrary(pid) kills it (SIGKILL) if it is still that
    // process: the owner's grace has passed.
    pid_t EndLibrary(bool restart);
    void KillLibrary(pid_t pid);

signals:
    void samplesRead(const SampleBatch& batch);
    void runningChanged(bool running);
    // A library call raised a fault; message as the library gave it.
    void faulted(tarvikd::Function call, const QString& message);
    // SetGain raised a fault: channel keeps the gain of GainSteps' item.
    void gainKept(int channel, int item);
    // StopDevice has returned: fault is its message when it raised one.
    void stopped(bool faulted, const QString& message);
    // The library's process has ended with a call under way: text says
    // which call and how ("ReadData: the library crashed (SIGSEGV) after
    // 12,345 samples"). Reading has stopped; Run starts a new process.
    void libraryEnded(const QString& text);

    // The requests above on their way to this object's thread.
    void startRequested();
    void runningRequested(bool running);
    void gainRequested(int channel, int item);
    void ledRequested(bool on);
    void stopRequested();
    void stopAwaited();

private:
    void DoStart();
    void DoSetRunning(bool running);
    void DoChangeGain(int channel, int item);
    void DoSwitchLed(bool on);
    void Read();
    // Runs call through work, marked under way meanwhile; its fault's
    // message.
    std::optional<QString> RunCall(Function call, const std::function<void()>& work);
    // The same; false, having said so (faulted), on a fault.
    bool Guarded(Function call, const std::function<void()>& work);
    void BeginRun();
    bool StartLibrary();
    // Hosted (AcquisitionHost.cpp): the same requests made in the host.
    bool StartHosted();
    void ChangeGainHosted(int channel, int item);
    void SwitchLedHosted(bool on);
    void ReadHosted(uint64_t due);
    void StopReadingHosted();
    void StopHosted();
    // A call made in the host; false, having said so, when it did not return
    // (a fault, or the host's end).
    bool Hosted(Function call, const Outcome& outcome);
    void LibraryLost(const std::string& text);
    // The samples the host has delivered, waiting up to wait for them;
    // false once the reading has ended.
    bool TakeHosted(std::chrono::milliseconds wait);
    void Restamp(Sample& sample);

    double rate_;
    QTimer* timer_;
    bool started_ = false;
    bool stopped_ = false;
    bool running_ = false;
    std::array<int32_t, Channels> gains_ = [] {
        std::array<int32_t, Channels> gains{};
        gains.fill(tarvikd::Gains.front());
        return gains;
    }();
    // The clock since StartDevice, and the samples read since (or given up,
    // owed for longer than the device holds them): reads never outrun
    // rate x elapsed, whatever the library's own pace.
    QElapsedTimer clock_;
    uint64_t reads_ = 0;

    static constexpr int NoCall = -1;
    std::atomic<int> busy_{NoCall}; // a Function, or NoCall
    std::atomic<qint64> busySince_{0};
    QElapsedTimer epoch_;

    // Hosted: the library's process, what the device was last told, and
    // the time stamps of a new process continued from the last one's.
    std::shared_ptr<LibraryHost> host_;
    // For a kill after the grace, from the GUI thread: gone with this object.
    std::weak_ptr<LibraryHost> hostShared_;
    bool led_ = false;
    bool hostReading_ = false;
    bool lostHost_ = false;
    std::atomic<bool> restartWanted_{false};
    std::atomic<bool> ending_{false};
    uint64_t lastStamp_ = 0;
    bool anyStamp_ = false;
    int64_t stampShift_ = 0;
    bool shiftUnset_ = false;
    QElapsedTimer sinceLost_;
};
