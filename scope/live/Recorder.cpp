/*
 * Passes a recording's file work from the caller's thread to the one this object lives in. Public
 * requests only emit signals, which queued connections bring back to the Do methods in the order
 * asked, so a discard and open precedes the batches and a commit follows them.
 */
#include "Recorder.h"

#include "Partial.h"
#include "SessionFile.h"

Recorder::Recorder(std::unique_ptr<SessionFile> file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
    connect(this, &Recorder::discardAndOpenRequested, this, &Recorder::DoDiscardAndOpen,
            Qt::QueuedConnection);
    connect(this, &Recorder::appendRequested, this, &Recorder::DoAppend, Qt::QueuedConnection);
    connect(this, &Recorder::commitRequested, this, &Recorder::DoCommit, Qt::QueuedConnection);
}

// Defined here, where SessionFile is complete: the header only forward-declares it, and unique_ptr
// needs the full type to delete it.
Recorder::~Recorder() = default;

void Recorder::DiscardAndOpen(const QString& path) {
    emit discardAndOpenRequested(path);
}

void Recorder::Append(const SampleBatch& batch) {
    emit appendRequested(batch);
}

void Recorder::Commit() {
    emit commitRequested();
}

void Recorder::DoDiscardAndOpen(const QString& path) {
    if (failed_ || !file_)
        return;
    const std::string name = path.toStdString();
    std::string error = DiscardPartial(name);
    if (error.empty())
        error = file_->Open(name).error;
    if (!error.empty()) {
        failed_ = true;
        unopened_ = error;
        emit failed(QString::fromStdString(error));
    }
}

void Recorder::DoAppend(const SampleBatch& batch) {
    // Batches still queued after a failure are dropped here, so failed is emitted at most once.
    if (failed_ || !file_)
        return;
    for (const Sample& sample : batch.samples) {
        if (const std::string note = stamps_.Next(sample.data()); !note.empty())
            emit irregular(QString::fromStdString(note));
        if (!file_->Append(sample.data())) {
            failed_ = true;
            emit failed(QString::fromStdString(file_->Error()));
            return;
        }
    }
}

void Recorder::DoCommit() {
    if (!file_)
        return;
    // A file that was never opened is not committed; the reason kept from opening is reported
    // instead.
    const std::string error = unopened_.empty() ? file_->Commit() : unopened_;
    const QString warning = QString::fromStdString(file_->Warning());
    const uint64_t samples = file_->Samples();
    // Released before committed is emitted, so receivers find the SessionFile gone, and requests
    // still queued see null and return.
    file_.reset();
    emit committed(QString::fromStdString(error), warning, samples);
    deleteLater();
}
