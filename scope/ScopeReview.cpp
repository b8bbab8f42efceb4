
/*
 * Opens sigrok recordings, exports the samples in view as CSV and steps through a recording's
 * trigger crossings. Menu actions and drops reach OpenInWindow or ExportData; longer work goes to
 * document_, whose started, progressed and ended signals drive the progress bar and Cancel, and
 * FileWorkEnded turns the end into a shown recording or a message. fileAsk_ carries the choice
 * between a message box and the status line alone from the request to that end. Positions in the
 * plot are counted in samples, and rate_ converts them to and from seconds.
 */
#include "ScopeWindow.h"

#include "Axes.h"
#include "Recording.h"
#include "TracePlot.h"
#include "ViewCsv.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString Filter = ScopeWindow::tr("sigrok session files (*.sr);;All files (*)");

// The one local file a drag carries, or "".
QString DraggedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Several files are refused together, instead of opening the first and dropping the rest
    // without a word.
    if (urls.size() != 1)
        return {};
    const QUrl& url = urls.first();
    // A link that is no local file also gives "", which both drag handlers take as nothing to
    // open.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

void ScopeWindow::SetUpFiles() {
    fileProgress = new QProgressBar(status);
    fileProgress->setObjectName(QStringLiteral("fileProgress"));
    // The range matches the permille that progressed brings, so the value goes in unscaled: 375
    // reads as 37%.
    fileProgress->setRange(0, 1000);
    fileProgress->setMaximumWidth(fontMetrics().averageCharWidth() * 40);
    fileProgress->hide();
    cancelFile = new QPushButton(tr("Cancel"), status);
    cancelFile->setObjectName(QStringLiteral("cancelFile"));
    // Only while it shows, so Esc means nothing else the rest of the time.
    cancelFile->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelFile->setToolTip(tr("Cancel (Esc)"));
    cancelFile->hide();
    // No taller than the line of text: the status bar counts them hidden
    // too, and the plot keeps its height.
    const int line = statusText->sizeHint().height();
    fileProgress->setMaximumHeight(line);
    cancelFile->setMaximumHeight(line);
    cancelFile->setFlat(true);
    status->addPermanentWidget(fileProgress);
    status->addPermanentWidget(cancelFile);
    connect(cancelFile, &QPushButton::clicked, this, &ScopeWindow::CancelFileWork);
    connect(document_, &ReviewDocument::started, this, [this](const QString& what) {
        // The bar still holds the value the last work ended at, so it starts over before it is
        // shown.
        fileProgress->setValue(0);
        // arg() fills in %1 alone; %p stays in the text for the bar to replace with the
        // percentage.
        fileProgress->setFormat(tr("%1 %p%").arg(what));
        fileProgress->show();
        cancelFile->show();
        ShowStatus(tr("%1…").arg(what));
    });
    connect(document_, &ReviewDocument::progressed, this,
            [this](const QString& what, int permille) {
                fileProgress->setValue(permille);
                emit fileProgressed(what, permille);
            });
    connect(document_, &ReviewDocument::ended, this, &ScopeWindow::FileWorkEnded);
    setAcceptDrops(true);
    openDropped_.setSingleShot(true);
    // With no interval the timer fires once control is back in the event loop. A second drop
    // before then restarts it, so the path last put in dropped_ is the one opened.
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
        // A name without an ending gets one: "run1" becomes "run1.csv", while "run1.txt" stays as
        // typed.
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
    // The window frees itself on close, but closeEvent accepts the close only when the session has
    // finished, so file work under way delays the deletion.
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
    // Hidden, not deleted: code shared with the live window, such as ShowClosing and SaveSettings,
    // still uses some of these widgets.
    for (QWidget* w : std::initializer_list<QWidget*>{
             run, gain1, gain2, gain3, gain4, gainLabel1, gainLabel2, gainLabel3, gainLabel4, led,
             record, triggerMode, triggerModeLabel, force, triggerState, now})
        w->hide();
    instrument_->SearchRecordings();
    setWindowTitle(tr("Tarvik scope"));
    ShowStatus(tr("Open a recording: File ▸ Open…, or drop one here"));
}

// Asks document_ whether it can take new work; a text back means no. The text is shown here, but
// the caller must still emit its own signal, since no work starts whose end would do it.
QString ScopeWindow::Refused(const QString& what) {
    QString error = document_->Refused(what);
    if (!error.isEmpty())
        ShowStatus(error);
    return error;
}

// This is a request: the bar and the button stay until the ended signal reaches FileWorkEnded.
// While closing, the message is left out.
void ScopeWindow::CancelFileWork() {
    if (document_->Cancel() && !closing_)
        ShowStatus(tr("%1: cancelling…").arg(document_->What()));
}

