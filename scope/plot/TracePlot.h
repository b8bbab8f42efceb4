#pragma once

#include "Envelope.h"
#include "Ranges.h"
#include "SampleRing.h"

#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

// Where the trigger stands on the plot: its level on the source's lane, and
// its point in the frame.
struct TriggerMarker {
    int channel = 0; // 0 to 3
    double level = 0;
    double position = 0.5; // share of the span before the trigger point
};

// The four traces, each in its lane, colour and range, over a grid labelled
// in seconds and the channels' units. The view either follows the newest
// sample (roll mode), holds a frame a trigger placed, or stays where the
// user panned and zoomed it. Each pixel column shows the least and greatest
// sample that falls in it, read from the ring's block summaries: drawing
// costs what the width does, and computing the columns grows only with the
// log of the samples in each (an hour drawn whole takes about twice a
// second's time). The parts that change only with the layout (lanes, their
// grid and labels) are drawn once into a cached layer.
class TracePlot : public QWidget {
    Q_OBJECT

public:
    explicit TracePlot(QWidget* parent = nullptr);

    // What is drawn: the ring (owned by the caller), at rate samples a second.
    void SetRing(const SampleRing* ring, double rate);
    double Rate() const { return rate_; }
    void SetSpan(double seconds);
    double Span() const { return span_; }
    void SetShown(int channel, bool shown);
    bool Shown(int channel) const { return shown_.at(static_cast<std::size_t>(channel)); }
    // The gain the newest samples of channel were taken with, for its label.
    void SetGain(int channel, int32_t gain);
    void SetRange(int channel, ValueRange range);
    // The lane's label: a recording's name for its channel, in place of
    // the device's "CH1  ×2".
    void SetName(int channel, const QString& name);
    // Held values per labelled unit (a recording's Scale()).
    void SetValueScale(double scale);
    ValueRange Range(int channel) const { return ranges_.at(static_cast<std::size_t>(channel)); }

    // The view follows the newest sample; or holds the frame that starts at
    // start, in sample periods (fractional: a trigger's crossing falls
    // between two samples), its time axis counted from zero when given (the
    // trigger's point), as a bench scope counts it.
    void Follow();
    void ShowFrame(double start, std::optional<double> zero = std::nullopt);
    // The user's own view: start and span in sample periods, held within
    // the session and from MinimumSamples across to the whole session. It
    // stays put as samples come, until Follow() (Now, End); a trigger's
    // frames do not move it.
    // A trigger's frame (held) may begin before the session or end past it,
    // so that the crossing stands at the trigger's position.
    enum class Edges { Held, Free };
    void PlaceView(double start, double span, Edges edges = Edges::Held);
    bool Placed() const { return placed_; }
    // The session's time, [first, end) in sample periods: what the ring
    // holds, unless set (a recording, whose ring holds part of it).
    void SetSession(std::optional<std::pair<double, double>> session);
    std::pair<double, double> Session() const;
    // The fewest samples across the plot a zoom reaches.
    static constexpr double MinimumSamples = 10;
    // Where the time axis counts from, in sample periods: 0, or the trigger.
    double TimeZero() const { return zero_.value_or(0); }
    bool HasTimeZero() const { return zero_.has_value(); }
    // Counts the time axis from zero (a trigger's crossing found in a
    // recording), or from the session's start.
    void SetTimeZero(std::optional<double> zero);
    const SampleRing* Ring() const { return ring_; }
    bool Following() const { return !frame_; }

    void SetTriggerMarker(std::optional<TriggerMarker> marker);
    // Two time cursors, as shares of the span from the view's left edge.
    void SetCursorsShown(bool shown);
    bool CursorsShown() const { return cursorsShown_; }
    void SetCursors(double a, double b);
    double CursorA() const { return cursors_[0]; }
    double CursorB() const { return cursors_[1]; }
    // The time measured and analysed, in sample periods: the span on
    // screen, or between the cursors when they are shown.
    std::pair<double, double> MeasuredSpan() const;

    // The time shown, in sample periods, across width columns.
    View CurrentView(int width) const;
    // The traces' area, in logical pixels.
    QRect TraceArea() const;

    static QColor ChannelColor(int channel);

    // The plot as a frame draws it, into any painter (an SVG drawing), in
    // logical pixels: lanes, grid, labels, traces and markers, the traces'
    // columns one a device pixel wide, as on screen; no focus frame.
    void Render(QPainter& painter) const;

signals:
    // The time and the four values under the pointer; empty when it left.
    void hovered(const QString& text);
    // The trigger's marker dragged to level, in the source's units.
    void levelDragged(double level);
    // A cursor dragged or moved by the keyboard.
    void cursorsMoved();
    // The user panned or zoomed (placed), or went back to the newest.
    void viewMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Drag { None, CursorA, CursorB, Level, Pan };

    struct Lane {
        int channel;
        double top; // logical pixels
        double height;
    };
    std::vector<Lane> Lanes() const;
    void Invalidate();
    void PaintLayer();
    void PaintLanes(QPainter& p) const;
    void RenderTimeGrid(QPainter& p, const QRect& area) const;
    void RenderTraces(QPainter& p, const QRect& area) const;
    void PaintTimeGrid(QPainter& p, const QRect& area, const View& view);
    void PaintTraces(QPainter& p, const QRect& area);
    void PaintLane(const Lane& lane, const std::vector<Column>& envelope, int left,
                   QVector<QLineF>& joined);
    void PaintMarkers(QPainter& p, const QRect& area) const;
    std::optional<Lane> LaneOf(int channel) const;
    Drag Grab(QPointF at) const;
    void MoveCursor(int which, double share);
    // Moves the view by periods; zooms by factor (above 1 widens) keeping
    // the time at share of the span in place. Both place the view.
    void Pan(double periods);
    void Zoom(double factor, double share);
    bool NavigationKey(QKeyEvent* event);

    const SampleRing* ring_ = nullptr;
    double rate_ = 1000;
    double span_ = 5;
    std::optional<double> frame_; // the frame's start; none: follow
    std::optional<double> zero_;
    bool placed_ = false;
    std::optional<std::pair<double, double>> session_;
    QPointF dragFrom_;
    double dragStart_ = 0;
    std::array<bool, Channels> shown_{true, true, true, true};
    std::array<int32_t, Channels> gains_{1, 1, 1, 1};
    std::array<ValueRange, Channels> ranges_{};
    double scale_ = 1;
    std::array<QString, Channels> names_;
    std::optional<TriggerMarker> marker_;
    bool cursorsShown_ = false;
    std::array<double, 2> cursors_{0.25, 0.75};
    int activeCursor_ = 0;
    Drag drag_ = Drag::None;
    // The lanes, their grid and labels, at the device pixel ratio; and the
    // frame drawn over a copy of them.
    QImage layer_;
    QImage picture_;
    QHash<QString, QStaticText> timeLabels_;
};

// The text for the sample nearest time: its time in seconds and CH1 to CH4;
// empty when the ring holds none.
QString HoverText(const SampleRing& ring, double time, double rate, double scale = 1);
