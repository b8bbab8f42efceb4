#include "ScopeWindow.h"

#include "Axes.h"
#include "Envelope.h"
#include "FaultReport.h"
#include "Partial.h"
#include "PlotPicture.h"
#include "Recorder.h"
#include "Recording.h"
#include "SessionFile.h"
#include "ViewSettings.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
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
// Rolling, the read-outs change at most this often, to be read, not to
// flicker; a triggered frame brings its own.
constexpr qint64 ReadoutMs = 250;
// Roll mode moves smoothly at this many frames a second, and each frame
// repaints the whole plot: a faster screen gets no more, for well under half
// the CPU.
constexpr qreal MaxFramesPerSecond = 25;

enum class PartialAnswer { Recover, Discard, Cancel };

// Record... to a name with a partial recording beside it: what a kill or a
// crash left is worth keeping, so it is never written over unasked.
PartialAnswer AskAboutPartial(QWidget* parent, const QString& path) {
    const QString partial = QString::fromStdString(PartialPath(path.toStdString()));
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                    ScopeWindow::tr("A partial recording is at %1, left by a recording that did "
                                    "not end.")
                        .arg(partial),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(ScopeWindow::tr("Recover puts what it holds at %1 and records nothing. "
                                           "Discard deletes it and records to %1.")
                               .arg(path));
    // Names of files are not markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* recover = box.addButton(ScopeWindow::tr("&Recover"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(ScopeWindow::tr("&Discard and Record"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(recover);
    box.exec();
    if (box.clickedButton() == recover)
        return PartialAnswer::Recover;
    return box.clickedButton() == discard ? PartialAnswer::Discard : PartialAnswer::Cancel;
}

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

ScopeWindow::ScopeWindow(double rate, QWidget* parent)
    : QMainWindow(parent), Ui_ScopeWindow(), rate_(rate), ring_(HistorySamples(DefaultKeep, rate)),
      device_(new Acquisition(rate)) {
    SetUpWindow();
    SetUpDevice();
}

ScopeWindow::ScopeWindow(ReviewMode /*review*/, QWidget* parent)
    : QMainWindow(parent), Ui_ScopeWindow(), review_(true), rate_(1000), ring_(0),
      device_(nullptr) {
    SetUpWindow();
    SetUpReview();
}

// What the live and the review window share: the controls and the plot.
void ScopeWindow::SetUpWindow() {
    // Recovery runs in the recorder's thread. The window outlives the work:
    // its destructor waits for the thread's queue, and the answer posted
    // back goes with the window.
    connect(this, &ScopeWindow::recoveryRequested, &recorderContext_, [this](const QString& path) {
        const Recovered recovered = RecoverPartial(path.toStdString());
        // Not a leak: the posted event owns the call's slot object.
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
        QMetaObject::invokeMethod(
            this, [this, path, recovered] { RecoveryEnded(path, recovered); },
            Qt::QueuedConnection);
    });
    setupUi(this);
    plot->SetRing(&ring_, rate_);
    SetUpParts();
    const std::array<QCheckBox*, Channels> shows{show1, show2, show3, show4};
    for (int c = 0; c < Channels; ++c) {
        connect(shows.at(static_cast<std::size_t>(c)), &QCheckBox::toggled, this,
                [this, c](bool on) {
                    plot->SetShown(c, on);
                    readoutAge_.invalidate();
                });
    }
    connect(record, &QPushButton::clicked, this, &ScopeWindow::RecordClicked);
    connect(exportPictureAction, &QAction::triggered, this, &ScopeWindow::ExportPictureClicked);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(plot, &TracePlot::hovered, hover, &QLabel::setText);
    // The status line's text in a label, where a screen reader finds it: the
    // status bar's own message is only painted. Permanent, so that no status
    // tip hides it.
    statusText = new QLabel(status);
    statusText->setObjectName(QStringLiteral("statusText"));
    statusText->setTextFormat(Qt::PlainText);
    statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusText->setAccessibleName(tr("Status"));
    status->addPermanentWidget(statusText, 1);
    SetUpFiles();

    const qreal hz =
        std::min(screen() != nullptr && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60,
                 MaxFramesPerSecond);
    frame_.setSingleShot(true);
    frame_.setInterval(static_cast<int>(std::ceil(1000 / hz)));
    connect(&frame_, &QTimer::timeout, this, &ScopeWindow::DrawFrame);
}

