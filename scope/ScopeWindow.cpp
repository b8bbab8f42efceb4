#include "ScopeWindow.h"

#include "DeviceControls.h"
#include "FaultReport.h"
#include "FrequencyPanel.h"
#include "Partial.h"
#include "PartialQuestion.h"
#include "PlotPicture.h"
#include "Recording.h"
#include "TracePlot.h"
#include "ViewSettings.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>

#include <algorithm>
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

const QString Filter = ScopeWindow::tr("sigrok session files (*.sr);;All files (*)");

// The one local file a drag carries, or "".
QString DraggedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return {};
    const QUrl& url = urls.first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

ScopeWindow::ScopeWindow(double rate, const std::string& hostProgram, QWidget* parent)
    : QMainWindow(parent), Ui_ScopeWindow(), rate_(rate),
      session_(rate, HistorySamples(DefaultKeep, rate), hostProgram) {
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
    statusLine_ = new StatusLine(status);
    statusText = statusLine_->Text();
    fileProgress = statusLine_->Progress();
    cancelFile = statusLine_->Cancel();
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
    spectrum_ = new FrequencyPanel(*this, *document_, this);
    connect(spectrum_, &FrequencyPanel::status, this, &ScopeWindow::ShowStatus);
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
    devices_ = new DeviceControls(*this, session_, this);
    connect(devices_, &DeviceControls::arming, instrument_, &InstrumentPanel::ArmTrigger);
    connect(&session_, &LiveSession::taken, this, &ScopeWindow::TakeSamples);
    connect(&session_, &LiveSession::faulted, this, &ScopeWindow::ShowFault);
    connect(&session_, &LiveSession::runningChanged, this, &ScopeWindow::ShowRunning);
    // Reading from the start, as the session is.
    history_->SetRunning(true);
    instrument_->SetRunning(true);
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
    emit statusChanged(statusLine_->Say(text));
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
        history_->ApplySpan(review_ ? document_->Span(*options.span) : *options.span);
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
    spectrum_->Restore(settings);
    instrument_->ApplyTrigger();
}

void ScopeWindow::SaveSettings() const {
    QSettings settings;
    SaveView(settings, *this, instrument_->Ranges(), saveGeometry());
    spectrum_->Save(settings);
}

void ScopeWindow::ForgetSettings() {
    ForgetViewSettings();
}

void ScopeWindow::SetUpFiles() {
    connect(statusLine_, &StatusLine::cancelled, this, &ScopeWindow::CancelFileWork);
    connect(document_, &ReviewDocument::started, this, [this](const QString& what) {
        statusLine_->StartWork(what);
        ShowStatus(tr("%1…").arg(what));
    });
    connect(document_, &ReviewDocument::progressed, this,
            [this](const QString& what, int permille) {
                statusLine_->ShowWork(permille);
                emit fileProgressed(what, permille);
            });
    connect(document_, &ReviewDocument::ended, this, &ScopeWindow::FileWorkEnded);
    setAcceptDrops(true);
    openDropped_.setSingleShot(true);
    openDropped_.setInterval(0);
    connect(&openDropped_, &QTimer::timeout, this, [this] { OpenInWindow(dropped_); });
    connect(openAction, &QAction::triggered, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("Open recording"), QString(), Filter);
        if (!path.isEmpty())
            OpenInWindow(path);
    });
    connect(exportDataAction, &QAction::triggered, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, tr("Export data"), QString(),
                                                    tr("CSV files (*.csv)"));
        if (path.isEmpty())
            return;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".csv");
        ExportData(path, OnError::Ask);
    });
    connect(previousTrigger, &QPushButton::clicked, this, [this] { SearchTrigger(false); });
    connect(nextTrigger, &QPushButton::clicked, this, [this] { SearchTrigger(true); });
}

// A review window shows the recording in place of its own; the live one
// keeps reading and opens a window beside it.
void ScopeWindow::OpenInWindow(const QString& path) {
    if (review_) {
        OpenRecording(path);
        return;
    }
    auto* review = new ScopeWindow(ReviewMode{});
    review->setAttribute(Qt::WA_DeleteOnClose);
    // Shown at once, its progress and Cancel with it; with nothing to show
    // once the open has failed, it goes.
    connect(review, &ScopeWindow::recordingOpened, review, [review](const QString& error) {
        if (!error.isEmpty() && review->Reviewed() == nullptr)
            review->close();
    });
    review->show();
    review->OpenRecording(path, OnError::Ask);
}

