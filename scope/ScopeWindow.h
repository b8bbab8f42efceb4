#pragma once

#include "HistoryNavigator.h"
#include "InstrumentPanel.h"
#include "LiveSession.h"
#include "Options.h"
#include "ReviewDocument.h"
#include "SampleRing.h"
#include "StatusLine.h"
#include "Trigger.h"
#include "ui_ScopeWindow.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class DeviceControls;
class QProgressBar;
class FrequencyPanel;
class Recording;

// The live view: the device's four channels drawn as they come, with the
// controls beside them. The session (LiveSession) has the device, the
// history and the recording; this window only asks, shows and draws.
class ScopeWindow : public QMainWindow, public Ui_ScopeWindow {
    Q_OBJECT

public:
    // hostProgram: tarvikd-host's path, whose process calls the library, or
    // "" to call it in this one.
    explicit ScopeWindow(double rate, const std::string& hostProgram = {},
                         QWidget* parent = nullptr);
    // A window for recordings, which never calls the library: OpenRecording
    // fills it.
    struct ReviewMode {};
    explicit ScopeWindow(ReviewMode review, QWidget* parent = nullptr);
    ~ScopeWindow() override;
    ScopeWindow(const ScopeWindow&) = delete;
    ScopeWindow& operator=(const ScopeWindow&) = delete;
    ScopeWindow(ScopeWindow&&) = delete;
    ScopeWindow& operator=(ScopeWindow&&) = delete;

    // What StartRecording does with a partial recording left at FILE.part
    // (Partial.h) by one that did not end: refuses, saying so, or discards it
    // (in the recorder's thread, after the file work queued there, so a
    // failure to is said as a write error is).
    using OnPartial = LiveSession::OnPartial;
    // Starts a recording into path, as Record... does once a name is chosen;
    // false, having reported why, when the file cannot be made or a
    // recording to path is still being written.
    bool StartRecording(const QString& path, OnPartial onPartial = OnPartial::Refuse);
    // Makes path of the partial recording at FILE.part, in the recorder's
    // thread, and says how that went; records nothing, and not while
    // recording.
    void RecoverRecording(const QString& path);
    // What Record... does once its dialog has given path: records into it,
    // or first asks what to do with a partial recording beside it. A
    // FILE.part still being written or recovered is no such thing: that is
    // said, and nothing recorded.
    void RecordTo(const QString& path);
    // The view's settings from the command line.
    void ApplyOptions(const ScopeOptions& options);
    // The plot as on screen to path, a PNG image or an SVG drawing by its
    // ending (PlotPicture.h): "" when written, else "PATH: reason".
    QString ExportPicture(const QString& path);
    // The view's settings as the last window to keep them left them
    // (ScopeSettings.cpp), before ApplyOptions, so that the command line
    // wins. The window then keeps them: it saves its own at the close. The
    // gains and the LED are never kept; a value out of its control's range,
    // or unreadable, is left out.
    void RestoreSettings();
    void SaveSettings() const;
    // The settings kept, forgotten.
    static void ForgetSettings();
    void StopRecording();
    // Keeps the last seconds of the session; past it the oldest go.
    void SetKeep(double seconds);
    // Opens the recording at path in the file thread, the window answering
    // meanwhile, and shows it, whole, once read; recordingOpened says how
    // that went: "" or what is wrong, also said in the status line (and,
    // asked, a message box). Cancelled or failed, the recording shown
    // before stays. Refused, said, while other file work runs.
    enum class OnError { Say, Ask };
    void OpenRecording(const QString& path, OnError onError = OnError::Ask);
    // Null while live.
    const Recording* Reviewed() const { return document_->Shown().get(); }
    // A recording's view from the command line: --from and --span place
    // it, --trigger at the first crossing from there; "" or what is wrong.
    QString ApplyReviewOptions(const ScopeOptions& options);
    // The samples in view as CSV to path, a recording's in the file thread;
    // dataExported says how that went: "" or what went wrong.
    void ExportData(const QString& path, OnError onError = OnError::Say);
    // Cancel, Esc: the open or export under way ends, nothing changed by it.
    void CancelFileWork();
    bool FileWorkUnderWay() const { return document_->Busy(); }
    // Places the view at the trigger's crossing after (or before) the one
    // shown, in a recording; false, said, when there is none.
    bool SearchTrigger(bool forward);
    bool IsRecording() const { return session_.IsRecording(); }

