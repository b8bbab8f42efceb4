#include "LiveSession.h"

#include "Partial.h"
#include "Recorder.h"
#include "SessionFile.h"
#include "SessionLayout.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A call is said not to have returned after this long.
constexpr qint64 HangMs = 1000;
constexpr int WatchMs = 250;
// Closing waits this long for a call that has not returned.
constexpr int CloseDeadlineMs = 3000;
// And for a recording being written, a millisecond longer for every
// thousand samples: 16 MB/s of spool read back and written again, a slow
// disk's pace.
constexpr quint64 WrittenSamplesPerMs = 1000;
// Ending the library's process: SIGTERM, then SIGKILL after this long.
constexpr int EndGraceMs = 500;
// Without a device: the rate a recording would be made at.
constexpr double NoDeviceRate = 1000;

Recovered Unrecovered(std::string error) {
    Recovered recovered;
    recovered.error = std::move(error);
    return recovered;
}

// What tarvikd-read --recover does, for the partial recording of either kind.
Recovered RecoverPartial(const std::string& path) {
    switch (FindPartial(path)) {
    case Partial::Lines:
        return RecoverLines(path);
    case Partial::Session:
        return RecoverSession(path);
    case Partial::None:
        return Unrecovered("nothing to recover: there is no " + PartialPath(path));
    case Partial::Stray:
        return Unrecovered("nothing to recover: " + StrayText(path));
    case Partial::Other:
        break;
    }
    return Unrecovered(PartialPath(path) +
                       ": not a partial recording: neither a file nor a folder");
}

} // namespace

LiveSession::LiveSession(double rate, std::size_t ringSamples, const std::string& hostProgram,
                         QObject* parent)
    : QObject(parent), rate_(rate), ring_(ringSamples),
      device_(new Acquisition(rate, hostProgram)) {
    SetUp();
    connect(&thread_, &QThread::finished, device_, &QObject::deleteLater);
    connect(device_, &Acquisition::samplesRead, this, &LiveSession::TakeSamples);
    connect(device_, &Acquisition::faulted, this, &LiveSession::faulted);
    connect(device_, &Acquisition::runningChanged, this, &LiveSession::TakeRunning);
    connect(device_, &Acquisition::stopped, this, &LiveSession::OnDeviceStopped);
    connect(device_, &Acquisition::gainKept, this, &LiveSession::gainKept);
    connect(device_, &Acquisition::libraryEnded, this, &LiveSession::LibraryEnded);
}

LiveSession::LiveSession(NoDevice /*noDevice*/, QObject* parent)
    : QObject(parent), rate_(NoDeviceRate), ring_(0), device_(nullptr) {
    SetUp();
}

// What either kind has: recovery, the watchdog and the deadlines.
void LiveSession::SetUp() {
    // Recovery runs in the recorder's thread. The session outlives the work:
    // its destructor waits for the thread's queue, and the answer posted
    // back goes with the session.
    connect(this, &LiveSession::recoveryRequested, &recorderContext_, [this](const QString& path) {
        const Recovered recovered = RecoverPartial(path.toStdString());
        // Not a leak: the posted event owns the call's slot object.
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
        QMetaObject::invokeMethod(
            this, [this, path, recovered] { RecoveryEnded(path, recovered); },
            Qt::QueuedConnection);
    });
    watchdog_.setInterval(WatchMs);
    connect(&watchdog_, &QTimer::timeout, this, &LiveSession::Watch);
    closeDeadline_.setSingleShot(true);
    closeDeadline_.setInterval(CloseDeadlineMs);
    connect(&closeDeadline_, &QTimer::timeout, this, [this] {
        const std::optional<tarvikd::Function> call =
            device_ != nullptr ? device_->CallUnderWay().call : std::nullopt;
        hung_ = Acquisition::CallName(call.value_or(tarvikd::Function::StopDevice));
        // In its own process, the call is ended with it: the device thread
        // then returns, and none is left behind.
        EndLibrary(false);
        Finish();
    });
    grace_.setSingleShot(true);
    grace_.setInterval(EndGraceMs);
    connect(&grace_, &QTimer::timeout, this, [this] {
        if (device_ != nullptr)
            device_->KillLibrary(gracePid_);
    });
    commitDeadline_.setSingleShot(true);
    connect(&commitDeadline_, &QTimer::timeout, this, [this] {
        unwritten_ = true;
        Finish();
    });
}

void LiveSession::Start() {
    if (device_ == nullptr || thread_.isRunning())
        return;
    device_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("device"));
    thread_.start();
    running_ = true;
    device_->Start();
    watchdog_.start();
}

LiveSession::~LiveSession() {
    StopRecording();
    if (recorderThread_.isRunning()) {
        // Every recording asked to be written is, before the thread ends.
        QMetaObject::invokeMethod(
            &recorderContext_, [] {}, Qt::BlockingQueuedConnection);
        recorderThread_.quit();
        recorderThread_.wait();
    }
    if (thread_.isRunning()) {
        // A library's process asked to end and not yet past its grace: ended
        // now, so that the device thread returns.
        if (grace_.isActive())
            device_->KillLibrary(gracePid_);
        // Not closed (a test, or the program's end without a close): the
        // device is stopped here, once.
        device_->StopAndWait();
        thread_.quit();
        thread_.wait();
    } else {
        // Never started (else null once its thread ended, which deleted it).
        delete device_;
    }
}

