// Recordings in the scope's view: opened (File > Open..., a drop, the
// command line) into a window that never calls the library, searched for
// the trigger's crossings, and the samples in view exported as CSV. A
// file is read and written in a thread of its own, so that the window
// (and a live one's device and recorder) answers meanwhile.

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
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

struct FileJob {
    std::atomic<bool> cancel{false};
    std::string error;
    // When the worker last told the window how far it was.
    std::chrono::steady_clock::time_point said;
};

namespace {

// The progress bar moves at most this often: enough to be seen moving.
constexpr std::chrono::milliseconds ProgressEvery{50};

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

void ScopeWindow::SetUpFiles() {
    fileProgress = new QProgressBar(status);
    fileProgress->setObjectName(QStringLiteral("fileProgress"));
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
    connect(this, &ScopeWindow::fileWorkPosted, this, &ScopeWindow::ShowFileProgress,
            Qt::QueuedConnection);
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
    previousTrigger->show();
    nextTrigger->show();
    {
        const QSignalBlocker quiet(triggerMode);
        triggerMode->setCurrentIndex(static_cast<int>(TriggerMode::Normal));
    }
    ApplyTrigger();
    setWindowTitle(tr("Tarvik scope"));
    ShowStatus(tr("Open a recording: File ▸ Open…, or drop one here"));
}

QString ScopeWindow::Refused(const QString& what) {
    if (fileThread_ == nullptr)
        return {};
    QString error =
        tr("%1: not now, %2 first; Cancel (Esc) ends that").arg(what, fileWhat_.toLower());
    ShowStatus(error);
    return error;
}

QString ScopeWindow::StartFileWork(const QString& what, FileWork work,
                                   std::function<void(const QString&, bool)> ended) {
    if (QString refused = Refused(what); !refused.isEmpty())
        return refused;
    auto job = std::make_shared<FileJob>();
    // Called in the file thread: the window hears of it by a queued signal,
    // whose call goes with the window should it go first.
    auto progress = [this, job](uint64_t done, uint64_t total) {
        if (job->cancel.load())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - job->said >= ProgressEvery || done >= total) {
            job->said = now;
            const int permille = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
            emit fileWorkPosted(permille, QPrivateSignal());
        }
        return true;
    };
    fileThread_ = QThread::create([job, work = std::move(work), progress = std::move(progress)] {
        job->error = work(progress);
    });
    fileThread_->setObjectName(QStringLiteral("file"));
    connect(fileThread_, &QThread::finished, this, &ScopeWindow::FileWorkEnded);
    fileJob_ = std::move(job);
    fileWhat_ = what;
    fileEnded_ = std::move(ended);
    fileProgress->setValue(0);
    fileProgress->setFormat(tr("%1 %p%").arg(what));
    fileProgress->show();
    cancelFile->show();
    ShowStatus(tr("%1…").arg(what));
    fileThread_->start();
    return {};
}

void ScopeWindow::ShowFileProgress(int permille) {
    if (fileThread_ == nullptr)
        return;
    fileProgress->setValue(permille);
    emit fileProgressed(fileWhat_, permille);
}

void ScopeWindow::CancelFileWork() {
    if (fileJob_ == nullptr || fileJob_->cancel.exchange(true))
        return;
    if (!closing_)
        ShowStatus(tr("%1: cancelling…").arg(fileWhat_));
}

void ScopeWindow::FileWorkEnded() {
    if (fileThread_ == nullptr)
        return;
    fileThread_->wait();
    delete std::exchange(fileThread_, nullptr);
    const std::shared_ptr<FileJob> job = std::exchange(fileJob_, nullptr);
    const auto ended = std::exchange(fileEnded_, nullptr);
    fileProgress->hide();
    cancelFile->hide();
    if (closing_) {
        // The close waited for this.
        Finish();
        return;
    }
    ended(QString::fromStdString(job->error), job->cancel.load());
}

void ScopeWindow::StopFileWork() {
    if (fileThread_ == nullptr)
        return;
    fileJob_->cancel = true;
    fileThread_->wait();
    delete std::exchange(fileThread_, nullptr);
    fileJob_.reset();
}

