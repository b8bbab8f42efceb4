#pragma once

#include "Acquisition.h"
#include "TimeStamps.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class SessionFile;

// A recording's file work, kept off the GUI thread as the device's is: owns
// an opened SessionFile and makes every call on it in the one thread it
// lives in. Batches come by queued signal; what became of them goes back by
// signal. Once committed it deletes itself. The file comes opened, or is
// opened here by DiscardAndOpen.
class Recorder : public QObject {
    Q_OBJECT

public:
    explicit Recorder(std::unique_ptr<SessionFile> file, QObject* parent = nullptr);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    Recorder(Recorder&&) = delete;
    Recorder& operator=(Recorder&&) = delete;

    // Requests, each made in this object's thread (queued).
    // Removes the partial recording at path's FILE.part, then opens the file
    // at path: here, so that it comes after the file work queued before it
    // (a commit still reading its spools) and before the first batch.
    void DiscardAndOpen(const QString& path);
    void Append(const SampleBatch& batch);
    void Commit(); // the file written whole at its name; then nothing more

signals:
    // What to say of the time stamps (TimeStampCheck), once for each kind.
    void irregular(const QString& note);
    // A write failed, error as SessionFile::Error says it: nothing after it
    // is recorded, and Commit keeps the old file.
    void failed(const QString& error);
    // Commit has ended: error empty when the file is whole at its name;
    // warning then says what was left beside it (SessionFile::Warning).
    void committed(const QString& error, const QString& warning, quint64 samples);

    // The requests above on their way to this object's thread.
    void discardAndOpenRequested(const QString& path);
    void appendRequested(const SampleBatch& batch);
    void commitRequested();

private:
    void DoDiscardAndOpen(const QString& path);
    void DoAppend(const SampleBatch& batch);
    void DoCommit();

    std::unique_ptr<SessionFile> file_;
    TimeStampCheck stamps_;
    bool failed_ = false;
    // Why DiscardAndOpen could not open the file, which Commit then says.
    std::string unopened_;
};