// The window's parts, built in the order they are drawn in, and wired.
void ScopeWindow::SetUpParts() {
    document_ = new ReviewDocument(this);
    instrument_ = new InstrumentPanel(*this, *document_, this);
    history_ = new HistoryNavigator(plot, span, history, now, this);
    connect(instrument_, &InstrumentPanel::status, this, &ScopeWindow::ShowStatus);
    connect(history_, &HistoryNavigator::status, this, &ScopeWindow::ShowStatus);
    instrument_->SetRate(rate_);
    history_->SetRate(rate_);
    connect(instrument_, &InstrumentPanel::forced, this, &ScopeWindow::TakeFrame);
    connect(history_, &HistoryNavigator::spanChosen, this, [this] {
        readoutAge_.invalidate();
        framed_ = true;
        DrawFrame();
    });
    connect(history_, &HistoryNavigator::followed, this, &ScopeWindow::OnViewMoved);
    connect(plot, &TracePlot::viewMoved, this, &ScopeWindow::OnViewMoved);
    history_->ShowHistory();
}

// The user moved the view: a recording's detail, the Span box, the scroll
// bar, the read-outs.
void ScopeWindow::OnViewMoved() {
    ChooseReviewRing();
    history_->ShowView();
    readoutAge_.invalidate();
    framed_ = true;
    DrawFrame();
}

// After each batch: the trigger searches the new samples; a new frame is
// drawn, Single's stops reading.
void ScopeWindow::TakeFrame() {
    const InstrumentPanel::Taken taken = instrument_->TakeFrame(ring_);
    framed_ = framed_ || taken.framed;
    if (taken.frame) {
        frameTaken_ = true;
        if (!frame_.isActive())
            frame_.start();
    }
    // Closing, the device thread may have ended already (DeviceEnded).
    if (taken.stopReading && device_ != nullptr)
        device_->SetRunning(false);
}

// Run, the gains and the LED: what the user asks of the device.
void ScopeWindow::SetUpDeviceControls() {
    connect(run, &QPushButton::clicked, this, [this] {
        if (device_ == nullptr)
            return;
        // Run arms a Single trigger again.
        if (!running_)
            instrument_->ArmTrigger();
        device_->SetRunning(!running_);
    });
    const std::array<QComboBox*, Channels> gains{gain1, gain2, gain3, gain4};
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // Only a change the user makes is sent, once.
        connect(gains.at(i), &QComboBox::activated, this, [this, c, box = gains.at(i)](int item) {
            if (device_ != nullptr && box->property("sent").toInt() != item) {
                box->setProperty("sent", item);
                device_->ChangeGain(c + 1, item);
            }
        });
        gains.at(i)->setProperty("sent", gains.at(i)->currentIndex());
    }
    connect(led, &QCheckBox::clicked, this, [this] {
        if (device_ != nullptr)
            device_->SwitchLed(led->isChecked());
    });
}

// The device's thread, its calls, and what watches them.
void ScopeWindow::SetUpDevice() {
    SetUpDeviceControls();
    const std::array<QComboBox*, Channels> gains{gain1, gain2, gain3, gain4};
    watchdog_.setInterval(WatchMs);
    connect(&watchdog_, &QTimer::timeout, this, &ScopeWindow::Watch);
    closeDeadline_.setSingleShot(true);
    closeDeadline_.setInterval(CloseDeadlineMs);
    connect(&closeDeadline_, &QTimer::timeout, this, [this] {
        const std::optional<tarvikd::Function> call =
            device_ != nullptr ? device_->CallUnderWay().call : std::nullopt;
        hung_ = Acquisition::CallName(call.value_or(tarvikd::Function::StopDevice));
        Finish();
    });
    commitDeadline_.setSingleShot(true);
    connect(&commitDeadline_, &QTimer::timeout, this, [this] {
        unwritten_ = true;
        Finish();
    });

    device_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, device_, &QObject::deleteLater);
    connect(device_, &Acquisition::samplesRead, this, &ScopeWindow::TakeSamples);
    connect(device_, &Acquisition::faulted, this, &ScopeWindow::ShowFault);
    connect(device_, &Acquisition::runningChanged, this, &ScopeWindow::ShowRunning);
    connect(device_, &Acquisition::stopped, this, &ScopeWindow::OnDeviceStopped);
    // The box shows the gain the device has: after a fault, the one before,
    // and choosing the refused one again sends it again.
    connect(device_, &Acquisition::gainKept, this, [gains](int channel, int item) {
        QComboBox* box = gains.at(static_cast<std::size_t>(channel - 1));
        box->setCurrentIndex(item);
        box->setProperty("sent", item);
    });
    thread_.setObjectName(QStringLiteral("device"));
    thread_.start();
    running_ = true;
    device_->Start();
    watchdog_.start();
}

