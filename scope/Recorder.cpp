/*
 * Writes batches of samples to a session file in the thread the Recorder lives in, whichever
 * thread calls it. Append and Commit only emit signals, and queued connections run DoAppend and
 * DoCommit later from that thread's event loop. DoCommit reports the outcome and then schedules
 * the Recorder's own deletion.
 */
#include "Recorder.h"

#include "SessionFile.h"

Recorder::Recorder(std::unique_ptr<SessionFile> file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
    // Queued even for calls from the same thread, so batches and the commit are handled in the
    // order one thread sent them.
    connect(this, &Recorder::appendRequested, this, &Recorder::DoAppend, Qt::QueuedConnection);
    connect(this, &Recorder::commitRequested, this, &Recorder::DoCommit, Qt::QueuedConnection);
}

// Defined here because unique_ptr needs the complete SessionFile to delete it.
Recorder::~Recorder() = default;

void Recorder::Append(const SampleBatch& batch) {
    emit appendRequested(batch);
}

void Recorder::Commit() {
    emit commitRequested();
}

void Recorder::DoAppend(const SampleBatch& batch) {
    if (failed_ || !file_)
        return;
    for (const Sample& sample : batch.samples) {
        // A note about the stamps is only reported; the sample is still written.
        if (const std::string note = stamps_.Next(sample.data()); !note.empty())
            emit irregular(QString::fromStdString(note));
        if (!file_->Append(sample.data())) {
            // Stops later batches, so failed is emitted once. DoCommit does not look at it and
            // still commits the file.
            failed_ = true;
            emit failed(QString::fromStdString(file_->Error()));
            return;
        }
    }
}

void Recorder::DoCommit() {
    if (!file_)
        return;
    const std::string error = file_->Commit();
    // Warning and count are read before reset() destroys the file they come from.
    const QString warning = QString::fromStdString(file_->Warning());
    const uint64_t samples = file_->Samples();
    file_.reset();
    emit committed(QString::fromStdString(error), warning, samples);
    deleteLater();
}
