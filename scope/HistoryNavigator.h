#pragma once

// The session's history as the user moves through it: the Span box, the
// scroll bar under the plot, Now, and how much is kept (--keep).

#include "SampleRing.h"

#include <QObject>
#include <QString>

#include <cstddef>

class QComboBox;
class QPushButton;
class QScrollBar;
class TracePlot;

// The most samples the history keeps, whatever --keep and the rate ask:
// about 150 MB with their summaries.
inline constexpr std::size_t MostHistorySamples = std::size_t{1} << 23;
// Room for seconds of history at rate (never less than the longest span),
// within MostHistorySamples.
std::size_t HistorySamples(double seconds, double rate);
// "850 ms", "12.5 s", "2.5 min", "1 h".
QString DurationText(double seconds);

class HistoryNavigator : public QObject {
    Q_OBJECT

public:
    // Fills span with its steps, the first span chosen, and gives the plot
    // that span.
    HistoryNavigator(TracePlot* plot, QComboBox* span, QScrollBar* history, QPushButton* now,
                     QObject* parent = nullptr);

    // Sample periods a second: the view's span in the box is in seconds.
    void SetRate(double rate) { rate_ = rate; }
    // Reading: the scroll bar dragged to the newest follows them again.
    void SetRunning(bool running) { running_ = running; }
    // Says once, when the history is full and the oldest samples start to
    // go; again after ForgetFull (a new --keep).
    void SeeHistoryFull(const SampleRing& ring);
    void ForgetFull() { fullSaid_ = false; }
    // The scroll bar: the session's length, the view's place and size in it.
    void ShowHistory();
    // The Span box shows seconds: a step when it is one, else the zoom's own
    // as an item of its own at the end, which choosing a step removes.
    void ShowSpan(double seconds);
    // A span of the command line or the settings: the Span box's step, or
    // else the plot's zoom.
    void ApplySpan(double seconds);
    // The view moved: the Span box and the scroll bar show it.
    void ShowView();

signals:
    // The Span box has given the plot a new span.
    void spanChosen();
    // Now, or the scroll bar at the newest, has the view follow the samples.
    void followed();
    void status(const QString& text);

private:
    TracePlot* plot_;
    QComboBox* span_;
    QScrollBar* history_;
    QPushButton* now_;
    double rate_ = 1000;
    bool running_ = false;
    bool fullSaid_ = false;
    double barStep_ = 1; // sample periods a scroll bar step
};
