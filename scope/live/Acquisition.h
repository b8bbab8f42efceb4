#pragma once

#include "DeviceFacts.h"
#include "SampleRing.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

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
// signals, so it never waits for the library.
class Acquisition : public QObject {
    Q_OBJECT

public:
    using Function = tarvikd::Function;

    explicit Acquisition(double rate, QObject* parent = nullptr);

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

signals:
    void samplesRead(const SampleBatch& batch);
    void runningChanged(bool running);
    // A library call raised a fault; message as the library gave it.
    void faulted(tarvikd::Function call, const QString& message);
    // SetGain raised a fault: channel keeps the gain of GainSteps' item.
    void gainKept(int channel, int item);
    // StopDevice has returned: fault is its message when it raised one.
    void stopped(bool faulted, const QString& message);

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
};