    // The status line's text, also for a screen reader.
    QLabel* statusText = nullptr;
    // Beside it while a file is opened or exported.
    QProgressBar* fileProgress = nullptr;
    QPushButton* cancelFile = nullptr;

    // Lives in the recorder's thread (started if it was not), whose queue
    // every recording's file work goes through in order: a test holds it,
    // as a slow disk would.
    QObject* RecorderContext() { return session_.RecorderContext(); }

    // How long closing waits for a library call that has not returned.
    void SetCloseDeadline(int ms) { session_.SetCloseDeadline(ms); }
    const SampleRing& Ring() const { return ring_; }
    double Rate() const { return rate_; }
    // The seconds of history the live view keeps (SetKeep).
    double KeptSeconds() const { return static_cast<double>(ring_.Capacity()) / rate_; }
    // Null once the device thread has ended.
    Acquisition* Device() const { return session_.Device(); }
    const Trigger& TriggerEngine() const { return instrument_->TriggerEngine(); }
    const ChannelRange& LaneRange(int channel) const {
        return instrument_->Ranges().at(static_cast<std::size_t>(channel));
    }

signals:
    // The window has closed and the program ends with status; unreturned
    // names the library call that still has not returned, so the device
    // thread cannot be joined, or the recording still being written
    // ("writing FILE"), FILE as it was.
    void finished(int status, const QString& unreturned);
    // The status line now says text.
    void statusChanged(const QString& text);
    // OpenRecording and ExportData have ended: "" or what went wrong.
    void recordingOpened(const QString& error);
    void dataExported(const QString& error);
    // The file work under way, what ("Opening run.sr"), is permille done.
    void fileProgressed(const QString& what, int permille);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void TakeSamples(const SampleBatch& batch);
    void ShowFault(tarvikd::Function call, const QString& message);
    void ShowRunning(bool running);
    void StartClosing();
    // The session's close goes on, the window's file work having ended: it
    // ends the window once closed, the device stopped (or its call given up
    // on) and every recording written (or given up on).
    void Finish();
    // The session has ended: the window closes and says finished.
    void Ended(int status, const QString& unreturned);
    // Closing: every control that reaches the device or starts a recording.
    void ShowClosing();
    void DrawFrame();
    void RecordClicked();
    void ExportPictureClicked();
    void ShowStatus(const QString& text);

    void SetUpWindow();
    void SetUpParts();
    // What the session says, shown (both kinds of window).
    void SetUpSession();
    void SetUpDevice();
    // Review and files.
    void SetUpReview();
    void SetUpFiles();
    void OpenInWindow(const QString& path);
    // "" while no file work runs; else why what must wait, said.
    QString Refused(const QString& what);
    void FileWorkEnded(ReviewDocument::Work work, const QString& path, const QString& error,
                       bool cancelled);
    void SayFileError(const QString& error, bool ask);
    void ShowRecording(const QString& path);
    void ChooseReviewRing();
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void OnViewMoved();
    void TakeFrame();

    bool review_ = false;
    double rate_;
    // The device, the history and the recording (no device while
    // reviewing).
    LiveSession session_;
    // The session's, which the live view draws.
    const SampleRing& ring_ = session_.Ring();
    // The close has begun: set by the window's close before it hands to the
    // session.
    bool closing_ = false;
    // Inside closeEvent, which accepts its event rather than close again.
    bool inCloseEvent_ = false;
    // Repaints at most once a frame, and only after new samples.
    QTimer frame_;
    QElapsedTimer readoutAge_;
    // A new picture to draw at the next frame.
    bool framed_ = false;
    // The trigger's newest frame, for the plot at the next frame.
    bool frameTaken_ = false;
    // The window's parts, built in SetUpWindow.
    ReviewDocument* document_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    // Live only.
    DeviceControls* devices_ = nullptr;
    InstrumentPanel* instrument_ = nullptr;
    HistoryNavigator* history_ = nullptr;
    // The spectrum view, its controls and the converter figures.
    FrequencyPanel* spectrum_ = nullptr;
    // How the file work under way says it failed.
    OnError fileAsk_ = OnError::Say;
    // A file dropped, opened once the drop has ended.
    QString dropped_;
    QTimer openDropped_;
    // Restored its settings, so saves them at the close.
    bool keepsSettings_ = false;
};
