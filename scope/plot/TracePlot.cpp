/*
 * Draws sampled channels in stacked lanes over a shared time axis and turns mouse and keyboard
 * input into view, cursor and trigger level changes. View positions and spans are in sample
 * periods, while the chosen span is held in seconds and converted with the rate in CurrentView.
 * Until a start is set, the view ends at the session's end; PlaceView fixes both start and span,
 * and Follow lets go again. Painting copies a cached layer of grid, count labels and names into a
 * frame image, then adds the time grid, traces and markers over it. Setters that change what the
 * cached layer shows must drop it through Invalidate, while the others need only a repaint.
 */
#include "TracePlot.h"

#include "Axes.h"
#include "PlotStyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plot;

namespace {

// The least room between two labelled count divisions, in logical pixels.
constexpr int CountSpacing = 28;
// How near a cursor or the level marker the pointer grabs it.
constexpr double GrabDistance = 5;
// The level marker's handle at the right of the source's lane.
constexpr double HandleSize = 7;

} // namespace

// Mouse tracking brings move events without a pressed button, which the hover text and pointer
// shapes need. Declaring the widget opaque stops Qt clearing it first, so paintEvent has to cover
// every pixel, as its full-size image does.
TracePlot::TracePlot(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
}

// Channels count from 0; at() throws for a number outside the table, negative ones included, since
// the cast makes them huge.
QColor TracePlot::ChannelColor(int channel) {
    static const std::array<QColor, Channels> colors{
        QColor(0xf6, 0xd3, 0x2d), QColor(0x57, 0xe3, 0x89), QColor(0x62, 0xa0, 0xea),
        QColor(0xff, 0x78, 0x00)};
    return colors.at(static_cast<std::size_t>(channel));
}

// Only the pointer is kept, so the ring must stay alive until another one or null replaces it. The
// cached layer holds nothing from the ring and can stay.
void TracePlot::SetRing(const SampleRing* ring, double rate) {
    ring_ = ring;
    rate_ = rate;
    update();
}

// A following view keeps its end and takes the new length from CurrentView. For a placed view the
// start shifts by half the difference: start 1000 and span 400 cut to 200 gives start 1100, with
// the middle still at 1200.
void TracePlot::SetSpan(double seconds) {
    if (placed_) {
        // The user's view keeps its middle.
        const View view = CurrentView(1);
        PlaceView(view.start + (view.span - seconds * rate_) / 2, seconds * rate_);
        return;
    }
    span_ = seconds;
    update();
}

void TracePlot::SetShown(int channel, bool shown) {
    shown_.at(static_cast<std::size_t>(channel)) = shown;
    Invalidate();
}

// An unchanged gain keeps the cached layer, so repeated calls with the same value cost no redraw
// of grid and labels.
void TracePlot::SetGain(int channel, int32_t gain) {
    int32_t& held = gains_.at(static_cast<std::size_t>(channel));
    if (held != gain) {
        held = gain;
        Invalidate();
    }
}

void TracePlot::SetRange(int channel, ValueRange range) {
    ValueRange& held = ranges_.at(static_cast<std::size_t>(channel));
    if (held.min != range.min || held.max != range.max) {
        held = range;
        Invalidate();
    }
}

// With no frame start, CurrentView goes back to ending at the session's end. The span in seconds
// stays as the last zoom left it, but is rounded to whole periods again. viewMoved is not emitted,
// so callers that need it emit it themselves.
void TracePlot::Follow() {
    frame_.reset();
    zero_.reset();
    placed_ = false;
    update();
}

void TracePlot::SetName(int channel, const QString& name) {
    names_.at(static_cast<std::size_t>(channel)) = name;
    Invalidate();
}

// Only the written values are divided by scale; ranges, trigger level and traces stay in the
// samples' own unit. A range of -1000 to 1000 at scale 1000 is labelled from -1 to 1.
void TracePlot::SetValueScale(double scale) {
    if (scale_ != scale) {
        scale_ = scale;
        Invalidate();
    }
}