void ScopeWindow::FileWorkEnded(ReviewDocument::Work work, const QString& path,
                                const QString& error, bool cancelled) {
    // Pairs with SetBusy(true) on started, and has to come before Finish, which would otherwise
    // find the session still busy with this work.
    session_.SetBusy(false);
    fileProgress->hide();
    cancelFile->hide();
    // While closing, the result is neither shown nor signalled, whether the work succeeded or
    // failed.
    if (closing_) {
        // The close waited for this.
        Finish();
        return;
    }
    // A user who cancelled knows why the work ended, so the text goes to the status line without a
    // box.
    const bool ask = fileAsk_ == OnError::Ask && !cancelled;
    if (work == ReviewDocument::Work::Open) {
        if (error.isEmpty())
            ShowRecording(path);
        else
            SayFileError(error, ask);
        // Emitted after ShowRecording, so that a listener finds the new rate, channels and view in
        // place.
        emit recordingOpened(error);
        return;
    }
    if (error.isEmpty())
        ShowStatus(tr("Exported the samples in view to %1").arg(path));
    else
        SayFileError(error, ask);
    emit dataExported(error);
}

// The status line is set first, since the message box blocks here until it is dismissed.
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
    // Set only after the refusal check: work already running keeps the way its own caller wants
    // errors told.
    fileAsk_ = onError;
    document_->Open(path);
}

void ScopeWindow::ShowRecording(const QString& path) {
    const Recording& recording = *document_->Shown();
    // The rate comes first, as the panels, the plot and the duration below are all given values
    // based on it.
    rate_ = static_cast<double>(recording.Rate());
    instrument_->SetRate(rate_);
    history_->SetRate(rate_);
    instrument_->SetValueScale(recording.Scale());
    ShowRecordingChannels();
    const auto samples = static_cast<double>(recording.Samples());
    plot->SetRing(&recording.Overview(), rate_);
    plot->SetSession(std::pair<double, double>{0, samples});
    // The mark of the last recording's crossing goes; SearchTrigger would otherwise start from it
    // in the new one.
    plot->SetTimeZero(std::nullopt);
    // A recording shorter than MinimumSamples, even an empty one, still gets a view that wide, so
    // the span is not zero.
    plot->PlaceView(0, std::max(samples, TracePlot::MinimumSamples));
    setWindowTitle(tr("%1 – Tarvik scope").arg(QFileInfo(path).fileName()));
    setWindowFilePath(path);
    QString said = tr("%1: %2 samples at %3 Hz, %4")
                       .arg(QFileInfo(path).fileName())
                       .arg(recording.Samples())
                       .arg(recording.Rate())
                       .arg(DurationText(samples / rate_));
    if (!recording.Skipped().empty()) {
        QStringList skipped;
        for (const std::string& name : recording.Skipped())
            skipped << QString::fromStdString(name);
        said += tr("; not shown: %1").arg(skipped.join(QStringLiteral(", ")));
    }
    ShowStatus(said);
}

// The lanes take the recording's channel names and ranges; a lane it has no
// channel for is off.
void ScopeWindow::ShowRecordingChannels() {
    const Recording& recording = *document_->Shown();
    const std::array<QGroupBox*, Channels> groups{channel1, channel2, channel3, channel4};
    const std::array<QCheckBox*, Channels> shows{show1, show2, show3, show4};
    const SampleRing& overview = recording.Overview();
    // Taken over the whole overview and not the view, so a lane's range fits the recording from
    // end to end.
    const std::array<MinMax, Channels> extremes = overview.AllExtremes(0, overview.Size());
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // With two channels recorded, lanes 0 and 1 take their names and ranges, while lanes 2 and
        // 3 become CH3 and CH4, unchecked and disabled. Names().at(i) is evaluated for held lanes
        // alone, as it would throw past the end.
        const bool held = c < recording.Channels();
        const QString name =
            held ? QString::fromStdString(recording.Names().at(i)) : tr("CH%1").arg(c + 1);
        groups.at(i)->setTitle(name);
        plot->SetName(c, name);
        // A change here emits toggled, and the handler made in SetUpWindow passes it on to the
        // plot.
        shows.at(i)->setChecked(held);
        shows.at(i)->setEnabled(held);
        groups.at(i)->setEnabled(held);
        instrument_->ResetRange(c, held ? std::optional<MinMax>(extremes.at(i)) : std::nullopt);
    }
}

// Zoomed in past the overview's detail, the view's raw samples are read
// from the file.
void ScopeWindow::ChooseReviewRing() {
    if (document_->Shown() == nullptr)
        return;
    // The width tells RingFor how much detail can be drawn; it is kept at one or more for a plot
    // area with no width yet.
    const View view = plot->CurrentView(std::max(1, plot->TraceArea().width()));
    QString error;
    const SampleRing& ring = document_->RingFor(view, view.width, error);
    if (!error.isEmpty())
        ShowStatus(error);
    // The plot is given a pointer into what document_ holds, so the ring must outlive its use
    // there. After an error the ring returned beside it is set all the same.
    plot->SetRing(&ring, rate_);
}