void LiveSession::TakeSamples(const SampleBatch& batch) {
    for (const Sample& sample : batch.samples)
        ring_.Append(sample);
    if (recorder_ != nullptr) {
        recorder_->Append(batch);
        recordingSamples_ += static_cast<quint64>(batch.samples.size());
    }
    emit taken(batch);
}

void LiveSession::TakeRunning(bool running) {
    running_ = running;
    emit runningChanged(running);
}

void LiveSession::SetRunning(bool running) {
    if (device_ != nullptr)
        device_->SetRunning(running);
}

void LiveSession::ChangeGain(int channel, int item) {
    if (device_ != nullptr)
        device_->ChangeGain(channel, item);
}

void LiveSession::SwitchLed(bool on) {
    if (device_ != nullptr)
        device_->SwitchLed(on);
}

void LiveSession::Watch() {
    if (device_ == nullptr)
        return;
    const Acquisition::UnderWay busy = device_->CallUnderWay();
    if (busy.call && busy.ms >= HangMs) {
        if (hangText_.isEmpty() && device_->Hosted())
            emit restartOffered(true);
        hangText_ = tr("%1 has not returned for %2 s")
                        .arg(Acquisition::CallName(*busy.call))
                        .arg(busy.ms / 1000);
        emit status(hangText_);
    } else if (!hangText_.isEmpty()) {
        emit statusWithdrawn(hangText_);
        hangText_.clear();
        emit restartOffered(false);
    }
}

// SIGTERM now, SIGKILL after the grace to the same process.
void LiveSession::EndLibrary(bool restart) {
    if (device_ == nullptr)
        return;
    if (const pid_t pid = device_->EndLibrary(restart); pid > 0) {
        gracePid_ = pid;
        grace_.start();
    }
}

void LiveSession::RestartLibrary() {
    if (device_ != nullptr && !closing_)
        EndLibrary(true);
}

// The library's process ended with a call under way: said once, and a
// recording under way committed whole, with every sample delivered.
void LiveSession::LibraryEnded(const QString& text) {
    if (!hangText_.isEmpty()) {
        hangText_.clear();
        emit restartOffered(false);
    }
    emit status(text);
    StopRecording();
}

void LiveSession::RaiseError(const QString& error) {
    emit status(error);
    emit errorRaised(error);
}

bool LiveSession::StartRecording(const QString& path, OnPartial onPartial) {
    if (StillWriting(path))
        return false;
    const bool discard = onPartial == OnPartial::Discard;
    auto file = std::make_unique<SessionFile>(static_cast<uint64_t>(std::llround(rate_)));
    SessionFile::Opened opened;
    if (!discard)
        opened = file->Open(path.toStdString());
    if (!opened.error.empty()) {
        QString error = QString::fromStdString(opened.error);
        if (opened.partial)
            error += tr(", from a recording that did not end: Record… to %1 recovers or "
                        "discards it")
                         .arg(path);
        RaiseError(error);
        return false;
    }
    StartRecorderThread();
    auto* recorder = new Recorder(std::move(file));
    recorder->moveToThread(&recorderThread_);
    connect(recorder, &Recorder::irregular, this, &LiveSession::status);
    connect(recorder, &Recorder::failed, this,
            [this, recorder](const QString& error) { RecordingFailed(recorder, error); });
    connect(recorder, &Recorder::committed, this,
            [this, path](const QString& error, const QString& warning, quint64 samples) {
                Committed(path, error, warning, samples);
            });
    if (discard)
        recorder->DiscardAndOpen(path);
    recorder_ = recorder;
    recordingPath_ = path;
    recordingSamples_ = 0;
    emit recordingChanged(true);
    emit status(tr("Recording to %1").arg(path));
    return true;
}

QObject* LiveSession::RecorderContext() {
    StartRecorderThread();
    return &recorderContext_;
}

bool LiveSession::StillWriting(const QString& path) {
    if (!writing_.contains(QFileInfo(path).absoluteFilePath()))
        return false;
    emit status(
        tr("Not recording to %1: the recording before is still being written to it").arg(path));
    return true;
}

void LiveSession::StartRecorderThread() {
    if (recorderThread_.isRunning())
        return;
    recorderThread_.setObjectName(QStringLiteral("recorder"));
    recorderContext_.moveToThread(&recorderThread_);
    recorderThread_.start();
}

