/*
 * Draws the newest stretch of the ring's history, one lane for each shown channel, over a grid
 * labelled in seconds and counts. The setters only store what to show; the picture is worked out
 * anew at each paint. CurrentView turns the span in seconds into sample times, Envelope reduces
 * the samples to one column per device pixel, and CountY places those columns in their lane. The
 * mouse readout goes through the same TraceArea and CurrentView, so it names the sample drawn
 * under the pointer.
 */
#include "TracePlot.h"

#include "Axes.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int Pad = 4;
// The least room between two labelled count divisions, in logical pixels.
constexpr int CountSpacing = 28;

// y of a count in a lane [top, top + height), in the painter's pixels.
double CountY(int32_t v, double top, double height) {
    // Both extremes stay inside the lane: 32767 lands on top and -32768 on top + height - 1. With
    // top 0 and height 101, count 0 comes to just under 50.
    return top + (32767.0 - v) * (height - 1) / 65535.0;
}

} // namespace

TracePlot::TracePlot(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves arrive only while a button is held, and the readout would not follow
    // the pointer.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent must fill the whole widget before it can
    // return early.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor TracePlot::ChannelColor(int channel) {
    static const std::array<QColor, Channels> colors{
        QColor(0xf6, 0xd3, 0x2d), QColor(0x57, 0xe3, 0x89), QColor(0x62, 0xa0, 0xea),
        QColor(0xff, 0x78, 0x00)};
    return colors.at(static_cast<std::size_t>(channel));
}

void TracePlot::SetRing(const SampleRing* ring, double rate) {
    // Kept, not owned: the ring must outlive its use here. Null leaves the grid without traces.
    ring_ = ring;
    rate_ = rate;
    update();
}

void TracePlot::SetSpan(double seconds) {
    span_ = seconds;
    update();
}

void TracePlot::SetShown(int channel, bool shown) {
    shown_.at(static_cast<std::size_t>(channel)) = shown;
    update();
}

void TracePlot::SetGain(int channel, int32_t gain) {
    // Only the lane's label uses the gain; traces stay in raw counts.
    gains_.at(static_cast<std::size_t>(channel)) = gain;
}

View TracePlot::CurrentView(int width) const {
    View view;
    // Whole samples, and at least one, so the span is never zero: 0.5 s at 1000 samples a second
    // gives 500, 0.0001 s gives 1.
    view.span = std::max(1.0, std::round(span_ * rate_));
    // The end is exclusive, one past the newest sample. With the newest at 999 and a span of 500,
    // the view runs from 500 to 1000; with less history than the span, its start is negative.
    const double end = ring_ != nullptr && ring_->Size() > 0
                           ? static_cast<double>(ring_->Time(ring_->Size() - 1)) + 1
                           : 0;
    view.start = end - view.span;
    view.width = width;
    return view;
}

QRect TracePlot::TraceArea() const {
    const QFontMetrics metrics = fontMetrics();
    // Room for the longest count label, with a pad on either side.
    const int left = metrics.horizontalAdvance(QStringLiteral("-32768")) + 2 * Pad;
    const int bottom = metrics.height() + Pad;
    return rect().adjusted(left, Pad, -Pad, -bottom);
}

void TracePlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x12, 0x12, 0x12));
    const QRect area = TraceArea();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QColor grid(0x3a, 0x3a, 0x3a);
    const QColor text(0xb0, 0xb0, 0xb0);

    std::vector<int> lanes;
    for (int c = 0; c < Channels; ++c) {
        if (shown_.at(static_cast<std::size_t>(c)))
            lanes.push_back(c);
    }
    // Only the view's end is used here, so the width does not matter.
    const View view = CurrentView(1);
    const double end = view.End() / rate_;

    // The grid and labels, in logical pixels.
    p.setPen(grid);
    const std::vector<Tick> times = TimeTicks(end, span_);
    for (const Tick& t : times) {
        const int x = area.left() + static_cast<int>(std::lround(t.at * (area.width() - 1)));
        p.setPen(grid);
        p.drawLine(x, area.top(), x, area.bottom());
        p.setPen(text);
        const int w = fontMetrics().horizontalAdvance(t.label);
        p.drawText(std::clamp(x - w / 2, area.left(), area.right() - w),
                   area.bottom() + Pad + fontMetrics().ascent(), t.label);
    }
    const double laneHeight =
        lanes.empty() ? 0 : static_cast<double>(area.height()) / static_cast<double>(lanes.size());
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const double top = area.top() + laneHeight * static_cast<double>(l);
        for (const Tick& t : CountTicks(laneHeight, CountSpacing)) {
            // Counts grow upwards but y grows downwards, hence 1 - t.at: a tick at 1 sits on the
            // lane's top row.
            const int y = static_cast<int>(std::lround(top + (1 - t.at) * (laneHeight - 1)));
            p.setPen(t.label == QLatin1String("0") ? grid.lighter(150) : grid);
            p.drawLine(area.left(), y, area.right(), y);
            p.setPen(text);
            const int w = fontMetrics().horizontalAdvance(t.label);
            p.drawText(area.left() - Pad - w,
                       std::clamp(y + fontMetrics().ascent() / 2,
                                  static_cast<int>(top) + fontMetrics().ascent(),
                                  static_cast<int>(top + laneHeight)),
                       t.label);
        }
        const int c = lanes[l];
        p.setPen(ChannelColor(c));
        p.drawText(
            area.left() + Pad, static_cast<int>(top) + Pad + fontMetrics().ascent(),
            QStringLiteral("CH%1  ×%2").arg(c + 1).arg(gains_.at(static_cast<std::size_t>(c))));
    }
    if (ring_ == nullptr || lanes.empty())
        return;

    // The traces, one column per device pixel, so they are sharp at any scale.
    const qreal ratio = devicePixelRatioF();
    p.save();
    // Unscaled, the painter maps no coordinate: cheaper for thousands of lines.
    if (ratio != 1)
        p.scale(1 / ratio, 1 / ratio);
    // Rounded to a whole device pixel, so that adding x + 0.5 below hits pixel centres.
    const double left = std::round(area.left() * ratio);
    const int columns = static_cast<int>(std::round(area.width() * ratio));
    // As many view columns as the loop below reads from the envelope.
    const View traceView = CurrentView(columns);
    const double deviceLane = laneHeight * ratio;
    QVector<QLineF> lines;
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const int c = lanes[l];
        const double top = std::round((area.top() + laneHeight * static_cast<double>(l)) * ratio);
        const std::vector<Column> envelope = Envelope(*ring_, c, traceView);
        lines.clear();
        double lastY = 0;
        for (int x = 0; x < columns; ++x) {
            const Column& col = envelope[static_cast<std::size_t>(x)];
            if (!col.filled)
                continue;
            const double px = left + x + 0.5;
            const double yMin = CountY(col.min, top, deviceLane);
            const double yMax = CountY(col.max, top, deviceLane);
            // Links the previous column's last sample to this one's first, so a steep signal shows
            // no break between columns.
            if (col.joined)
                lines.append(QLineF(px - 1, lastY, px, CountY(col.first, top, deviceLane)));
            // A column holding a single value would give a line of no length; the extra 0.01 keeps
            // it drawable.
            lines.append(QLineF(px, yMax, px, yMin + (yMin == yMax ? 0.01 : 0)));
            lastY = CountY(col.last, top, deviceLane);
        }
        QPen pen(ChannelColor(c));
        // Cosmetic, so the line stays one device pixel wide despite the painter's scale.
        pen.setCosmetic(true);
        pen.setWidth(1);
        p.setPen(pen);
        p.drawLines(lines);
    }
    p.restore();
}

void TracePlot::mouseMoveEvent(QMouseEvent* event) {
    const QRect area = TraceArea();
    const double x = event->position().x() - area.left();
    // The right edge is excluded, which keeps the time below the view's exclusive end.
    if (ring_ == nullptr || x < 0 || x >= area.width() || ring_->Size() == 0) {
        emit hovered(QString());
        return;
    }
    const View view = CurrentView(area.width());
    const double time = view.start + x * view.span / area.width();
    // The view can start before time 0, and a negative double must not be converted to an unsigned
    // integer.
    emit hovered(HoverText(*ring_, time > 0 ? static_cast<uint64_t>(time) : 0, rate_));
}

void TracePlot::leaveEvent(QEvent* /*event*/) {
    emit hovered(QString());
}

QString HoverText(const SampleRing& ring, uint64_t time, double rate) {
    if (ring.Size() == 0)
        return {};
    std::size_t i = std::min(ring.LowerBound(time), ring.Size() - 1);
    // Picks the nearer neighbour, the later one on a tie: between samples at 10 and 14, time 11
    // gives 10 and time 12 gives 14.
    if (i > 0 && time - ring.Time(i - 1) < ring.Time(i) - time)
        --i;
    QString text = QStringLiteral("%1 s").arg(static_cast<double>(ring.Time(i)) / rate, 0, 'f', 3);
    // Hidden channels are listed too.
    for (int c = 0; c < Channels; ++c)
        text += QStringLiteral("   CH%1 %2").arg(c + 1).arg(ring.Value(c, i));
    return text;
}
