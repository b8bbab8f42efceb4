#pragma once

#include "Acquisition.h"
#include "SampleRing.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstddef>
#include <string>

class Recorder;
struct Recovered;

// The scope's session with the device, out of its window: the history's
// ring, the device thread (Acquisition) and what watches it, the recording's
// thread, and the close, from the device's stop to the last file written.
// It never shows anything: it says what happened by signal, and whoever owns
// it shows it (status lines, boxes, buttons).
class LiveSession : public QObject {
    Q_OBJECT

public:
    // A session with the device, reading at rate into a ring of
    // ringSamples; Start starts it. hostProgram: tarvikd-host's path, whose
    // process calls the library, or "" to call it in this one.
    LiveSession(double rate, std::size_t ringSamples, const std::string& hostProgram = {},
                QObject* parent = nullptr);
    // One without a device, for recordings: the close has nothing to stop.
    struct NoDevice {};
    explicit LiveSession(NoDevice noDevice, QObject* parent = nullptr);
    // Waits for every recording asked to be written, and stops the device
    // once when it was not closed.
    ~LiveSession() override;
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;
    LiveSession(LiveSession&&) = delete;
    LiveSession& operator=(LiveSession&&) = delete;

    // The device thread, its StartDevice and the watchdog: once, after the
    // owner has connected to the signals.
    void Start();

    // What StartRecording does with a partial recording left at FILE.part:
    // refuses, saying so, or discards it in the recorder's thread.
    enum class OnPartial { Refuse, Discard };
    // Records what is read from now into path; false, having said why
    // (errorRaised), when the file cannot be made or a recording to path is
    // still being written.
    bool StartRecording(const QString& path, OnPartial onPartial = OnPartial::Refuse);
    // Makes path of its partial recording in the recorder's thread; not
    // while recording.
    void RecoverRecording(const QString& path);
    // The recording written whole, in the recorder's thread; said when done.
    void StopRecording();
    // Says so and returns true when a recording to path is being written or
    // recovered: its FILE.part is in use.
    bool StillWriting(const QString& path);
    bool IsRecording() const { return recorder_ != nullptr; }
    // Lives in the recorder's thread (started if it was not), whose queue
    // every recording's file work goes through in order.
    QObject* RecorderContext();

    // Reading on or off, and what the user asks of the device; nothing once
    // the device thread has ended.
    void SetRunning(bool running);
    void ChangeGain(int channel, int item);
    void SwitchLed(bool on);
    bool Running() const { return running_; }
    // The library in its own process: ends it, whatever call it is in, and
    // starts a new one that reads on; nothing read is lost.
    void RestartLibrary();
    // Null once the device thread has ended (or without a device).
    Acquisition* Device() const { return device_; }

    const SampleRing& Ring() const { return ring_; }
    // A ring of samples in place of the one kept: before the first samples
    // count, the few read so far go with it.
    void KeepSamples(std::size_t samples) { ring_ = SampleRing(samples); }
    // How long closing waits for a library call that has not returned.
    void SetCloseDeadline(int ms) { closeDeadline_.setInterval(ms); }

    // The owner's own work under way (its file thread), which the close
    // waits for; cleared, the owner calls Finish.
    void SetBusy(bool busy) { busy_ = busy; }
    // Closing: stops the device, waits for it (or its deadline) and for every
    // recording being written (or theirs), then says ended. The recording
    // under way is stopped first by the owner (StopRecording).
    void Close();
    // Says ended once closed, the device stopped (or given up on), every
    // recording written (or given up on) and the owner not busy.
    void Finish();
    bool Closing() const { return closing_; }
    bool Finished() const { return finished_; }

signals:
    // A batch read, once in the ring and given to the recording.
    void taken(const SampleBatch& batch);
    // Text for the status line.
    void status(const QString& text);
    // The status line's text, should it still say it, is no longer so.
    void statusWithdrawn(const QString& text);
    // A library call raised a fault (StopDevice's too, at the close), not
    // yet shown: the close goes on once the slot has returned.
    void faulted(tarvikd::Function call, const QString& message);
    // An error to be shown in a box, after it was said (status); the
    // session goes on once the slot has returned.
    void errorRaised(const QString& error);
    void runningChanged(bool running);
    // A call of the library in its own process has not returned for a
    // second: RestartLibrary is offered (true), until it has, or the
    // process has ended.
    void restartOffered(bool offered);
    // SetGain raised a fault: channel keeps the gain of GainSteps' item.
    void gainKept(int channel, int item);
    // A recording started (true) or stopped, or ended by a write error.
    void recordingChanged(bool recording);
    // A partial recording is being recovered (true), or that has ended.
    void recoveryUnderWay(bool underWay);
    // Closed: status the program's exit status; unreturned names the
    // library call that still has not returned, or the recording still being
    // written ("writing FILE"), or is "".
    void ended(int status, const QString& unreturned);
    // To the recorder's thread: recover path from its partial recording.
    void recoveryRequested(const QString& path);

private:
    void SetUp();
    void TakeSamples(const SampleBatch& batch);
    void TakeRunning(bool running);
    void LibraryEnded(const QString& text);
    void EndLibrary(bool restart);
    void Watch();
    void OnDeviceStopped(bool fault, const QString& message);
    // The device thread has ended, and its object with it (deleteLater on
    // finished): no timer or slot may look at it any more.
    void DeviceEnded();
    void StartRecorderThread();
    void RecordingFailed(Recorder* recorder, const QString& error);
    void Committed(const QString& path, const QString& error, const QString& warning,
                   quint64 samples);
    void RecoveryEnded(const QString& path, const Recovered& recovered);
    // Said, then shown in a box.
    void RaiseError(const QString& error);

    double rate_;
    SampleRing ring_;
    QThread thread_;
    Acquisition* device_;
    bool running_ = false;
    bool closing_ = false;
    bool finished_ = false;
    bool busy_ = false;
    // Looks for a library call that has not returned.
    QTimer watchdog_;
    QString hangText_;
    QTimer closeDeadline_;
    // Closing: the call that had not returned at the deadline, and whether
    // StopDevice has returned, with a fault.
    QString hung_;
    bool deviceStopped_ = false;
    bool stopFaulted_ = false;
    // The recording's file work, in a thread of its own; recorder_ the one
    // taking samples, committing_ how many are being written or recovered.
    QThread recorderThread_;
    QObject recorderContext_; // lives in recorderThread_
    Recorder* recorder_ = nullptr;
    QString recordingPath_;
    quint64 recordingSamples_ = 0;
    int committing_ = 0;
    // Their paths, absolute: each FILE.part in use until they have ended.
    QStringList writing_;
    QTimer commitDeadline_;
    // Ending the library's process: SIGKILL to gracePid_ at the timeout.
    QTimer grace_;
    pid_t gracePid_ = 0;
    bool unwritten_ = false;
};
