/*
 * Holds the recording under review and does its slow file work, opening and exporting, in one
 * worker thread at a time. Run starts a job, the worker's progress comes back through a queued
 * signal, and Finished collects the result in the document's own thread and emits ended. Job and
 * document share a FileJob, where cancel is the one field both sides touch while the worker runs.
 * The other methods place the plot's view, find trigger crossings and compute sums on the open
 * recording, with positions counted in samples.
 */
#include "ReviewDocument.h"

#include "Envelope.h"
#include "HistoryNavigator.h"
#include "Options.h"
#include "TracePlot.h"
#include "ViewCsv.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

// Shared by the worker and the document. The worker writes error, which needs no lock because
// Finished reads it only after waiting for the thread; said is used by the worker alone.
struct FileJob {
    ReviewDocument::Work work = ReviewDocument::Work::Open;
    QString path;
    std::atomic<bool> cancel{false};
    std::string error;
    // When the worker last told the window how far it was.
    std::chrono::steady_clock::time_point said;
    // Open's recording, shown once whole.
    std::shared_ptr<Recording> opened;
};

namespace {

// The progress bar moves at most this often: enough to be seen moving.
constexpr std::chrono::milliseconds ProgressEvery{50};

} // namespace

ReviewDocument::ReviewDocument(QObject* parent) : QObject(parent) {
    connect(
        this, &ReviewDocument::posted, this,
        [this](int permille) {
            // A queued call can arrive after the job has ended or been stopped; without this test
            // it would report progress for no job.
            if (thread_ != nullptr)
                emit progressed(what_, permille);
        },
        Qt::QueuedConnection);
}

ReviewDocument::~ReviewDocument() {
    Stop();
}

QString ReviewDocument::Refused(const QString& what) const {
    if (thread_ == nullptr)
        return {};
    return tr("%1: not now, %2 first; Cancel (Esc) ends that").arg(what, what_.toLower());
}

QString ReviewDocument::Run(Work work, const QString& path, const QString& what, FileWork run,
                            std::shared_ptr<Recording> opened) {
    // One job at a time: thread_ and job_ hold a single one, and what_ names it.
    if (QString refused = Refused(what); !refused.isEmpty())
        return refused;
    auto job = std::make_shared<FileJob>();
    job->work = work;
    job->path = path;
    job->opened = std::move(opened);
    // Called in the file thread: the document hears of it by a queued
    // signal, whose call goes with the document should it go first.
    auto progress = [this, job](uint64_t done, uint64_t total) {
        // False asks the file work to stop. Cancelling therefore takes effect at the next progress
        // call, not at once.
        if (job->cancel.load())
            return false;
        const auto now = std::chrono::steady_clock::now();
        // The last step is reported whatever the time, so that the bar reaches its end.
        if (now - job->said >= ProgressEvery || done >= total) {
            job->said = now;
            // In thousandths: 250 of 2000 gives 125. A total of 0 counts as done and avoids a
            // division by zero.
            const int permille = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
            emit posted(permille, QPrivateSignal());
        }
        return true;
    };
    thread_ = QThread::create([job, run = std::move(run), progress = std::move(progress)] {
        job->error = run(progress);
    });
    thread_->setObjectName(QStringLiteral("file"));
    connect(thread_, &QThread::finished, this, &ReviewDocument::Finished);
    job_ = std::move(job);
    what_ = what;
    emit started(what);
    thread_->start();
    return {};
}

QString ReviewDocument::Open(const QString& path) {
    // The worker fills a new Recording while recording_ stays usable; Finished puts the new one in
    // its place only if there was no error.
    auto recording = std::make_shared<Recording>();
    return Run(
        Work::Open, path, tr("Opening %1").arg(QFileInfo(path).fileName()),
        [recording, name = path.toStdString()](const Progress& progress) {
            return recording->Open(name, progress);
        },
        recording);
}