// Zero moves the time labels only, not the view or the times HoverText gives.
void TracePlot::SetTimeZero(std::optional<double> zero) {
    zero_ = zero;
    update();
}

// A view already placed is not moved here; the new limits apply at the next PlaceView or Zoom.
void TracePlot::SetSession(std::optional<std::pair<double, double>> session) {
    session_ = session;
    update();
}

// The end is exclusive, one period after the last sample: times 0 to 999 give {0, 1000}. A session
// that was set takes precedence over what the ring holds, and an empty or null ring gives {0, 0}.
std::pair<double, double> TracePlot::Session() const {
    if (session_)
        return *session_;
    if (ring_ == nullptr || ring_->Size() == 0)
        return {0, 0};
    return {static_cast<double>(ring_->Time(0)),
            static_cast<double>(ring_->Time(ring_->Size() - 1)) + 1};
}

void TracePlot::PlaceView(double start, double span, Edges edges) {
    const auto [first, end] = Session();
    const double whole = std::max(end - first, MinimumSamples);
    // The present span counts as an allowed maximum, so panning a view already wider than the
    // session does not shrink it. The limit must be read before span_ changes below.
    span = std::clamp(span, MinimumSamples, std::max(whole, CurrentView(1).span));
    // The two bounds swap when the span exceeds the session, hence min and max. For a session of 0
    // to 1000, a span of 200 allows starts from 0 to 800, and a span of 1500 allows -500 to 0,
    // which keeps the whole session in view.
    if (edges == Edges::Held)
        start = std::clamp(start, std::min(first, end - span), std::max(first, end - span));
    frame_ = start;
    span_ = span / rate_;
    placed_ = true;
    update();
    emit viewMoved();
}

void TracePlot::Pan(double periods) {
    const View view = CurrentView(1);
    PlaceView(view.start + periods, view.span);
}

// Keeps the time at share of the width in place: start 1000, span 400 and share 0.25 hold time
// 1100, so factor 0.5 gives span 200 and start 1050. A factor below 1 narrows the view.
void TracePlot::Zoom(double factor, double share) {
    const View view = CurrentView(1);
    const double at = view.start + share * view.span;
    const double span = view.span * factor;
    const auto [first, end] = Session();
    const double widest = std::max({end - first, MinimumSamples, view.span});
    // The span is limited before the start is worked out from it. Left to PlaceView, the limit
    // would come too late, and zooming on at the narrowest span would push the view sideways.
    const double held = std::clamp(span, MinimumSamples, widest);
    PlaceView(at - share * held, held);
}

// Sets the start alone: the span and the placed state stay as they are, the start is not held
// within the session, and viewMoved is not emitted.
void TracePlot::ShowFrame(double start, std::optional<double> zero) {
    frame_ = start;
    zero_ = zero;
    update();
}

void TracePlot::SetTriggerMarker(std::optional<TriggerMarker> marker) {
    marker_ = marker;
    update();
}

void TracePlot::SetCursorsShown(bool shown) {
    cursorsShown_ = shown;
    update();
}