void ScopeWindow::OpenRecording(const QString& path, OnError onError) {
    // Read into a Recording of its own, shown only once whole: until then,
    // and after a failure or Cancel, the one shown before stays.
    auto recording = std::make_shared<Recording>();
    const QString refused = StartFileWork(
        tr("Opening %1").arg(QFileInfo(path).fileName()),
        [recording, name = path.toStdString()](const Recording::Progress& progress) {
            return recording->Open(name, progress);
        },
        [this, recording, path, onError](const QString& error, bool cancelled) {
            if (error.isEmpty()) {
                ShowRecording(recording, path);
            } else {
                ShowStatus(error);
                if (onError == OnError::Ask && !cancelled)
                    QMessageBox::critical(this, QCoreApplication::applicationName(), error);
            }
            emit recordingOpened(error);
        });
    if (!refused.isEmpty())
        emit recordingOpened(refused);
}

void ScopeWindow::ShowRecording(std::shared_ptr<Recording> recording, const QString& path) {
    recording_ = std::move(recording);
    rate_ = static_cast<double>(recording_->Rate());
    SetValueScale(recording_->Scale());
    ShowRecordingChannels();
    const auto samples = static_cast<double>(recording_->Samples());
    plot->SetRing(&recording_->Overview(), rate_);
    plot->SetSession(std::pair<double, double>{0, samples});
    plot->SetTimeZero(std::nullopt);
    plot->PlaceView(0, std::max(samples, TracePlot::MinimumSamples));
    setWindowTitle(tr("%1 – Tarvik scope").arg(QFileInfo(path).fileName()));
    setWindowFilePath(path);
    QString said = tr("%1: %2 samples at %3 Hz, %4")
                       .arg(QFileInfo(path).fileName())
                       .arg(recording_->Samples())
                       .arg(recording_->Rate())
                       .arg(DurationText(samples / rate_));
    if (!recording_->Skipped().empty()) {
        QStringList skipped;
        for (const std::string& name : recording_->Skipped())
            skipped << QString::fromStdString(name);
        said += tr("; not shown: %1").arg(skipped.join(QStringLiteral(", ")));
    }
    ShowStatus(said);
}

// The lanes take the recording's channel names and ranges; a lane it has no
// channel for is off.
void ScopeWindow::ShowRecordingChannels() {
    const std::array<QGroupBox*, Channels> groups{channel1, channel2, channel3, channel4};
    const std::array<QCheckBox*, Channels> shows{show1, show2, show3, show4};
    const SampleRing& overview = recording_->Overview();
    const std::array<MinMax, Channels> extremes = overview.AllExtremes(0, overview.Size());
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const bool held = c < recording_->Channels();
        const QString name =
            held ? QString::fromStdString(recording_->Names().at(i)) : tr("CH%1").arg(c + 1);
        groups.at(i)->setTitle(name);
        plot->SetName(c, name);
        shows.at(i)->setChecked(held);
        shows.at(i)->setEnabled(held);
        groups.at(i)->setEnabled(held);
        ranges_.at(i) = ChannelRange();
        if (held)
            ranges_.at(i).See(extremes.at(i));
        ShowRange(c);
    }
}

// Zoomed in past the overview's detail, the view's raw samples are read
// from the file.
void ScopeWindow::ChooseReviewRing() {
    if (recording_ == nullptr)
        return;
    const View view = plot->CurrentView(std::max(1, plot->TraceArea().width()));
    std::string error;
    const SampleRing& ring = recording_->For(view.start, view.span, view.width, error);
    if (!error.empty())
        ShowStatus(QString::fromStdString(error));
    plot->SetRing(&ring, rate_);
}

const SampleRing& ScopeWindow::ViewRing() const {
    return plot->Ring() != nullptr ? *plot->Ring() : ring_;
}