ScopeWindow::~ScopeWindow() {
    document_->Stop();
    StopRecording();
    if (recorderThread_.isRunning()) {
        // Every recording asked to be written is, before the thread ends.
        QMetaObject::invokeMethod(
            &recorderContext_, [] {}, Qt::BlockingQueuedConnection);
        recorderThread_.quit();
        recorderThread_.wait();
    }
    if (thread_.isRunning()) {
        // Not closed (a test, or the program's end without a close): the
        // device is stopped here, once.
        device_->StopAndWait();
        thread_.quit();
        thread_.wait();
    }
}

void ScopeWindow::TakeSamples(const SampleBatch& batch) {
    for (const Sample& sample : batch.samples)
        ring_.Append(sample);
    if (recorder_ != nullptr) {
        recorder_->Append(batch);
        recordingSamples_ += static_cast<quint64>(batch.samples.size());
    }
    for (int c = 0; c < Channels; ++c)
        plot->SetGain(c, batch.gains.at(static_cast<std::size_t>(c)));
    history_->SeeHistoryFull(ring_);
    instrument_->SeeBatch(ring_, batch);
    TakeFrame();
    if (!frame_.isActive())
        frame_.start();
}

// Rolling, every frame moves the picture; triggered, only a new frame does,
// and its read-outs come with it, computed of the samples it shows, so that
// the numbers never describe a frame no longer drawn.
void ScopeWindow::DrawFrame() {
    const Trigger& trigger = instrument_->TriggerEngine();
    const bool taken = frameTaken_ && trigger.Frame() && !plot->Placed();
    if (taken) {
        const TriggerFrame& frame = *trigger.Frame();
        plot->ShowFrame(frame.start,
                        frame.triggered ? std::optional<double>(frame.crossing) : std::nullopt);
    }
    frameTaken_ = false;
    if (framed_) {
        // The user's own view stays put: only the scroll bar moves.
        if (!plot->Placed())
            plot->update();
        history_->ShowHistory();
    }
    framed_ = false;
    if (!taken && readoutAge_.isValid() && readoutAge_.elapsed() < ReadoutMs)
        return;
    readoutAge_.start();
    instrument_->UpdateMeasurements();
    instrument_->UpdateCursorReadout();
    instrument_->ShowReadouts();
}

void ScopeWindow::ShowFault(tarvikd::Function call, const QString& message) {
    const QString function = Acquisition::CallName(call);
    ShowStatus(FaultText(function, message));
    ReportFault(function, message);
}

void ScopeWindow::ShowRunning(bool running) {
    running_ = running;
    run->setText(running ? tr("&Stop") : tr("&Run"));
    history_->SetRunning(running);
    instrument_->SetRunning(running);
}

void ScopeWindow::ShowStatus(const QString& text) {
    // One line, whatever the library's message holds.
    const QString line = text.simplified();
    statusText->setText(line);
    statusText->setAccessibleName(line.isEmpty() ? tr("Status") : tr("Status: %1").arg(line));
    emit statusChanged(line);
}

void ScopeWindow::Watch() {
    if (device_ == nullptr)
        return;
    const Acquisition::UnderWay busy = device_->CallUnderWay();
    if (busy.call && busy.ms >= HangMs) {
        hangText_ = tr("%1 has not returned for %2 s")
                        .arg(Acquisition::CallName(*busy.call))
                        .arg(busy.ms / 1000);
        ShowStatus(hangText_);
    } else if (!hangText_.isEmpty()) {
        if (statusText->text() == hangText_)
            ShowStatus(QString());
        hangText_.clear();
    }
}

void ScopeWindow::RecordClicked() {
    if (closing_)
        return;
    if (recorder_ != nullptr) {
        StopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, tr("Record"), QString(),
                                                      tr("sigrok session files (*.sr)"));
    if (!path.isEmpty())
        RecordTo(path);
}

void ScopeWindow::RecordTo(const QString& path) {
    if (StillWriting(path))
        return;
    // A folder of no recording is recorded into, as SessionFile does.
    if (const Partial partial = FindPartial(path.toStdString());
        partial == Partial::None || partial == Partial::Stray) {
        StartRecording(path);
        return;
    }
    switch (AskAboutPartial(this, path)) {
    case PartialAnswer::Recover:
        RecoverRecording(path);
        break;
    case PartialAnswer::Discard:
        StartRecording(path, OnPartial::Discard);
        break;
    case PartialAnswer::Cancel:
        break;
    }
}