// Cursors are shares of the view's width, not times, so they stay put on screen while the data
// moves under them. Unlike MoveCursor, this emits nothing, so it can be called from a cursorsMoved
// handler without looping.
void TracePlot::SetCursors(double a, double b) {
    cursors_ = {std::clamp(a, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
    update();
}

// Start and span do not depend on width, so callers that need only those pass 1. The span is at
// least one period; a span of 0.01 s at 333 samples a second is 3.33 periods, shown as 3 unless
// the view was placed.
View TracePlot::CurrentView(int width) const {
    View view;
    // Whole periods for a span the control chose; a zoom's own, as it is.
    view.span = placed_ ? std::max(1.0, span_ * rate_) : std::max(1.0, std::round(span_ * rate_));
    view.width = width;
    if (frame_) {
        view.start = *frame_;
    } else {
        view.start = Session().second - view.span;
    }
    return view;
}

// The left margin is sized for a wide count label and the bottom one for a line of time labels,
// both in the current font. In a very small widget the result can be empty, which paintEvent
// checks for.
QRect TracePlot::TraceArea() const {
    const QFontMetrics metrics = fontMetrics();
    const int left = metrics.horizontalAdvance(QStringLiteral("\u22122147M")) + 2 * Pad;
    const int bottom = metrics.height() + Pad;
    return rect().adjusted(left, Pad, -Pad, -bottom);
}

// The shown channels share the height equally and close up over hidden ones. With an area 300 high
// from 8 and channels 0 and 2 shown, the lanes start at 8 and 158. With none shown the list is
// empty.
std::vector<TracePlot::Lane> TracePlot::Lanes() const {
    std::vector<Lane> lanes;
    const QRect area = TraceArea();
    const auto shown = static_cast<double>(std::count(shown_.begin(), shown_.end(), true));
    const double height = shown > 0 ? area.height() / shown : 0;
    for (int c = 0; c < Channels; ++c) {
        if (shown_.at(static_cast<std::size_t>(c)))
            lanes.push_back({c, area.top() + height * static_cast<double>(lanes.size()), height});
    }
    return lanes;
}

std::optional<TracePlot::Lane> TracePlot::LaneOf(int channel) const {
    for (const Lane& lane : Lanes()) {
        if (lane.channel == channel)
            return lane;
    }
    return std::nullopt;
}

// A null layer is the sign by which paintEvent knows to call PaintLayer again.
void TracePlot::Invalidate() {
    layer_ = QImage();
    update();
}

void TracePlot::resizeEvent(QResizeEvent* /*event*/) {
    layer_ = QImage();
}

// The cached time labels were laid out in the old font, and the layer's margins come from it too,
// so both have to go.
void TracePlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        layer_ = QImage();
        timeLabels_.clear();
    }
    QWidget::changeEvent(event);
}

// The lanes' grid, count labels and names, which change only with the
// layout, the ranges and the gains.
void TracePlot::PaintLayer() {
    const qreal ratio = devicePixelRatioF();
    // The image has device pixels, but its ratio lets the painter work in logical ones. Its 32-bit
    // format matters: the frame image takes it over, and the direct pixel writes rely on one QRgb
    // per pixel.
    layer_ = QImage(size() * ratio, QImage::Format_RGB32);
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(Background);
    QPainter p(&layer_);
    PaintLanes(p);
}

void TracePlot::PaintLanes(QPainter& p) const {
    const QRect area = TraceArea();
    const QFontMetrics metrics = fontMetrics();
    for (const Lane& lane : Lanes()) {
        const ValueRange range = ranges_.at(static_cast<std::size_t>(lane.channel));
        for (const Tick& t :
             ValueTicks(range.min / scale_, range.max / scale_, lane.height, CountSpacing)) {
            // A tick's share counts from the lane's bottom while y grows downwards. In a lane at 8
            // with height 101, a share of 0.25 falls on y 83.
            const int y = static_cast<int>(std::lround(lane.top + (1 - t.at) * (lane.height - 1)));
            p.setPen(t.label == QLatin1String("0") ? GridColor.lighter(150) : GridColor);
            p.drawLine(area.left(), y, area.right(), y);
            p.setPen(TextColor);
            const int w = metrics.horizontalAdvance(t.label);
            // The label is centred on its line, but held inside the lane so that the end labels do
            // not run into the neighbouring lane.
            p.drawText(area.left() - Pad - w,
                       std::clamp(y + metrics.ascent() / 2,
                                  static_cast<int>(lane.top) + metrics.ascent(),
                                  static_cast<int>(lane.top + lane.height)),
                       t.label);
        }
        p.setPen(GridColor.lighter(130));
        p.drawLine(area.left(), static_cast<int>(lane.top), area.right(),
                   static_cast<int>(lane.top));
        p.setPen(ChannelColor(lane.channel));
        const QString& name = names_.at(static_cast<std::size_t>(lane.channel));
        p.drawText(area.left() + Pad, static_cast<int>(lane.top) + Pad + metrics.ascent(),
                   name.isEmpty() ? QStringLiteral("CH%1  ×%2")
                                        .arg(lane.channel + 1)
                                        .arg(gains_.at(static_cast<std::size_t>(lane.channel)))
                                  : name);
    }
}

