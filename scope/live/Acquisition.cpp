#include "Acquisition.h"

#include "DataBuffer.h"
#include "Fault.h"
#include "GainSelect.h"
#include "Host.h"
#include "ReadSamples.h"
#include "RecordLed.h"
#include "tarvikd.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// How often the thread looks at the clock for due samples when the library
// is ahead of it: fifty times a second is more often than the picture's 25
// frames, and keeps the thread asleep most of the time.
constexpr int TickMs = 20;
// The longest the thread reads before it takes the next request, so that a
// gain, the LED or a stop waits no longer, even when the library is slow.
constexpr qint64 BatchMs = 20;
// The most the reads may owe the clock, in seconds of samples: about what a
// device holds (the simulated one 1,024 samples at 1 kHz). After a longer
// pause or stall the samples missed are gone from it, and a larger debt would
// keep every later batch waiting inside ReadData for them.
constexpr double MostOwedSeconds = 1;

} // namespace

Acquisition::Acquisition(double rate, const std::string& hostProgram, QObject* parent)
    : QObject(parent), rate_(rate), timer_(new QTimer(this)) {
    if (!hostProgram.empty())
        host_ = std::make_shared<LibraryHost>(LibraryHost::Settings{hostProgram});
    hostShared_ = host_;
    qRegisterMetaType<SampleBatch>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(TickMs);
    connect(timer_, &QTimer::timeout, this, &Acquisition::Read);
    // Each request runs in this object's thread, queued from whichever asks.
    connect(this, &Acquisition::startRequested, this, &Acquisition::DoStart, Qt::QueuedConnection);
    connect(this, &Acquisition::runningRequested, this, &Acquisition::DoSetRunning,
            Qt::QueuedConnection);
    connect(this, &Acquisition::gainRequested, this, &Acquisition::DoChangeGain,
            Qt::QueuedConnection);
    connect(this, &Acquisition::ledRequested, this, &Acquisition::DoSwitchLed,
            Qt::QueuedConnection);
    connect(this, &Acquisition::stopRequested, this, &Acquisition::StopNow, Qt::QueuedConnection);
    connect(this, &Acquisition::stopAwaited, this, &Acquisition::StopNow,
            Qt::BlockingQueuedConnection);
    epoch_.start();
}

Acquisition::~Acquisition() = default;

Acquisition::UnderWay Acquisition::CallUnderWay() const {
    if (host_ != nullptr) {
        const std::optional<HostCall> call = host_->CallNow();
        if (!call)
            return {};
        return {call->function, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - call->since)
                                    .count()};
    }
    const int busy = busy_.load(std::memory_order_acquire);
    if (busy < 0)
        return {};
    return {static_cast<Function>(busy), epoch_.elapsed() - busySince_.load()};
}

QString Acquisition::CallName(Function call) {
    return QString::fromLatin1(tarvikd::FunctionName(call));
}

std::optional<QString> Acquisition::RunCall(Function call, const std::function<void()>& work) {
    busySince_.store(epoch_.elapsed());
    busy_.store(static_cast<int>(call), std::memory_order_release);
    const std::optional<std::string> fault = FaultMessage(work);
    busy_.store(NoCall, std::memory_order_release);
    if (!fault)
        return std::nullopt;
    try {
        return QString::fromStdString(*fault);
    } catch (...) {
        // Out of memory: still a fault, and nothing may be thrown on.
        return QString();
    }
}

bool Acquisition::Guarded(Function call, const std::function<void()>& work) {
    const std::optional<QString> fault = RunCall(call, work);
    if (fault)
        emit faulted(call, *fault);
    return !fault;
}

void Acquisition::Start() {
    emit startRequested();
}

void Acquisition::DoStart() {
    if (stopped_ || started_)
        return;
    started_ = StartLibrary();
    if (started_)
        BeginRun();
    else
        emit runningChanged(false);
}

bool Acquisition::StartLibrary() {
    if (host_ != nullptr)
        return StartHosted();
    return Guarded(Function::StartDevice, StartDevice);
}