// The live controls go: reading, gains, the LED, Record, the trigger's
// mode and Force. The trigger is a search, by Previous and Next.
void ScopeWindow::SetUpReview() {
    for (QWidget* w : std::initializer_list<QWidget*>{
             run, gain1, gain2, gain3, gain4, gainLabel1, gainLabel2, gainLabel3, gainLabel4, led,
             record, triggerMode, triggerModeLabel, force, triggerState, now})
        w->hide();
    instrument_->SearchRecordings();
    setWindowTitle(tr("Tarvik scope"));
    ShowStatus(tr("Open a recording: File ▸ Open…, or drop one here"));
}

QString ScopeWindow::Refused(const QString& what) {
    QString error = document_->Refused(what);
    if (!error.isEmpty())
        ShowStatus(error);
    return error;
}

void ScopeWindow::CancelFileWork() {
    if (document_->Cancel() && !closing_)
        ShowStatus(tr("%1: cancelling…").arg(document_->What()));
}

void ScopeWindow::FileWorkEnded(ReviewDocument::Work work, const QString& path,
                                const QString& error, bool cancelled) {
    session_.SetBusy(false);
    statusLine_->EndWork();
    if (closing_) {
        // The close waited for this.
        Finish();
        return;
    }
    const bool ask = fileAsk_ == OnError::Ask && !cancelled;
    if (work == ReviewDocument::Work::Open) {
        if (error.isEmpty())
            ShowRecording(path);
        else
            SayFileError(error, ask);
        emit recordingOpened(error);
        return;
    }
    if (error.isEmpty())
        ShowStatus(tr("Exported the samples in view to %1").arg(path));
    else
        SayFileError(error, ask);
    emit dataExported(error);
}

void ScopeWindow::SayFileError(const QString& error, bool ask) {
    ShowStatus(error);
    if (ask)
        QMessageBox::critical(this, QCoreApplication::applicationName(), error);
}

void ScopeWindow::OpenRecording(const QString& path, OnError onError) {
    const QString what = tr("Opening %1").arg(QFileInfo(path).fileName());
    if (const QString refused = Refused(what); !refused.isEmpty()) {
        emit recordingOpened(refused);
        return;
    }
    fileAsk_ = onError;
    document_->Open(path);
}

void ScopeWindow::ShowRecording(const QString& path) {
    const Recording& recording = *document_->Shown();
    rate_ = static_cast<double>(recording.Rate());
    instrument_->SetRate(rate_);
    history_->SetRate(rate_);
    instrument_->SetValueScale(recording.Scale());
    instrument_->ShowRecordingChannels(recording);
    const auto samples = static_cast<double>(recording.Samples());
    plot->SetRing(&recording.Overview(), rate_);
    plot->SetSession(std::pair<double, double>{0, samples});
    plot->SetTimeZero(std::nullopt);
    plot->PlaceView(0, std::max(samples, TracePlot::MinimumSamples));
    setWindowTitle(tr("%1 – Tarvik scope").arg(QFileInfo(path).fileName()));
    setWindowFilePath(path);
    ShowStatus(document_->Summary(path));
}

// Zoomed in past the overview's detail, the view's raw samples are read
// from the file.
void ScopeWindow::ChooseReviewRing() {
    if (const QString error = document_->ChooseRing(*plot); !error.isEmpty())
        ShowStatus(error);
}

bool ScopeWindow::SearchTrigger(bool forward) {
    if (document_->Shown() == nullptr)
        return false;
    QString said;
    const bool found =
        document_->Search(*plot, instrument_->TriggerEngine().Settings(), forward, said);
    ShowStatus(said);
    return found;
}

QString ScopeWindow::ApplyReviewOptions(const ScopeOptions& options) {
    QString error = document_->Place(*plot, options, instrument_->TriggerEngine().Settings());
    if (!error.isEmpty())
        ShowStatus(error);
    return error;
}

void ScopeWindow::ExportData(const QString& path, OnError onError) {
    const QString what = tr("Exporting to %1").arg(QFileInfo(path).fileName());
    if (const QString refused = Refused(what); !refused.isEmpty()) {
        emit dataExported(refused);
        return;
    }
    std::array<bool, Channels> shown{};
    for (int c = 0; c < Channels; ++c)
        shown.at(static_cast<std::size_t>(c)) = plot->Shown(c);
    fileAsk_ = onError;
    const std::optional<QString> written =
        document_->Export(path, plot->CurrentView(1), shown, Ring(), rate_);
    // A recording's is written in the file thread, and said when it ends.
    if (!written)
        return;
    if (written->isEmpty())
        ShowStatus(tr("Exported the samples in view to %1").arg(path));
    else
        SayFileError(*written, onError == OnError::Ask);
    emit dataExported(*written);
}

void ScopeWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DraggedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ScopeWindow::dropEvent(QDropEvent* event) {
    const QString path = DraggedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has ended: a message box inside it would hold the
    // dragging program.
    dropped_ = path;
    openDropped_.start();
}