bool ScopeWindow::SearchTrigger(bool forward) {
    if (recording_ == nullptr)
        return false;
    const TriggerSettings& settings = trigger_.Settings();
    const View view = plot->CurrentView(1);
    const double from =
        plot->HasTimeZero() ? plot->TimeZero() : view.start + settings.position * view.span;
    std::string error;
    const std::optional<double> crossing = recording_->FindCrossing(settings, from, forward, error);
    if (!error.empty()) {
        ShowStatus(QString::fromStdString(error));
        return false;
    }
    if (!crossing) {
        ShowStatus(forward ? tr("No crossing of the trigger's level after this one")
                           : tr("No crossing of the trigger's level before this one"));
        return false;
    }
    plot->PlaceView(*crossing - settings.position * view.span, view.span, TracePlot::Edges::Free);
    plot->SetTimeZero(*crossing);
    ShowStatus(tr("Trigger at %1 s").arg(*crossing / rate_, 0, 'f', 6));
    return true;
}

double ScopeWindow::ReviewSpan(double seconds) const {
    const double whole =
        std::max(static_cast<double>(recording_->Samples()), TracePlot::MinimumSamples);
    return std::clamp(seconds, TracePlot::MinimumSamples / rate_, whole / rate_);
}

QString ScopeWindow::ApplyReviewOptions(const ScopeOptions& options) {
    if (recording_ == nullptr)
        return {};
    const auto samples = static_cast<double>(recording_->Samples());
    const double from = options.from.value_or(0) * rate_;
    if (from >= samples && samples > 0) {
        QString error = tr("--from %1: the recording is only %2 long")
                            .arg(*options.from)
                            .arg(DurationText(samples / rate_));
        ShowStatus(error);
        return error;
    }
    const double span = options.span ? ReviewSpan(*options.span) * rate_ : samples - from;
    plot->PlaceView(from, span);
    if (!options.trigger)
        return {};
    // The first crossing at or after --from.
    std::string failure;
    const TriggerSettings& settings = trigger_.Settings();
    const std::optional<double> crossing =
        recording_->FindCrossing(settings, from - 0.5, true, failure);
    QString error = QString::fromStdString(failure);
    if (error.isEmpty() && !crossing)
        error = tr("--trigger: no crossing of %1 at or after %2 s")
                    .arg(settings.level)
                    .arg(options.from.value_or(0));
    if (!error.isEmpty()) {
        ShowStatus(error);
        return error;
    }
    const double shown = plot->CurrentView(1).span;
    plot->PlaceView(*crossing - settings.position * shown, shown, TracePlot::Edges::Free);
    plot->SetTimeZero(*crossing);
    return {};
}

void ScopeWindow::ExportData(const QString& path, OnError onError) {
    const auto said = [this, path, onError](const QString& error, bool cancelled) {
        if (error.isEmpty()) {
            ShowStatus(tr("Exported the samples in view to %1").arg(path));
        } else {
            ShowStatus(error);
            if (onError == OnError::Ask && !cancelled)
                QMessageBox::critical(this, QCoreApplication::applicationName(), error);
        }
        emit dataExported(error);
    };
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
    if (recording_ != nullptr) {
        // Read from the file by a reader of its own: nothing the window holds.
        const auto samples = static_cast<double>(recording_->Samples());
        const auto first = static_cast<uint64_t>(std::clamp(std::ceil(view.start), 0.0, samples));
        const auto last = static_cast<uint64_t>(std::clamp(std::ceil(view.End()), 0.0, samples));
        const QString refused = StartFileWork(
            what,
            [out = path.toStdString(), file = recording_->Path(), first, last,
             channels](const CsvProgress& progress) {
                return WriteRecordingCsv(out, file, first, last, channels, progress);
            },
            said);
        if (!refused.isEmpty())
            emit dataExported(refused);
        return;
    }
    // The live history, at most MostHistorySamples, is written here: the
    // ring it is read from takes samples on this thread.
    const std::string error =
        WriteRingCsv(path.toStdString(), ring_, ring_.FirstAtOrAfter(view.start),
                     ring_.FirstAtOrAfter(view.End()), channels, names, rate_, ring_.Origin());
    said(QString::fromStdString(error), false);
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