std::optional<QString> ReviewDocument::Export(const QString& path, const View& view,
                                              const std::array<bool, Channels>& shown,
                                              const SampleRing& ring, double rate) {
    std::vector<int> channels;
    std::vector<std::string> names;
    for (int c = 0; c < Channels; ++c) {
        if (shown.at(static_cast<std::size_t>(c))) {
            channels.push_back(c);
            names.push_back(QStringLiteral("CH%1").arg(c + 1).toStdString());
        }
    }
    if (recording_ == nullptr) {
        // The live history, at most MostHistorySamples, is written here: the
        // ring it is read from takes samples on this thread.
        return QString::fromStdString(
            WriteRingCsv(path.toStdString(), ring, ring.FirstAtOrAfter(view.start),
                         ring.FirstAtOrAfter(view.End()), channels, names, rate, ring.Origin()));
    }
    const auto samples = static_cast<double>(recording_->Samples());
    // ceil gives the first sample at or after a time, as FirstAtOrAfter does for the live ring: a
    // start of 10.2 gives 11. Clamping comes before the cast, because casting a negative double to
    // an unsigned type is undefined.
    const auto first = static_cast<uint64_t>(std::clamp(std::ceil(view.start), 0.0, samples));
    const auto last = static_cast<uint64_t>(std::clamp(std::ceil(view.End()), 0.0, samples));
    Run(
        Work::Export, path, tr("Exporting to %1").arg(QFileInfo(path).fileName()),
        [out = path.toStdString(), file = recording_->Path(), first, last,
         channels = std::move(channels)](const Progress& progress) {
            return WriteRecordingCsv(out, file, first, last, channels, progress);
        },
        nullptr);
    return std::nullopt;
}

QString ReviewDocument::Summary(const QString& path) const {
    // A recording must be open, as it is used without a test. 5000 samples at 1000 Hz last 5 s.
    const auto samples = static_cast<double>(recording_->Samples());
    QString said = tr("%1: %2 samples at %3 Hz, %4")
                       .arg(QFileInfo(path).fileName())
                       .arg(recording_->Samples())
                       .arg(recording_->Rate())
                       .arg(DurationText(samples / static_cast<double>(recording_->Rate())));
    if (!recording_->Skipped().empty()) {
        QStringList skipped;
        for (const std::string& name : recording_->Skipped())
            skipped << QString::fromStdString(name);
        said += tr("; not shown: %1").arg(skipped.join(QStringLiteral(", ")));
    }
    return said;
}

bool ReviewDocument::Cancel() {
    // exchange returns the old value, so only the first request for a job gives true. It does not
    // wait; ended follows from Finished.
    return job_ != nullptr && !job_->cancel.exchange(true);
}

void ReviewDocument::Finished() {
    if (thread_ == nullptr)
        return;
    // finished is emitted from the thread while it is still ending, and a QThread must not be
    // deleted before it has stopped.
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    // Both members are cleared before ended is emitted, so a slot connected to it can start the
    // next job.
    const std::shared_ptr<FileJob> job = std::exchange(job_, nullptr);
    const QString error = QString::fromStdString(job->error);
    if (job->work == Work::Open && error.isEmpty())
        recording_ = job->opened;
    emit ended(job->work, job->path, error, job->cancel.load());
}

void ReviewDocument::Stop() {
    if (thread_ == nullptr)
        return;
    // Waits until the worker has seen the request and returned. Unlike Finished, it emits no ended
    // and drops the result.
    job_->cancel = true;
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    job_.reset();
}

QString ReviewDocument::ChooseRing(TracePlot& plot) {
    if (recording_ == nullptr)
        return {};
    // A plot without width yet still asks for one column.
    const View view = plot.CurrentView(std::max(1, plot.TraceArea().width()));
    std::string error;
    const SampleRing& ring = recording_->For(view.start, view.span, view.width, error);
    // The ring is set even if an error came with it; the error is only passed on.
    plot.SetRing(&ring, static_cast<double>(recording_->Rate()));
    return QString::fromStdString(error);
}