void Acquisition::SetRunning(bool running) {
    emit runningRequested(running);
}

void Acquisition::DoSetRunning(bool running) {
    if (stopped_ || running == running_)
        return;
    if (!running) {
        running_ = false;
        timer_->stop();
        if (hostReading_)
            StopReadingHosted();
        emit runningChanged(false);
        return;
    }
    if (!started_)
        started_ = StartLibrary();
    if (started_)
        BeginRun();
    else
        emit runningChanged(false);
}

void Acquisition::BeginRun() {
    // The clock runs from the start, pauses included: after Run the reads
    // catch up with what the library held meanwhile (a second's worth at
    // most), as fast as it gives them, and still never outrun rate x
    // elapsed.
    if (!clock_.isValid())
        clock_.start();
    running_ = true;
    timer_->start();
    emit runningChanged(true);
}

void Acquisition::ChangeGain(int channel, int item) {
    emit gainRequested(channel, item);
}

void Acquisition::DoChangeGain(int channel, int item) {
    if (stopped_ || channel < 1 || channel > Channels)
        return;
    int32_t& gain = gains_[static_cast<std::size_t>(channel - 1)];
    if (host_ != nullptr) {
        ChangeGainHosted(channel, item);
        return;
    }
    if (!Guarded(Function::SetGain, [&] { SelectGain(channel, item); }))
        emit gainKept(channel, GainItem(gain));
    else if (item >= 0 && item < static_cast<int>(GainSteps.size()))
        gain = GainSteps[static_cast<std::size_t>(item)];
}

void Acquisition::SwitchLed(bool on) {
    emit ledRequested(on);
}

void Acquisition::DoSwitchLed(bool on) {
    if (stopped_)
        return;
    if (host_ != nullptr)
        SwitchLedHosted(on);
    else
        Guarded(on ? Function::LEDon : Function::LEDoff, [on] { SwitchRecordLed(on); });
}

void Acquisition::Stop() {
    emit stopRequested();
}

void Acquisition::StopAndWait() {
    emit stopAwaited();
}

void Acquisition::StopNow() {
    if (stopped_)
        return;
    stopped_ = true;
    running_ = false;
    timer_->stop();
    if (host_ != nullptr) {
        StopHosted();
        return;
    }
    // Once, also when StartDevice failed, as the window does.
    const std::optional<QString> fault = RunCall(Function::StopDevice, StopDevice);
    emit stopped(fault.has_value(), fault.value_or(QString()));
}

// The samples due by the clock, as fast as the library gives them, in
// batches short enough that requests wait little.
void Acquisition::Read() {
    if (!running_)
        return;
    const auto due =
        static_cast<uint64_t>(std::floor(rate_ * static_cast<double>(clock_.nsecsElapsed()) / 1e9));
    const auto mostOwed = static_cast<uint64_t>(std::max(1.0, std::ceil(rate_ * MostOwedSeconds)));
    if (due > reads_ + mostOwed)
        reads_ = due - mostOwed;
    if (host_ != nullptr) {
        ReadHosted(due > reads_ ? due - reads_ : 0);
        return;
    }
    if (due <= reads_)
        return;
    SampleBatch batch;
    batch.gains = gains_;
    const uint64_t wanted = due - reads_;
    batch.samples.reserve(static_cast<qsizetype>(std::min<uint64_t>(wanted, 4096)));
    QElapsedTimer spent;
    spent.start();
    for (uint64_t i = 0; i < wanted && spent.elapsed() < BatchMs; ++i) {
        const int32_t* read = nullptr;
        if (!Guarded(Function::ReadData, [&read] { read = ReadSample(); })) {
            running_ = false;
            timer_->stop();
            break;
        }
        ++reads_;
        Sample sample{};
        std::copy_n(read, sample.size(), sample.begin());
        batch.samples.push_back(sample);
    }
    if (!batch.samples.isEmpty())
        emit samplesRead(batch);
    if (!running_)
        emit runningChanged(false);
}