// A frame is the cached layer, the time grid, the traces and the markers,
// drawn into an image of the plot's device pixels and shown in one copy.
void TracePlot::paintEvent(QPaintEvent* /*event*/) {
    const qreal ratio = devicePixelRatioF();
    // Besides an explicit Invalidate, a move to a screen of another pixel ratio or a changed size
    // also makes the cached layer unusable.
    if (layer_.isNull() || layer_.devicePixelRatio() != ratio || layer_.size() != size() * ratio)
        PaintLayer();
    if (picture_.size() != layer_.size())
        picture_ = QImage(layer_.size(), layer_.format());
    picture_.setDevicePixelRatio(ratio);
    // Size and format were matched above, so one block copy is enough. Assigning the image instead
    // would share its data and force a new allocation at the first write of each frame.
    std::memcpy(picture_.bits(), layer_.constBits(),
                static_cast<std::size_t>(layer_.sizeInBytes()));
    const QRect area = TraceArea();
    if (area.width() > 0 && area.height() > 0) {
        QPainter p(&picture_);
        PaintTimeGrid(p, area, CurrentView(1));
        // Traces go over the grid and markers over the traces, so cursors and the trigger level
        // stay visible on dense signals.
        if (ring_ != nullptr)
            PaintTraces(p, area);
        PaintMarkers(p, area);
        if (hasFocus()) {
            p.setPen(QPen(TextColor, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(area.adjusted(0, 0, -1, -1));
        }
    }
    QPainter(this).drawImage(0, 0, picture_);
}

// The time labels are laid out once each (QStaticText), not at every frame:
// rolling, the same ten stand for many frames.
void TracePlot::PaintTimeGrid(QPainter& p, const QRect& area, const View& view) {
    constexpr qsizetype MostLabels = 64;
    // Labels keep changing as time advances, so the cache is emptied once it grows past the limit;
    // those still in use are laid out again below.
    if (timeLabels_.size() > MostLabels)
        timeLabels_.clear();
    const int top = area.bottom() + Pad;
    // The divisions' lines are written straight into the frame's pixels, a
    // device pixel wide: the painter would fill them row by row.
    const qreal ratio = devicePixelRatioF();
    const int first = static_cast<int>(std::round(area.top() * ratio));
    // The last row is inclusive and held within the image, because the loop below writes through
    // raw pointers.
    const int last =
        std::min(static_cast<int>(std::round((area.bottom() + 1) * ratio)), picture_.height()) - 1;
    // Row length in pixels rather than bytes, since it is added to QRgb pointers. It comes from
    // bytesPerLine because rows may be padded.
    const auto stride = static_cast<std::ptrdiff_t>(picture_.bytesPerLine() / sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(picture_.bits());
    const QRgb grid = GridColor.rgb();
    // Tick times are measured from the time zero when there is one, otherwise from time 0 of the
    // samples, and given in seconds.
    for (const Tick& t : TimeTicks((view.End() - zero_.value_or(0)) / rate_, span_)) {
        const int x = area.left() + static_cast<int>(std::lround(t.at * (area.width() - 1)));
        const int column = static_cast<int>(std::round(x * ratio));
        if (column >= 0 && column < picture_.width()) {
            for (QRgb* at = pixels + first * stride + column; at <= pixels + last * stride + column;
                 at += stride)
                *at = grid;
        }
        auto label = timeLabels_.find(t.label);
        if (label == timeLabels_.end()) {
            label = timeLabels_.insert(t.label, QStaticText(t.label));
            label->setTextFormat(Qt::PlainText);
            label->prepare(QTransform(), font());
        }
        const int w = static_cast<int>(std::ceil(label->size().width()));
        p.setPen(TextColor);
        // Labels are centred under their line but kept within the area: a label 40 wide at a left
        // edge of 60 is drawn from 60, not 40.
        p.drawStaticText(std::clamp(x - w / 2, area.left(), area.right() - w), top, *label);
    }
}

// The traces, one column per device pixel, so they are sharp at any scale.
// Each column is a solid span from its least to its greatest sample, reaching
// to the last sample of the column before when they follow on, written
// straight into the frame's pixels; where samples are sparser than columns,
// lines join them. A column's samples beyond the lane's range are drawn at
// its edge, with a mark there.
void TracePlot::PaintTraces(QPainter& p, const QRect& area) {
    const qreal ratio = devicePixelRatioF();
    const int left = static_cast<int>(std::round(area.left() * ratio));
    // Limiting the columns to the image's width keeps PaintLane's unchecked writes from running
    // past the end of a row.
    const int columns =
        std::min(static_cast<int>(std::round(area.width() * ratio)), picture_.width() - left);
    const std::array<std::vector<Column>, Channels> envelopes =
        Envelopes(*ring_, ColumnStarts(*ring_, CurrentView(columns)));
    // The painter has drawn into the frame's pixels; they are written here
    // between its strokes.
    p.beginNativePainting();
    // The joining lines are only collected here, as the painter must not be used until
    // endNativePainting; they are drawn afterwards.
    std::array<QVector<QLineF>, Channels> joins;
    for (const Lane& lane : Lanes()) {
        const auto c = static_cast<std::size_t>(lane.channel);
        PaintLane(lane, envelopes.at(c), left, joins.at(c));
    }
    p.endNativePainting();
    p.save();
    // The joins are in device pixels while the painter counts logical ones: at ratio 2, device
    // column 300 is logical 150. The cosmetic pen keeps its width despite this scaling, and
    // restore gives the markers their logical coordinates back.
    if (ratio != 1)
        p.scale(1 / ratio, 1 / ratio);
    for (int c = 0; c < Channels; ++c) {
        if (joins.at(static_cast<std::size_t>(c)).isEmpty())
            continue;
        QPen pen(ChannelColor(c));
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawLines(joins.at(static_cast<std::size_t>(c)));
    }
    p.restore();
}

// One lane's columns written into the frame's pixels from device column
// left on; the lines joining sparse samples added to joined, for the painter.
void TracePlot::PaintLane(const Lane& lane, const std::vector<Column>& envelope, int left,
                          QVector<QLineF>& joined) {
    const qreal ratio = devicePixelRatioF();
    auto* pixels = reinterpret_cast<QRgb*>(picture_.bits());
    const auto stride = static_cast<std::ptrdiff_t>(picture_.bytesPerLine() / sizeof(QRgb));
    // Fills rows from to to, both included, and does nothing when from is greater. It checks no
    // bounds, so the column and rows must already lie within the image.
    const auto fill = [&](int x, int from, int to, QRgb color) {
        for (QRgb* at = pixels + from * stride + x; from <= to; ++from, at += stride)
            *at = color;
    };
    const ValueRange range = ranges_.at(static_cast<std::size_t>(lane.channel));
    const int top = static_cast<int>(std::round(lane.top * ratio));
    // One row less than the rounded lower edge, where the next lane begins, so neighbours share no
    // row. At ratio 1.5, a lane at 8 with height 100 covers rows 12 to 161 and the next starts at
    // 162.
    const int bottom = std::min(static_cast<int>(std::round((lane.top + lane.height) * ratio)),
                                picture_.height()) -
                       1;
    if (bottom <= top)
        return; // a lane too short to draw in
    const double scale = (bottom - top) / (range.max - range.min);
    // Clamped to the lane, so nothing is ever drawn over another.
    const auto y = [&](double v) {
        return static_cast<int>(
            std::clamp(top + (range.max - v) * scale, double(top), double(bottom)));
    };
    const QRgb color = ChannelColor(lane.channel).rgb();
    const QRgb clip = ClipColor.rgb();
    const int mark = std::max(1, static_cast<int>(3 * ratio));
    ForEachColumnSpan(envelope, y, [&](const ColumnSpan& at) {
        const int x = left + at.x;
        // A joined column whose span does not follow on from the one before is linked by a line
        // from that column's last point to this one's first sample. The added 0.5 aims at pixel
        // centres.
        if (at.column.joined && !at.follows)
            joined.append(
                QLineF(left + at.lastX + 0.5, at.lastY + 0.5, x + 0.5, y(at.column.first) + 0.5));
        fill(x, at.high, at.low, color);
        // Clip marks are written after the span so that they cover it. At ratio 2 a mark takes 6
        // rows, top to top + 5, and the limits keep it inside a short lane.
        if (at.column.max > range.max)
            fill(x, top, std::min(bottom, top + mark - 1), clip);
        if (at.column.min < range.min)
            fill(x, std::max(top, bottom - mark + 1), bottom, clip);
    });
}

// The trigger's level and point, and the cursors.
void TracePlot::PaintMarkers(QPainter& p, const QRect& area) const {
    if (marker_) {
        const double x = area.left() + marker_->position * (area.width() - 1);
        p.setPen(Qt::NoPen);
        p.setBrush(TextColor);
        p.drawPolygon(QPolygonF{QPointF(x - HandleSize / 2, area.top()),
                                QPointF(x + HandleSize / 2, area.top()),
                                QPointF(x, area.top() + HandleSize)});
        // A hidden source channel has no lane, so only the triangle for the trigger's time is
        // drawn then.
        if (const std::optional<Lane> lane = LaneOf(marker_->channel)) {
            const ValueRange range = ranges_.at(static_cast<std::size_t>(lane->channel));
            const double y = MapToLane(marker_->level, range, lane->top, lane->height).y;
            const QColor color = ChannelColor(lane->channel);
            p.setPen(QPen(color, 1, Qt::DashLine));
            p.drawLine(QPointF(area.left(), y), QPointF(area.right() - HandleSize, y));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(QPolygonF{QPointF(area.right() - HandleSize, y),
                                    QPointF(area.right(), y - HandleSize / 2),
                                    QPointF(area.right(), y + HandleSize / 2)});
        }
    }
    if (!cursorsShown_)
        return;
    const QFontMetrics metrics = fontMetrics();
    for (int i = 0; i < 2; ++i) {
        const double x =
            area.left() + cursors_.at(static_cast<std::size_t>(i)) * (area.width() - 1);
        // The active cursor is thicker only with focus, since only then do the keys move it.
        p.setPen(QPen(CursorColor, i == activeCursor_ && hasFocus() ? 2 : 1,
                      i == 0 ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        p.drawText(QPointF(x + 3, area.top() + metrics.ascent() + HandleSize),
                   i == 0 ? QStringLiteral("A") : QStringLiteral("B"));
    }
}

// The order decides overlaps: cursor A wins over B, and both over the level. Cursors are tested by
// x alone, at any height; the level needs the pointer within the area's width. The positions are
// computed as in PaintMarkers, so what is grabbed is what is seen.
TracePlot::Drag TracePlot::Grab(QPointF at) const {
    const QRect area = TraceArea();
    if (cursorsShown_) {
        for (int i = 0; i < 2; ++i) {
            const double x =
                area.left() + cursors_.at(static_cast<std::size_t>(i)) * (area.width() - 1);
            if (std::abs(at.x() - x) <= GrabDistance)
                return i == 0 ? Drag::CursorA : Drag::CursorB;
        }
    }
    if (marker_) {
        if (const std::optional<Lane> lane = LaneOf(marker_->channel)) {
            const ValueRange range = ranges_.at(static_cast<std::size_t>(lane->channel));
            const double y = MapToLane(marker_->level, range, lane->top, lane->height).y;
            if (std::abs(at.y() - y) <= GrabDistance && at.x() >= area.left() &&
                at.x() <= area.right())
                return Drag::Level;
        }
    }
    return Drag::None;
}

// The moved cursor also becomes the active one, so the arrow keys carry on with it after a drag.
void TracePlot::MoveCursor(int which, double share) {
    cursors_.at(static_cast<std::size_t>(which)) = std::clamp(share, 0.0, 1.0);
    activeCursor_ = which;
    update();
    emit cursorsMoved();
}

void TracePlot::mousePressEvent(QMouseEvent* event) {
    drag_ = event->button() == Qt::LeftButton ? Grab(event->position()) : Drag::None;
    if (drag_ == Drag::CursorA || drag_ == Drag::CursorB)
        activeCursor_ = drag_ == Drag::CursorA ? 0 : 1;
    if (drag_ == Drag::None && event->button() == Qt::LeftButton &&
        TraceArea().contains(event->position().toPoint())) {
        // The press point and the view's start at that moment are kept, and each move is measured
        // from them.
        drag_ = Drag::Pan;
        dragFrom_ = event->position();
        dragStart_ = CurrentView(1).start;
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void TracePlot::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::Pan)
        setCursor(Qt::ArrowCursor);
    drag_ = Drag::None;
    QWidget::mouseReleaseEvent(event);
}

// The wheel zooms about the pointer; with Shift (or sideways) it pans.
void TracePlot::wheelEvent(QWheelEvent* event) {
    const QRect area = TraceArea();
    const QPoint delta = event->angleDelta();
    const bool pan = (event->modifiers() & Qt::ShiftModifier) != 0 || delta.x() != 0;
    // A usual wheel step is 120 units; finer wheels give fractions, such as 60 for half a notch.
    // Shift with an upright wheel pans by the vertical delta.
    const double notches = (pan && delta.x() != 0 ? delta.x() : delta.y()) / 120.0;
    if (notches == 0 || area.width() <= 0 || ring_ == nullptr) {
        event->ignore();
        return;
    }
    const View view = CurrentView(1);
    if (pan) {
        Pan(-notches * view.span / 10);
    } else {
        const double share =
            std::clamp((event->position().x() - area.left()) / area.width(), 0.0, 1.0);
        // One notch up narrows the view to 0.8 of its span, two to 0.64, and one down widens it to
        // 1.25.
        Zoom(std::pow(0.8, notches), share);
    }
    event->accept();
}

void TracePlot::mouseMoveEvent(QMouseEvent* event) {
    const QRect area = TraceArea();
    const QPointF at = event->position();
    if (drag_ == Drag::Pan) {
        const View view = CurrentView(std::max(1, area.width()));
        // Measured from the press point, so limiting at the session's edges does not add up over a
        // drag. With 1000 periods across 500 pixels, 50 pixels to the right move the start 100
        // periods earlier than at the press.
        const double moved = (at.x() - dragFrom_.x()) * view.span / view.width;
        // A press with no sideways movement must not place the view, as that would stop it
        // following.
        if (moved != 0)
            PlaceView(dragStart_ - moved, view.span);
    } else if (drag_ == Drag::CursorA || drag_ == Drag::CursorB) {
        MoveCursor(drag_ == Drag::CursorA ? 0 : 1,
                   (at.x() - area.left()) / std::max(1, area.width() - 1));
    } else if (drag_ == Drag::Level && marker_) {
        if (const std::optional<Lane> lane = LaneOf(marker_->channel)) {
            const ValueRange range = ranges_.at(static_cast<std::size_t>(lane->channel));
            const double y = std::clamp(at.y(), lane->top, lane->top + lane->height - 1);
            // The inverse of the lane's value mapping: for a range of -100 to 100 in a lane 101
            // high, 25 pixels below the top is level 50. The marker itself is not changed here; it
            // moves when SetTriggerMarker is called.
            emit levelDragged(range.max -
                              (y - lane->top) * (range.max - range.min) / (lane->height - 1));
        }
    } else {
        const Drag over = Grab(at);
        setCursor(over == Drag::Level                              ? Qt::SizeVerCursor
                  : over == Drag::CursorA || over == Drag::CursorB ? Qt::SizeHorCursor
                                                                   : Qt::ArrowCursor);
    }
    const double x = at.x() - area.left();
    if (ring_ == nullptr || x < 0 || x >= area.width() || ring_->Size() == 0) {
        emit hovered(QString());
        return;
    }
    // Read again, because a pan above may just have moved the view that the text must match.
    const View view = CurrentView(area.width());
    emit hovered(HoverText(*ring_, view.start + x * view.span / area.width(), rate_, scale_));
}

// Left and Right pan a tenth of the span (the whole with Shift); + and -
// zoom about the middle; Home goes to the session's start and End back to
// the newest. With the cursors on, Left and Right move the active cursor a
// pixel (ten with Shift) instead, and Space makes the other one active.
void TracePlot::keyPressEvent(QKeyEvent* event) {
    // Navigation goes first, but it declines Left and Right while the cursors are shown, which
    // lets them reach the cursor branch below.
    if (NavigationKey(event))
        return;
    const int width = std::max(1, TraceArea().width() - 1);
    // Cursors span the width less one pixel, so in an area 401 wide a step is 1/400, or 10/400
    // with Shift.
    const double step = (event->modifiers() & Qt::ShiftModifier ? 10.0 : 1.0) / width;
    const double at = cursors_.at(static_cast<std::size_t>(activeCursor_));
    const int key = cursorsShown_ ? event->key() : Qt::Key_unknown;
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        MoveCursor(activeCursor_, key == Qt::Key_Left ? at - step : at + step);
    } else if (key == Qt::Key_Space) {
        activeCursor_ = 1 - activeCursor_;
        update();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Returns whether the key was used; without a ring no key is, so cursor keys still work on an
// empty plot.
bool TracePlot::NavigationKey(QKeyEvent* event) {
    if (ring_ == nullptr)
        return false;
    const View view = CurrentView(1);
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (cursorsShown_)
            return false;
        Pan((event->key() == Qt::Key_Left ? -1 : 1) * view.span / (shift ? 1 : 10));
        return true;
    case Qt::Key_Plus:
    // Equal shares its key with plus on many keyboards, so zooming in works without Shift.
    case Qt::Key_Equal:
        Zoom(0.5, 0.5);
        return true;
    case Qt::Key_Minus:
        Zoom(2, 0.5);
        return true;
    case Qt::Key_Home:
        PlaceView(Session().first, view.span);
        return true;
    case Qt::Key_End:
        Follow();
        // Follow is silent, unlike PlaceView, so listeners are told here.
        emit viewMoved();
        return true;
    default:
        return false;
    }
}

void TracePlot::leaveEvent(QEvent* /*event*/) {
    emit hovered(QString());
}

// The focus frame and the active cursor's thickness depend on focus, but the cached layer does
// not.
void TracePlot::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TracePlot::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

QString HoverText(const SampleRing& ring, double time, double rate, double scale) {
    if (ring.Size() == 0)
        return {};
    // A time after the last sample is held to the last index. The sample before is then taken only
    // if strictly nearer: between times 10 and 11, 10.4 reads 10 and 10.5 reads 11.
    std::size_t i = std::min(ring.FirstAtOrAfter(time), ring.Size() - 1);
    if (i > 0 &&
        time - static_cast<double>(ring.Time(i - 1)) < static_cast<double>(ring.Time(i)) - time)
        --i;
    QString text = QStringLiteral("%1 s").arg(static_cast<double>(ring.Time(i)) / rate, 0, 'f', 3);
    // Hidden channels are listed too. At scale 1 the values are written as they are, otherwise
    // divided and given to 7 significant digits.
    for (int c = 0; c < Channels; ++c)
        text += QStringLiteral("   CH%1 %2")
                    .arg(c + 1)
                    .arg(scale == 1 ? QString::number(ring.Value(c, i))
                                    : QString::number(ring.Value(c, i) / scale, 'g', 7));
    return text;
}

// The result is in sample periods, lower end first even if the cursors have crossed: a view from
// 1000 spanning 400 with A at 0.75 and B at 0.25 gives 1100 to 1300. Without cursors it is the
// whole view.
std::pair<double, double> TracePlot::MeasuredSpan() const {
    const View view = CurrentView(1);
    if (!CursorsShown())
        return {view.start, view.End()};
    const double a = view.start + CursorA() * view.span;
    const double b = view.start + CursorB() * view.span;
    return {std::min(a, b), std::max(a, b)};
}
