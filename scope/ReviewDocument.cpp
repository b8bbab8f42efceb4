#include "ReviewDocument.h"

#include "Envelope.h"
#include "Options.h"
#include "ViewCsv.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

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
    if (QString refused = Refused(what); !refused.isEmpty())
        return refused;
    auto job = std::make_shared<FileJob>();
    job->work = work;
    job->path = path;
    job->opened = std::move(opened);
    // Called in the file thread: the document hears of it by a queued
    // signal, whose call goes with the document should it go first.
    auto progress = [this, job](uint64_t done, uint64_t total) {
        if (job->cancel.load())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - job->said >= ProgressEvery || done >= total) {
            job->said = now;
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
    auto recording = std::make_shared<Recording>();
    return Run(
        Work::Open, path, tr("Opening %1").arg(QFileInfo(path).fileName()),
        [recording, name = path.toStdString()](const Progress& progress) {
            return recording->Open(name, progress);
        },
        recording);
}

QString ReviewDocument::Export(const QString& path, uint64_t first, uint64_t last,
                               std::vector<int> channels) {
    return Run(
        Work::Export, path, tr("Exporting to %1").arg(QFileInfo(path).fileName()),
        [out = path.toStdString(), file = recording_->Path(), first, last,
         channels = std::move(channels)](const Progress& progress) {
            return WriteRecordingCsv(out, file, first, last, channels, progress);
        },
        nullptr);
}

bool ReviewDocument::Cancel() {
    return job_ != nullptr && !job_->cancel.exchange(true);
}

void ReviewDocument::Finished() {
    if (thread_ == nullptr)
        return;
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    const std::shared_ptr<FileJob> job = std::exchange(job_, nullptr);
    const QString error = QString::fromStdString(job->error);
    if (job->work == Work::Open && error.isEmpty())
        recording_ = job->opened;
    emit ended(job->work, job->path, error, job->cancel.load());
}

void ReviewDocument::Stop() {
    if (thread_ == nullptr)
        return;
    job_->cancel = true;
    thread_->wait();
    delete std::exchange(thread_, nullptr);
    job_.reset();
}

const SampleRing& ReviewDocument::RingFor(const View& view, int width, QString& error) {
    std::string failure;
    const SampleRing& ring = recording_->For(view.start, view.span, width, failure);
    error = QString::fromStdString(failure);
    return ring;
}

double ReviewDocument::Span(double seconds) const {
    const auto rate = static_cast<double>(recording_->Rate());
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
    if (recording_ == nullptr || recording_->Decimation() == 1 ||
        &viewed != &recording_->Overview())
        return std::nullopt;
    const auto samples = static_cast<double>(recording_->Samples());
    std::string failure;
    const Sums sums = recording_->RangeSums(
        channel, static_cast<uint64_t>(std::clamp(std::ceil(start), 0.0, samples)),
        static_cast<uint64_t>(std::clamp(std::ceil(end), 0.0, samples)), failure);
    error = QString::fromStdString(failure);
    if (sums.count == 0 || !failure.empty())
        return std::nullopt;
    return sums;
}
