#include "ScopeWindow.h"

#include "Axes.h"
#include "Envelope.h"
#include "FaultReport.h"
#include "Partial.h"
#include "PlotPicture.h"
#include "Recording.h"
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

namespace {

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

} // namespace

ScopeWindow::ScopeWindow(double rate, QWidget* parent)
    : QMainWindow(parent), Ui_ScopeWindow(), rate_(rate),
      session_(rate, HistorySamples(DefaultKeep, rate)) {
    SetUpWindow();
    SetUpSession();
    SetUpDevice();
}

ScopeWindow::ScopeWindow(ReviewMode /*review*/, QWidget* parent)
    : QMainWindow(parent), Ui_ScopeWindow(), review_(true), rate_(1000),
      session_(LiveSession::NoDevice{}) {
    SetUpWindow();
    SetUpSession();
    SetUpReview();
}

// What the live and the review window share: the controls and the plot.
void ScopeWindow::SetUpWindow() {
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
    if (taken.stopReading)
        session_.SetRunning(false);
}

// Run, the gains and the LED: what the user asks of the device.
void ScopeWindow::SetUpDeviceControls() {
    connect(run, &QPushButton::clicked, this, [this] {
        if (session_.Device() == nullptr)
            return;
        // Run arms a Single trigger again.
        const bool running = session_.Running();
        if (!running)
            instrument_->ArmTrigger();
        session_.SetRunning(!running);
    });
    const std::array<QComboBox*, Channels> gains{gain1, gain2, gain3, gain4};
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // Only a change the user makes is sent, once.
        connect(gains.at(i), &QComboBox::activated, this, [this, c, box = gains.at(i)](int item) {
            if (session_.Device() != nullptr && box->property("sent").toInt() != item) {
                box->setProperty("sent", item);
                session_.ChangeGain(c + 1, item);
            }
        });
        gains.at(i)->setProperty("sent", gains.at(i)->currentIndex());
    }
    connect(led, &QCheckBox::clicked, this, [this] { session_.SwitchLed(led->isChecked()); });
}

// What the session says: the status line, boxes, the Record button, its end;
// and the window's file work, which its close waits for.
void ScopeWindow::SetUpSession() {
    connect(&session_, &LiveSession::status, this, &ScopeWindow::ShowStatus);
    connect(&session_, &LiveSession::statusWithdrawn, this, [this](const QString& text) {
        if (statusText->text() == text)
            ShowStatus(QString());
    });
    connect(&session_, &LiveSession::errorRaised, this, [this](const QString& error) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
    });
    connect(&session_, &LiveSession::recordingChanged, this, [this](bool recording) {
        record->setText(recording ? tr("Stop &recording") : tr("&Record…"));
    });
    connect(&session_, &LiveSession::recoveryUnderWay, this,
            [this](bool underWay) { record->setEnabled(!underWay && !closing_); });
    connect(&session_, &LiveSession::ended, this, &ScopeWindow::Ended);
    // Cleared by FileWorkEnded, before it hands to Finish.
    connect(document_, &ReviewDocument::started, this, [this] { session_.SetBusy(true); });
}

// The device's controls and what the session says of the device.
void ScopeWindow::SetUpDevice() {
    SetUpDeviceControls();
    const std::array<QComboBox*, Channels> gains{gain1, gain2, gain3, gain4};
    connect(&session_, &LiveSession::taken, this, &ScopeWindow::TakeSamples);
    connect(&session_, &LiveSession::faulted, this, &ScopeWindow::ShowFault);
    connect(&session_, &LiveSession::runningChanged, this, &ScopeWindow::ShowRunning);
    // The box shows the gain the device has: after a fault, the one before,
    // and choosing the refused one again sends it again.
    connect(&session_, &LiveSession::gainKept, this, [gains](int channel, int item) {
        QComboBox* box = gains.at(static_cast<std::size_t>(channel - 1));
        box->setCurrentIndex(item);
        box->setProperty("sent", item);
    });
    session_.Start();
}

ScopeWindow::~ScopeWindow() {
    document_->Stop();
    // Said while the window is whole; the session then waits for its threads.
    session_.StopRecording();
}

// After the session has put the batch in the ring and the recording.
void ScopeWindow::TakeSamples(const SampleBatch& batch) {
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

void ScopeWindow::RecordClicked() {
    if (closing_)
        return;
    if (session_.IsRecording()) {
        StopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, tr("Record"), QString(),
                                                      tr("sigrok session files (*.sr)"));
    if (!path.isEmpty())
        RecordTo(path);
}

void ScopeWindow::RecordTo(const QString& path) {
    if (session_.StillWriting(path))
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
    return session_.StartRecording(path, onPartial);
}

void ScopeWindow::RecoverRecording(const QString& path) {
    session_.RecoverRecording(path);
}

void ScopeWindow::StopRecording() {
    session_.StopRecording();
}

void ScopeWindow::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        const QScopedValueRollback inside(inCloseEvent_, true);
        StartClosing();
    }
    // Closed once everything has ended, which may be at once: Finish then
    // leaves the close to this event.
    event->setAccepted(session_.Finished());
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
    // The device stopped, the recordings written: the session's part.
    session_.Close();
}

void ScopeWindow::Finish() {
    session_.Finish();
}

void ScopeWindow::Ended(int status, const QString& unreturned) {
    if (!inCloseEvent_)
        close();
    emit finished(status, unreturned);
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
    session_.KeepSamples(samples);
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