bool ScopeWindow::StartRecording(const QString& path, OnPartial onPartial) {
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
        ShowStatus(error);
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
        return false;
    }
    StartRecorderThread();
    auto* recorder = new Recorder(std::move(file));
    recorder->moveToThread(&recorderThread_);
    connect(recorder, &Recorder::irregular, this, &ScopeWindow::ShowStatus);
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
    record->setText(tr("Stop &recording"));
    ShowStatus(tr("Recording to %1").arg(path));
    return true;
}

QObject* ScopeWindow::RecorderContext() {
    StartRecorderThread();
    return &recorderContext_;
}

bool ScopeWindow::StillWriting(const QString& path) {
    if (!writing_.contains(QFileInfo(path).absoluteFilePath()))
        return false;
    ShowStatus(
        tr("Not recording to %1: the recording before is still being written to it").arg(path));
    return true;
}

void ScopeWindow::StartRecorderThread() {
    if (recorderThread_.isRunning())
        return;
    recorderThread_.setObjectName(QStringLiteral("recorder"));
    recorderContext_.moveToThread(&recorderThread_);
    recorderThread_.start();
}

void ScopeWindow::RecoverRecording(const QString& path) {
    // The folder being recorded into is no partial recording.
    if (recorder_ != nullptr) {
        ShowStatus(tr("Not recovering %1 while recording").arg(path));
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
    record->setEnabled(false);
    ShowStatus(tr("Recovering %1 from %2…").arg(path, QString::fromStdString(PartialPath(name))));
    emit recoveryRequested(path);
}

void ScopeWindow::RecoveryEnded(const QString& path, const Recovered& recovered) {
    commitDeadline_.stop();
    writing_.removeOne(QFileInfo(path).absoluteFilePath());
    record->setEnabled(!closing_);
    if (finished_) {
        --committing_;
        return;
    }
    const QString partial = QString::fromStdString(PartialPath(path.toStdString()));
    if (!recovered.error.empty()) {
        const QString error =
            tr("%1 was not recovered: %2").arg(path, QString::fromStdString(recovered.error));
        ShowStatus(error);
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
    } else if (recovered.rate == 0) {
        ShowStatus(
            tr("Recovered %1 whole lines to %2 from %3").arg(recovered.count).arg(path, partial));
    } else {
        ShowStatus(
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

void ScopeWindow::StopRecording() {
    if (recorder_ == nullptr)
        return;
    Recorder* recorder = std::exchange(recorder_, nullptr);
    record->setText(tr("&Record…"));
    ++committing_;
    writing_ << QFileInfo(recordingPath_).absoluteFilePath();
    ShowStatus(tr("Writing %1…").arg(recordingPath_));
    recorder->Commit();
}

void ScopeWindow::RecordingFailed(Recorder* recorder, const QString& error) {
    // A recording already being written says how that went when it has.
    if (recorder != recorder_)
        return;
    recorder_ = nullptr;
    recorder->deleteLater();
    record->setText(tr("&Record…"));
    ShowStatus(error);
    QMessageBox::critical(this, QCoreApplication::applicationName(), error);
}

void ScopeWindow::Committed(const QString& path, const QString& error, const QString& warning,
                            quint64 samples) {
    commitDeadline_.stop();
    writing_.removeOne(QFileInfo(path).absoluteFilePath());
    if (finished_) {
        --committing_;
        return;
    }
    if (error.isEmpty()) {
        ShowStatus(tr("Recorded %1 samples to %2").arg(samples).arg(path) +
                   (warning.isEmpty() ? QString() : QStringLiteral("; ") + warning));
    } else {
        ShowStatus(error);
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
    }
    // Only now, so that closing ends after the box.
    --committing_;
    Finish();
}

void ScopeWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        const QScopedValueRollback inside(inCloseEvent_, true);
        StartClosing();
    }
    // Closed once everything has ended, which may be at once: Finish then
    // leaves the close to this event.
    event->setAccepted(finished_);
}

void ScopeWindow::StartClosing() {
    closing_ = true;
    ShowClosing();
    if (keepsSettings_)
        SaveSettings();
    // The file is whole at its name whatever the device does next, or,
    // written for too long, as it was.
    StopRecording();
    // An open or export under way ends, and Finish waits for its thread.
    CancelFileWork();
    if (device_ == nullptr) {
        // Reviewing, or the device thread already ended: nothing to stop.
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

void ScopeWindow::OnDeviceStopped(bool faulted, const QString& message) {
    thread_.quit();
    thread_.wait();
    DeviceEnded();
    // Finished at the close deadline already: the call that had not
    // returned has, and nothing more is said.
    if (finished_)
        return;
    hung_.clear();
    if (faulted) {
        const QString function = Acquisition::CallName(tarvikd::Function::StopDevice);
        ShowStatus(FaultText(function, message));
        ReportFault(function, message);
    }
    // Only now, so that closing ends after the box.
    stopFaulted_ = faulted;
    deviceStopped_ = true;
    Finish();
}

void ScopeWindow::Finish() {
    const bool deviceDone = deviceStopped_ || !hung_.isEmpty();
    const bool recordingDone = committing_ == 0 || unwritten_;
    if (finished_ || !closing_ || !deviceDone || !recordingDone)
        return;
    if (FileWorkUnderWay())
        return;
    finished_ = true;
    commitDeadline_.stop();
    if (!inCloseEvent_)
        close();
    const QString unreturned = !hung_.isEmpty() ? hung_
                               : unwritten_     ? tr("writing %1").arg(recordingPath_)
                                                : QString();
    emit finished(stopFaulted_ || !unreturned.isEmpty() ? 1 : 0, unreturned);
}

void ScopeWindow::DeviceEnded() {
    watchdog_.stop();
    closeDeadline_.stop();
    device_ = nullptr;
    // The stop says no runningChanged: nothing reads any more.
    ShowRunning(false);
}

void ScopeWindow::ShowClosing() {
    instrument_->SetClosing();
    for (QWidget* w : std::initializer_list<QWidget*>{run, gain1, gain2, gain3, gain4, led, record,
                                                      triggerMode, force})
        w->setEnabled(false);
}

QString ScopeWindow::ExportPicture(const QString& path) {
    return SavePlotPicture(*plot, path);
}

void ScopeWindow::ExportPictureClicked() {
    const QString svg = tr("SVG image (*.svg)");
    QString filter;
    QString path =
        QFileDialog::getSaveFileName(this, tr("Export picture"), QString(),
                                     tr("PNG image (*.png)") + QStringLiteral(";;") + svg, &filter);
    if (path.isEmpty())
        return;
    // A name without an ending gets the kind chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    const QString error = ExportPicture(path);
    if (!error.isEmpty()) {
        ShowStatus(error);
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
        return;
    }
    ShowStatus(tr("Saved the picture to %1").arg(path));
}

void ScopeWindow::ApplyOptions(const ScopeOptions& options) {
    if (options.keep)
        SetKeep(*options.keep);
    // A recording's view reaches from ten samples across to the whole of it;
    // the live view's span comes checked (ParseScopeOptions, the settings).
    const bool reviewed = document_->Shown() != nullptr;
    if (options.span && (!review_ || reviewed)) {
        const double seconds = review_ ? document_->Span(*options.span) : *options.span;
        const int index = span->findData(seconds);
        if (index >= 0) {
            span->setCurrentIndex(index);
        } else {
            plot->SetSpan(seconds);
            history_->ShowSpan(seconds);
        }
    }
    const std::array<QCheckBox*, Channels> shows{show1, show2, show3, show4};
    if (options.shown) {
        for (int c = 0; c < Channels; ++c)
            shows.at(static_cast<std::size_t>(c))
                ->setChecked(options.shown->at(static_cast<std::size_t>(c)));
    }
    instrument_->ApplyOptions(options);
}

void ScopeWindow::SetKeep(double seconds) {
    const std::size_t samples = HistorySamples(seconds, rate_);
    if (samples == ring_.Capacity())
        return;
    // Before the first samples count: the few read so far go with the
    // smaller ring.
    ring_ = SampleRing(samples);
    history_->ForgetFull();
    plot->update();
}

void ScopeWindow::RestoreSettings() {
    keepsSettings_ = true;
    const QSettings settings;
    restoreGeometry(KeptGeometry(settings));
    ApplyOptions(ViewOptions(settings, *this, rate_, KeptSeconds()));
    RestoreTrigger(settings, *this);
    RestoreCursors(settings, *this);
    instrument_->ApplyTrigger();
}

void ScopeWindow::SaveSettings() const {
    QSettings settings;
    SaveView(settings, *this, instrument_->Ranges(), saveGeometry());
}

void ScopeWindow::ForgetSettings() {
    ForgetViewSettings();
}
