// The device in the library's own process (LibraryHost): the same requests
// as in this one, each made in the host, whose end (a crash, an exit, a
// kill) stops the reading and is said once, every sample delivered kept.
#include "Acquisition.h"

#include "GainSelect.h"
#include "Host.h"

#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <cmath>

namespace {

using Function = tarvikd::Function;

// The most samples one reading in the host is asked for: the clock's due,
// so a library faster than its rate is paced as in this process.
constexpr uint64_t MostPerReading = 4096;
// How long a pause or the close waits for the host's reading to end:
// longer than the close deadline, which ends the host itself.
constexpr qint64 StopWaitMs = 5000;

} // namespace

bool Acquisition::Hosted(Function call, const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::Returned:
        return true;
    case Outcome::Kind::Fault:
        emit faulted(call, QString::fromStdString(outcome.fault.message));
        return false;
    case Outcome::Kind::Ended:
    case Outcome::Kind::Broken:
        break;
    }
    LibraryLost(outcome.text);
    return false;
}

// The host has ended, or broke its channel and was ended: said once; Run
// (or a restart asked for) starts a new one.
void Acquisition::LibraryLost(const std::string& text) {
    host_->End();
    started_ = false;
    hostReading_ = false;
    lostHost_ = true;
    sinceLost_.start();
    const bool wasRunning = running_;
    running_ = false;
    timer_->stop();
    emit libraryEnded(QString::fromStdString(text));
    if (wasRunning)
        emit runningChanged(false);
    if (restartWanted_.exchange(false) && !stopped_)
        emit runningRequested(true);
}

// A new host, its StartDevice, and what the device was told before: a new
// host knows nothing of the old one's gains and LED.
bool Acquisition::StartHosted() {
    if (!host_->Running()) {
        if (const std::string error = host_->Start(); !error.empty()) {
            emit faulted(Function::StartDevice, QString::fromStdString(error));
            return false;
        }
        // Its time stamps go on from the last one's, after the time between.
        shiftUnset_ = anyStamp_;
        lostHost_ = false;
    }
    if (!Hosted(Function::StartDevice, host_->Call(Function::StartDevice)))
        return false;
    for (int c = 0; c < Channels; ++c) {
        const int32_t gain = gains_.at(static_cast<std::size_t>(c));
        if (gain != tarvikd::Gains.front() &&
            !Hosted(Function::SetGain, host_->SetGain(c + 1, gain)) && lostHost_)
            return false;
    }
    return !led_ || Hosted(Function::LEDon, host_->Led(true)) || !lostHost_;
}

void Acquisition::ChangeGainHosted(int channel, int item) {
    if (item < 0 || item >= static_cast<int>(GainSteps.size()))
        return;
    int32_t& gain = gains_.at(static_cast<std::size_t>(channel - 1));
    const int32_t wanted = GainSteps.at(static_cast<std::size_t>(item));
    // Without a host, the next one is told.
    if (lostHost_ || !host_->Running() ||
        Hosted(Function::SetGain, host_->SetGain(channel, wanted)) || lostHost_)
        gain = wanted;
    else
        emit gainKept(channel, GainItem(gain));
}

void Acquisition::SwitchLedHosted(bool on) {
    if (lostHost_ || !host_->Running() ||
        Hosted(on ? Function::LEDon : Function::LEDoff, host_->Led(on)) || lostHost_)
        led_ = on;
}

// Paced by the clock as in this process: each reading in the host is for
// the samples due, and what it has delivered is taken every tick.
void Acquisition::ReadHosted(uint64_t due) {
    if (!hostReading_ && due > 0) {
        if (!Hosted(Function::ReadData, host_->BeginReading(std::min(due, MostPerReading)))) {
            if (running_) {
                running_ = false;
                timer_->stop();
                emit runningChanged(false);
            }
            return;
        }
        hostReading_ = true;
    }
    if (hostReading_)
        TakeHosted(std::chrono::milliseconds(0));
}

bool Acquisition::TakeHosted(std::chrono::milliseconds wait) {
    LibraryHost::Batch taken;
    host_->Take(taken, wait);
    SampleBatch batch;
    batch.gains = gains_;
    batch.samples.reserve(static_cast<qsizetype>(taken.samples.size()));
    for (const HostSample& read : taken.samples) {
        Sample sample{};
        std::copy_n(read.begin(), sample.size(), sample.begin());
        Restamp(sample);
        batch.samples.push_back(sample);
    }
    reads_ += static_cast<uint64_t>(batch.samples.size());
    if (!batch.samples.isEmpty())
        emit samplesRead(batch);
    if (!taken.end)
        return true;
    hostReading_ = false;
    if (taken.end->kind == Outcome::Kind::Fault && running_) {
        running_ = false;
        timer_->stop();
        Hosted(Function::ReadData, *taken.end);
        emit runningChanged(false);
    } else if (taken.end->kind != Outcome::Kind::Returned) {
        Hosted(Function::ReadData, *taken.end);
    }
    return false;
}

void Acquisition::StopReadingHosted() {
    host_->RequestStop();
    QElapsedTimer waited;
    waited.start();
    while (hostReading_ && waited.elapsed() < StopWaitMs)
        TakeHosted(std::chrono::milliseconds(50));
}

// The close: the reading's last samples, StopDevice once, and the host
// ended, so that no process is left behind.
void Acquisition::StopHosted() {
    if (hostReading_)
        StopReadingHosted();
    std::optional<QString> fault;
    if (hostReading_) {
        // A ReadData that does not return: its process ended in its place.
        fault = tr("ReadData had not returned; the library's process was ended");
    } else if (host_->Running()) {
        const Outcome outcome = host_->Call(Function::StopDevice);
        if (outcome.kind == Outcome::Kind::Fault)
            fault = QString::fromStdString(outcome.fault.message);
        else if (!outcome.Ok())
            fault = QString::fromStdString(outcome.text);
    }
    host_->End();
    emit stopped(fault.has_value(), fault.value_or(QString()));
}

pid_t Acquisition::EndLibrary(bool restart) {
    if (host_ == nullptr)
        return 0;
    const pid_t pid = host_->SharedPid();
    if (pid <= 0)
        return 0;
    restartWanted_ = restart;
    host_->Signal(pid, SIGTERM);
    return pid;
}

void Acquisition::KillLibrary(pid_t pid) {
    if (host_ != nullptr)
        host_->Signal(pid, SIGKILL);
}

// A new host's time stamps go on from the last one's, with the time between
// as a gap, so that the history holds both runs in order.
void Acquisition::Restamp(Sample& sample) {
    const uint64_t stamp = TimeStamp(sample[0], sample[1]);
    if (shiftUnset_) {
        shiftUnset_ = false;
        const auto between = static_cast<uint64_t>(
            std::llround(rate_ * static_cast<double>(sinceLost_.elapsed()) / 1000));
        stampShift_ = static_cast<int64_t>(lastStamp_ + 1 + between) - static_cast<int64_t>(stamp);
    }
    const auto shifted = static_cast<uint64_t>(static_cast<int64_t>(stamp) + stampShift_);
    sample[0] = static_cast<int32_t>(static_cast<uint32_t>(shifted));
    sample[1] = static_cast<int32_t>(static_cast<uint32_t>(shifted >> 32));
    lastStamp_ = shifted;
    anyStamp_ = true;
}
