// The plot drawn into any painter, for the pictures exported of it: the same
// lanes, grid, labels and markers as a frame on screen, and the traces'
// columns as shapes, at the same places to the device pixel.
#include "TracePlot.h"

#include "Axes.h"
#include "PlotStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace plot;

namespace {

// Columns a device pixel wide, each filled from row high to row low, as one
// polygon for each run of them: along their tops left to right, back along
// their bottoms; a flat stretch is one edge, not a point a column.
class Outline {
public:
    void Add(int x, int high, int low) {
        Step(tops_, x, high);
        Step(bottoms_, x, low + 1);
    }
    // Ends the run, adding its polygon to path.
    void Close(QPainterPath& path) {
        if (tops_.isEmpty())
            return;
        QPolygonF polygon = tops_;
        for (auto at = bottoms_.crbegin(); at != bottoms_.crend(); ++at)
            polygon << *at;
        path.addPolygon(polygon);
        path.closeSubpath();
        tops_.clear();
        bottoms_.clear();
    }

private:
    static void Step(QPolygonF& edge, int x, int y) {
        if (!edge.isEmpty() && edge.back().y() == y)
            edge.back().setX(x + 1);
        else
            edge << QPointF(x, y) << QPointF(x + 1, y);
    }

    QPolygonF tops_;
    QPolygonF bottoms_;
};

// Where a lane's trace goes, in device pixels.
struct LaneRows {
    int left = 0; // the first column's
    int top = 0;
    int bottom = 0;
    int mark = 1; // a clipped column's mark, in rows
    ValueRange range;
};

// One lane's trace as TracePlot::PaintTraces writes it into the frame's
// pixels: each column from its least to its greatest sample, reaching to
// the column before when they follow on, clipped columns marked at the
// lane's edge, and lines joining samples sparser than the columns.
void DrawTrace(QPainter& p, const std::vector<Column>& envelope, const LaneRows& at,
               const QColor& color) {
    const double scale = (at.bottom - at.top) / (at.range.max - at.range.min);
    const auto y = [&](double v) {
        return static_cast<int>(
            std::clamp(at.top + (at.range.max - v) * scale, double(at.top), double(at.bottom)));
    };
    QPainterPath trace;
    QPainterPath clips;
    Outline run;
    Outline highClips;
    Outline lowClips;
    QVector<QLineF> joins;
    ForEachColumnSpan(envelope, y, [&](const ColumnSpan& span) {
        const Column& col = span.column;
        const int x = at.left + span.x;
        if (!span.follows) {
            run.Close(trace);
            if (col.joined)
                joins.append(QLineF(at.left + span.lastX + 0.5, span.lastY + 0.5, x + 0.5,
                                    y(col.first) + 0.5));
        }
        run.Add(x, span.high, span.low);
        if (span.lastX != span.x - 1) {
            highClips.Close(clips);
            lowClips.Close(clips);
        }
        if (col.max > at.range.max)
            highClips.Add(x, at.top, std::min(at.bottom, at.top + at.mark - 1));
        else
            highClips.Close(clips);
        if (col.min < at.range.min)
            lowClips.Add(x, std::max(at.top, at.bottom - at.mark + 1), at.bottom);
        else
            lowClips.Close(clips);
    });
    run.Close(trace);
    highClips.Close(clips);
    lowClips.Close(clips);
    p.fillPath(trace, color);
    p.fillPath(clips, ClipColor);
    if (!joins.isEmpty()) {
        p.setPen(QPen(color, 1));
        p.drawLines(joins);
    }
}

} // namespace

void TracePlot::Render(QPainter& painter) const {
    painter.save();
    painter.setFont(font());
    painter.fillRect(rect(), Background);
    // A frame's lines fill the pixel rows below and right of their
    // coordinates; drawn half a pixel on, a drawing's lines cover the same
    // rows rather than half of two.
    const QTransform lines = QTransform::fromTranslate(0.5, 0.5) * painter.transform();
    const QTransform areas = painter.transform();
    painter.setTransform(lines);
    PaintLanes(painter);
    const QRect area = TraceArea();
    if (area.width() > 0 && area.height() > 0) {
        painter.setTransform(areas);
        RenderTimeGrid(painter, area);
        if (ring_ != nullptr)
            RenderTraces(painter, area);
        painter.setTransform(lines);
        PaintMarkers(painter, area);
    }
    painter.restore();
}

// The time divisions as TracePlot::PaintTimeGrid draws them: each line a
// device pixel wide, each label centred under it, kept in the area.
void TracePlot::RenderTimeGrid(QPainter& p, const QRect& area) const {
    const qreal ratio = devicePixelRatioF();
    const double top = std::round(area.top() * ratio) / ratio;
    const double bottom =
        std::min(std::round((area.bottom() + 1) * ratio), std::round(height() * ratio)) / ratio;
    const QFontMetrics metrics = fontMetrics();
    const View view = CurrentView(1);
    p.setPen(TextColor);
    for (const Tick& t : TimeTicks((view.End() - zero_.value_or(0)) / rate_, span_)) {
        const int x = area.left() + static_cast<int>(std::lround(t.at * (area.width() - 1)));
        p.fillRect(QRectF(std::round(x * ratio) / ratio, top, 1 / ratio, bottom - top), GridColor);
        const int w = metrics.horizontalAdvance(t.label);
        p.drawText(QPointF(std::clamp(x - w / 2, area.left(), area.right() - w),
                           area.bottom() + Pad + metrics.ascent()),
                   t.label);
    }
}

// The traces in device pixels, one column each, as on screen.
void TracePlot::RenderTraces(QPainter& p, const QRect& area) const {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    LaneRows at;
    at.left = static_cast<int>(std::round(area.left() * ratio));
    at.mark = std::max(1, static_cast<int>(3 * ratio));
    const int columns =
        std::min(static_cast<int>(std::round(area.width() * ratio)), pixels.width() - at.left);
    const std::array<std::vector<Column>, Channels> envelopes =
        Envelopes(*ring_, ColumnStarts(*ring_, CurrentView(columns)));
    p.save();
    p.scale(1 / ratio, 1 / ratio);
    p.setPen(Qt::NoPen);
    for (const Lane& lane : Lanes()) {
        at.top = static_cast<int>(std::round(lane.top * ratio));
        at.bottom = std::min(static_cast<int>(std::round((lane.top + lane.height) * ratio)),
                             pixels.height()) -
                    1;
        if (at.bottom <= at.top)
            continue; // a lane too short to draw in
        at.range = ranges_.at(static_cast<std::size_t>(lane.channel));
        DrawTrace(p, envelopes.at(static_cast<std::size_t>(lane.channel)), at,
                  ChannelColor(lane.channel));
    }
    p.restore();
}