void LiveSession::RecoverRecording(const QString& path) {
    // The folder being recorded into is no partial recording.
    if (recorder_ != nullptr) {
        emit status(tr("Not recovering %1 while recording").arg(path));
        return;
    }
    if (StillWriting(path))
        return;
    const std::string name = path.toStdString();
    StartRecorderThread();
    // Written as a recording is at Stop recording, and waited for as one
    // at the close.
    ++committing_;
    writing_ << QFileInfo(path).absoluteFilePath();
    recordingPath_ = path;
    recordingSamples_ +=
        static_cast<quint64>(
            QFileInfo(QString::fromStdString(PartialPath(name) + '/' + SpoolName(1))).size()) /
        sizeof(float);
    emit recoveryUnderWay(true);
    emit status(tr("Recovering %1 from %2…").arg(path, QString::fromStdString(PartialPath(name))));
    emit recoveryRequested(path);
}

void LiveSession::RecoveryEnded(const QString& path, const Recovered& recovered) {
    commitDeadline_.stop();
    writing_.removeOne(QFileInfo(path).absoluteFilePath());
    emit recoveryUnderWay(false);
    if (finished_) {
        --committing_;
        return;
    }
    const QString partial = QString::fromStdString(PartialPath(path.toStdString()));
    if (!recovered.error.empty()) {
        RaiseError(
            tr("%1 was not recovered: %2").arg(path, QString::fromStdString(recovered.error)));
    } else if (recovered.rate == 0) {
        emit status(
            tr("Recovered %1 whole lines to %2 from %3").arg(recovered.count).arg(path, partial));
    } else {
        emit status(
            tr("Recovered %1 samples, %2 s at %3, to %4 from %5")
                .arg(recovered.count)
                .arg(static_cast<double>(recovered.count) / static_cast<double>(recovered.rate), 0,
                     'f', 3)
                .arg(QString::fromStdString(SampleRateText(recovered.rate)), path, partial) +
            (recovered.warning.empty() ? QString()
                                       : "; " + QString::fromStdString(recovered.warning)));
    }
    // Only now, so that closing ends after the box.
    --committing_;
    Finish();
}

void LiveSession::StopRecording() {
    if (recorder_ == nullptr)
        return;
    Recorder* recorder = std::exchange(recorder_, nullptr);
    emit recordingChanged(false);
    ++committing_;
    writing_ << QFileInfo(recordingPath_).absoluteFilePath();
    emit status(tr("Writing %1…").arg(recordingPath_));
    recorder->Commit();
}

void LiveSession::RecordingFailed(Recorder* recorder, const QString& error) {
    // A recording already being written says how that went when it has.
    if (recorder != recorder_)
        return;
    recorder_ = nullptr;
    recorder->deleteLater();
    emit recordingChanged(false);
    RaiseError(error);
}

void LiveSession::Committed(const QString& path, const QString& error, const QString& warning,
                            quint64 samples) {
    commitDeadline_.stop();
    writing_.removeOne(QFileInfo(path).absoluteFilePath());
    if (finished_) {
        --committing_;
        return;
    }
    if (error.isEmpty()) {
        emit status(tr("Recorded %1 samples to %2").arg(samples).arg(path) +
                    (warning.isEmpty() ? QString() : QStringLiteral("; ") + warning));
    } else {
        RaiseError(error);
    }
    // Only now, so that closing ends after the box.
    --committing_;
    Finish();
}

void LiveSession::Close() {
    if (closing_)
        return;
    closing_ = true;
    if (device_ == nullptr) {
        // No device, or its thread already ended: nothing to stop.
        deviceStopped_ = true;
        Finish();
        return;
    }
    device_->Stop();
    closeDeadline_.start();
    if (committing_ > 0)
        commitDeadline_.start(
            static_cast<int>(std::min<quint64>(static_cast<quint64>(closeDeadline_.interval()) +
                                                   recordingSamples_ / WrittenSamplesPerMs,
                                               std::numeric_limits<int>::max())));
}

void LiveSession::OnDeviceStopped(bool fault, const QString& message) {
    thread_.quit();
    thread_.wait();
    DeviceEnded();
    // Finished at the close deadline already: the call that had not
    // returned has, and nothing more is said.
    if (finished_)
        return;
    hung_.clear();
    if (fault)
        emit faulted(tarvikd::Function::StopDevice, message);
    // Only now, so that closing ends after the box.
    stopFaulted_ = fault;
    deviceStopped_ = true;
    Finish();
}

void LiveSession::Finish() {
    const bool deviceDone = deviceStopped_ || !hung_.isEmpty();
    const bool recordingDone = committing_ == 0 || unwritten_;
    if (finished_ || !closing_ || !deviceDone || !recordingDone)
        return;
    if (busy_)
        return;
    finished_ = true;
    commitDeadline_.stop();
    const QString unreturned = !hung_.isEmpty() ? hung_
                               : unwritten_     ? tr("writing %1").arg(recordingPath_)
                                                : QString();
    emit ended(stopFaulted_ || !unreturned.isEmpty() ? 1 : 0, unreturned);
}

void LiveSession::DeviceEnded() {
    watchdog_.stop();
    closeDeadline_.stop();
    device_ = nullptr;
    // The stop says no runningChanged: nothing reads any more.
    TakeRunning(false);
}
