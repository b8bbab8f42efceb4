#pragma once

// A recording in the scope's view: read, searched for the trigger's
// crossings, summed exactly where the overview holds only extremes, and its
// samples in view written as CSV. A file is read and written in a thread of
// its own, one piece of work at a time, so that the window (and a live
// one's device and recorder) answers meanwhile. File dialogs and drops are
// the window's.

#include "Options.h"
#include "Recording.h"
#include "Trigger.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThread;
class TracePlot;
struct View;
// A file's work under way in the file thread.
struct FileJob;

class ReviewDocument : public QObject {
    Q_OBJECT

public:
    explicit ReviewDocument(QObject* parent = nullptr);
    ~ReviewDocument() override;
    ReviewDocument(const ReviewDocument&) = delete;
    ReviewDocument& operator=(const ReviewDocument&) = delete;
    ReviewDocument(ReviewDocument&&) = delete;
    ReviewDocument& operator=(ReviewDocument&&) = delete;

    // Null until a recording has been opened whole.
    const std::shared_ptr<Recording>& Shown() const { return recording_; }

    // What the file thread does: opens, or exports; cancelled when progress
    // says false.
    enum class Work { Open, Export };
    bool Busy() const { return thread_ != nullptr; }
    // The work under way, as said when it started ("Opening run.sr").
    const QString& What() const { return what_; }
    // "" while no file work runs; else why what must wait.
    QString Refused(const QString& what) const;
    // Reads path into a recording of its own, shown only once whole: until
    // then, and after a failure or Cancel, the one shown before stays.
    // "" or why not started.
    QString Open(const QString& path);
    // The samples of view, of the channels shown, as CSV to path: a
    // recording's read by a reader of its own in the file thread (ended
    // says how that went); else live's from ring, the history at rate,
    // written at once: its error ("" when written).
    std::optional<QString> Export(const QString& path, const View& view,
                                  const std::array<bool, Channels>& shown, const SampleRing& ring,
                                  double rate);
    // What the status line says of the recording shown, opened from path.
    QString Summary(const QString& path) const;
    // Cancel, Esc: the work under way ends, nothing changed by it; false
    // when there is none, or it is already cancelled.
    bool Cancel();
    // Cancels the work and waits for its thread; nothing more is said.
    void Stop();

    // The plot draws the recording shown from its overview, or, zoomed in
    // past the overview's detail, from the view's raw samples read from the
    // file: "" or what went wrong reading them.
    QString ChooseRing(TracePlot& plot);
    // Places the plot's view at the trigger's crossing after (or before)
    // the one shown; said: where it is, or why there is none.
    bool Search(TracePlot& plot, const TriggerSettings& settings, bool forward, QString& said);
    // A recording's view from the command line: --from and --span place
    // it, --trigger at the first crossing from there; "" or what is wrong.
    QString Place(TracePlot& plot, const ScopeOptions& options, const TriggerSettings& settings);
    // A span asked of the recording, in seconds, as its view can draw it:
    // from ten samples across to the whole recording.
    double Span(double seconds) const;
    // The exact sums of channel's samples over [start, end), where the view
    // shows a decimated overview, whose blocks hold only extremes; none else.
    std::optional<Sums> ExactSums(const SampleRing& viewed, int channel, double start, double end,
                                  QString& error);

signals:
    void started(const QString& what);
    // How far the work under way is, in permille.
    void progressed(const QString& what, int permille);
    // The work has ended: "" or what went wrong; path is the file opened or
    // written. After Open, Shown() is the new recording when error is "".
    void ended(ReviewDocument::Work work, const QString& path, const QString& error,
               bool cancelled);
    // The file thread's word of how far it is.
    void posted(int permille, QPrivateSignal);

private:
    using Progress = std::function<bool(uint64_t, uint64_t)>;
    using FileWork = std::function<std::string(const Progress&)>;
    QString Run(Work work, const QString& path, const QString& what, FileWork run,
                std::shared_ptr<Recording> opened);
    void Finished();
    // The first crossing after (or before) from, by settings.
    std::optional<double> FindCrossing(const TriggerSettings& settings, double from, bool forward,
                                       QString& error);

    std::shared_ptr<Recording> recording_;
    QThread* thread_ = nullptr;
    std::shared_ptr<FileJob> job_;
    QString what_;
};