bool ScopeWindow::SearchTrigger(bool forward) {
    if (document_->Shown() == nullptr)
        return false;
    const TriggerSettings& settings = instrument_->TriggerEngine().Settings();
    const View view = plot->CurrentView(1);
    // Starts from the crossing found last, so repeated clicks step along; without one, from the
    // trigger's place in the view. A view from 1000 spanning 500 with position 0.2 starts at 1100.
    const double from =
        plot->HasTimeZero() ? plot->TimeZero() : view.start + settings.position * view.span;
    QString error;
    const std::optional<double> crossing = document_->FindCrossing(settings, from, forward, error);
    if (!error.isEmpty()) {
        ShowStatus(error);
        return false;
    }
    if (!crossing) {
        ShowStatus(forward ? tr("No crossing of the trigger's level after this one")
                           : tr("No crossing of the trigger's level before this one"));
        return false;
    }
    // Keeps the span and puts the crossing at the trigger's place: 3000 with span 500 and position
    // 0.2 starts the view at 2900. A crossing at 50 would start it at -50, before the first
    // sample, hence the free edges.
    plot->PlaceView(*crossing - settings.position * view.span, view.span, TracePlot::Edges::Free);
    // This is also where the next search starts.
    plot->SetTimeZero(*crossing);
    ShowStatus(tr("Trigger at %1 s").arg(*crossing / rate_, 0, 'f', 6));
    return true;
}

// Places the view by --from and --span, then moves it to a crossing if --trigger is given. Returns
// "" on success and also when no recording is shown; other text has already been put in the status
// line.
QString ScopeWindow::ApplyReviewOptions(const ScopeOptions& options) {
    if (document_->Shown() == nullptr)
        return {};
    const auto samples = static_cast<double>(document_->Shown()->Samples());
    const double from = options.from.value_or(0) * rate_;
    // An empty recording passes, as no start could lie inside it. Past this test from is above
    // zero, so options.from is set and may be dereferenced.
    if (from >= samples && samples > 0) {
        QString error = tr("--from %1: the recording is only %2 long")
                            .arg(*options.from)
                            .arg(DurationText(samples / rate_));
        ShowStatus(error);
        return error;
    }
    // Without --span the view runs to the end: from 2000 of 5000 samples it spans 3000.
    const double span = options.span ? document_->Span(*options.span) * rate_ : samples - from;
    plot->PlaceView(from, span);
    if (!options.trigger)
        return {};
    // The first crossing at or after --from.
    QString error;
    const TriggerSettings& settings = instrument_->TriggerEngine().Settings();
    // FindCrossing looks beyond the position it is given, so starting half a sample early lets a
    // crossing exactly at --from count: 2000 is searched from 1999.5.
    const std::optional<double> crossing =
        document_->FindCrossing(settings, from - 0.5, true, error);
    if (error.isEmpty() && !crossing)
        error = tr("--trigger: no crossing of %1 at or after %2 s")
                    .arg(settings.level)
                    .arg(options.from.value_or(0));
    // With no error left, crossing holds a value, which the lines below rely on.
    if (!error.isEmpty()) {
        ShowStatus(error);
        return error;
    }
    // Read back from the plot, so that the move keeps the span it really shows.
    const double shown = plot->CurrentView(1).span;
    plot->PlaceView(*crossing - settings.position * shown, shown, TracePlot::Edges::Free);
    plot->SetTimeZero(*crossing);
    return {};
}

// A shown recording is exported by document_, and FileWorkEnded emits dataExported later; the live
// history is written before this returns, and the signal is emitted here.
void ScopeWindow::ExportData(const QString& path, OnError onError) {
    const QString what = tr("Exporting to %1").arg(QFileInfo(path).fileName());
    if (const QString refused = Refused(what); !refused.isEmpty()) {
        emit dataExported(refused);
        return;
    }
    const View view = plot->CurrentView(1);
    std::vector<int> channels;
    std::vector<std::string> names;
    for (int c = 0; c < Channels; ++c) {
        if (plot->Shown(c)) {
            channels.push_back(c);
            names.push_back(QStringLiteral("CH%1").arg(c + 1).toStdString());
        }
    }
    if (const std::shared_ptr<Recording>& recording = document_->Shown()) {
        // Read from the file by a reader of its own: nothing the window holds.
        const auto samples = static_cast<double>(recording->Samples());
        // Rounding up takes the samples at or after each bound, the end excluded: a view from 10.2
        // to 20.6 gives 11 and 21, so sample 20 is the last. Clamping comes before the cast,
        // because a view can start below zero and a negative double has no defined unsigned value.
        const auto first = static_cast<uint64_t>(std::clamp(std::ceil(view.start), 0.0, samples));
        const auto last = static_cast<uint64_t>(std::clamp(std::ceil(view.End()), 0.0, samples));
        fileAsk_ = onError;
        document_->Export(path, first, last, std::move(channels));
        return;
    }
    // The live history, at most MostHistorySamples, is written here: the
    // ring it is read from takes samples on this thread.
    const SampleRing& ring = Ring();
    const QString error = QString::fromStdString(
        WriteRingCsv(path.toStdString(), ring, ring.FirstAtOrAfter(view.start),
                     ring.FirstAtOrAfter(view.End()), channels, names, rate_, ring.Origin()));
    if (error.isEmpty())
        ShowStatus(tr("Exported the samples in view to %1").arg(path));
    else
        SayFileError(error, onError == OnError::Ask);
    emit dataExported(error);
}

// Qt delivers no drop to a widget that has not accepted the drag's entry, so files are filtered
// here as well as in dropEvent.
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
