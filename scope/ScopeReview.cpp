// Recordings in the scope's view: opened (File > Open..., a drop, the
// command line) into a window that never calls the library, searched for
// the trigger's crossings, and the samples in view exported as CSV.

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

#include <algorithm>
#include <cmath>

namespace {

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
        if (const QString error = ExportData(path); !error.isEmpty()) {
            ShowStatus(error);
            QMessageBox::critical(this, QCoreApplication::applicationName(), error);
        } else {
            ShowStatus(tr("Exported the samples in view to %1").arg(path));
        }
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
    if (!review->OpenRecording(path, OnError::Ask).isEmpty()) {
        review->close();
        return;
    }
    review->show();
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

QString ScopeWindow::OpenRecording(const QString& path, OnError onError) {
    auto recording = std::make_unique<Recording>();
    if (const std::string error = recording->Open(path.toStdString()); !error.empty()) {
        QString text = QString::fromStdString(error);
        ShowStatus(text);
        if (onError == OnError::Ask)
            QMessageBox::critical(this, QCoreApplication::applicationName(), text);
        return text;
    }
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
    return {};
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
    const double span =
        options.span ? std::min(*options.span * rate_, std::max(samples, TracePlot::MinimumSamples))
                     : samples - from;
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

QString ScopeWindow::ExportData(const QString& path) const {
    const View view = plot->CurrentView(1);
    std::vector<int> channels;
    std::vector<std::string> names;
    for (int c = 0; c < Channels; ++c) {
        if (plot->Shown(c)) {
            channels.push_back(c);
            names.push_back(QStringLiteral("CH%1").arg(c + 1).toStdString());
        }
    }
    std::string error;
    if (recording_ != nullptr) {
        const auto samples = static_cast<double>(recording_->Samples());
        const auto first = static_cast<uint64_t>(std::clamp(std::ceil(view.start), 0.0, samples));
        const auto last = static_cast<uint64_t>(std::clamp(std::ceil(view.End()), 0.0, samples));
        error = WriteRecordingCsv(path.toStdString(), recording_->Path(), first, last, channels);
    } else {
        error =
            WriteRingCsv(path.toStdString(), ring_, ring_.FirstAtOrAfter(view.start),
                         ring_.FirstAtOrAfter(view.End()), channels, names, rate_, ring_.Origin());
    }
    return QString::fromStdString(error);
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