bool ReviewDocument::Search(TracePlot& plot, const TriggerSettings& settings, bool forward,
                            QString& said) {
    const View view = plot.CurrentView(1);
    // Starts from the crossing shown last, or from where the trigger would sit in the view: start
    // 1000, span 400 and position 0.5 give 1200.
    const double from =
        plot.HasTimeZero() ? plot.TimeZero() : view.start + settings.position * view.span;
    const std::optional<double> crossing = FindCrossing(settings, from, forward, said);
    // FindCrossing overwrites said with its failure, or with an empty text, so said holds nothing
    // older here.
    if (!said.isEmpty())
        return false;
    if (!crossing) {
        said = forward ? tr("No crossing of the trigger's level after this one")
                       : tr("No crossing of the trigger's level before this one");
        return false;
    }
    // Moves the view so that the crossing sits at the trigger's position: a crossing at 1500 with
    // span 400 and position 0.5 starts the view at 1300.
    plot.PlaceView(*crossing - settings.position * view.span, view.span, TracePlot::Edges::Free);
    plot.SetTimeZero(*crossing);
    said =
        tr("Trigger at %1 s").arg(*crossing / static_cast<double>(recording_->Rate()), 0, 'f', 6);
    return true;
}

QString ReviewDocument::Place(TracePlot& plot, const ScopeOptions& options,
                              const TriggerSettings& settings) {
    if (recording_ == nullptr)
        return {};
    const auto rate = static_cast<double>(recording_->Rate());
    const auto samples = static_cast<double>(recording_->Samples());
    const double from = options.from.value_or(0) * rate;
    // Dereferencing options.from below is allowed: without it from is 0, which cannot reach a
    // sample count above 0.
    if (from >= samples && samples > 0)
        return tr("--from %1: the recording is only %2 long")
            .arg(*options.from)
            .arg(DurationText(samples / rate));
    // Without --span the view runs to the end: 10000 samples at 1000 Hz with --from 2 start at
    // 2000 and span 8000.
    plot.PlaceView(from, options.span ? Span(*options.span) * rate : samples - from);
    if (!options.trigger)
        return {};
    // The first crossing at or after --from.
    QString error;
    // Half a sample back, so that a crossing exactly at from is found too.
    const std::optional<double> crossing = FindCrossing(settings, from - 0.5, true, error);
    if (error.isEmpty() && !crossing)
        error = tr("--trigger: no crossing of %1 at or after %2 s")
                    .arg(settings.level)
                    .arg(options.from.value_or(0));
    if (!error.isEmpty())
        return error;
    // The span is read back from the plot, as PlaceView has the last word on it.
    const double shown = plot.CurrentView(1).span;
    plot.PlaceView(*crossing - settings.position * shown, shown, TracePlot::Edges::Free);
    plot.SetTimeZero(*crossing);
    return {};
}

double ReviewDocument::Span(double seconds) const {
    const auto rate = static_cast<double>(recording_->Rate());
    // Raised to at least ten samples so that the lower limit of clamp does not exceed the upper,
    // which std::clamp requires. With 4 samples at 1000 Hz both are 0.01 s.
    const double whole = std::max(static_cast<double>(recording_->Samples()), LeastSpanSamples);
    return std::clamp(seconds, LeastSpanSamples / rate, whole / rate);
}

std::optional<double> ReviewDocument::FindCrossing(const TriggerSettings& settings, double from,
                                                   bool forward, QString& error) {
    std::string failure;
    const std::optional<double> crossing =
        recording_->FindCrossing(settings, from, forward, failure);
    error = QString::fromStdString(failure);
    return crossing;
}

std::optional<Sums> ReviewDocument::ExactSums(const SampleRing& viewed, int channel, double start,
                                              double end, QString& error) {
    // Only for a view drawn from the overview of a decimated recording, told by the ring's
    // address. Otherwise there is no result and error is left untouched.
    if (recording_ == nullptr || recording_->Decimation() == 1 ||
        &viewed != &recording_->Overview())
        return std::nullopt;
    const auto samples = static_cast<double>(recording_->Samples());
    std::string failure;
    const Sums sums = recording_->RangeSums(
        channel, static_cast<uint64_t>(std::clamp(std::ceil(start), 0.0, samples)),
        static_cast<uint64_t>(std::clamp(std::ceil(end), 0.0, samples)), failure);
    error = QString::fromStdString(failure);
    // An empty range gives no result with an empty error; a failed read gives none with its
    // reason.
    if (sums.count == 0 || !failure.empty())
        return std::nullopt;
    return sums;
}
