/*
 * Draws channels' magnitude spectra over a linear or logarithmic frequency axis and lets mouse and
 * keys zoom, pan and read levels out. SetSpectra takes the data and fixes the full ranges of both
 * axes; the zoom is kept apart and is fitted into that range by FrequencyShown each time it is
 * needed. X and FrequencyAt convert between frequency and pixel and must stay inverses, since
 * drawing uses one and input the other. Render does the drawing for the screen and for saved
 * pictures alike, so it relies on members only and changes none.
 */
#include "SpectrumPlot.h"

#include "PlotStyle.h"
#include "TracePlot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The margins hold the labels: levels on the left, frequencies below, the unit above. Level labels
// have the left margin less the padding, 60 pixels, to fit in.
constexpr int LeftMargin = 64;
constexpr int BottomMargin = 36;
constexpr int TopMargin = 24;
constexpr int RightMargin = 16;
constexpr int Peaks = 5;

// Decides how SetSpectra lays out the level axis: rounded tens for decibels, from zero up for the
// linear units.
bool Decibels(SpectrumUnit u) {
    return u == SpectrumUnit::Db || u == SpectrumUnit::Dbfs || u == SpectrumUnit::DensityDb;
}

QString Hz(double f) {
    return f >= 1000 ? QString::number(f / 1000, 'g', 4) + QStringLiteral(" kHz")
                     : QString::number(f, 'g', 4) + QStringLiteral(" Hz");
}

// 1, 2 or 5 times a power of ten, about span / count.
double Step(double span, int count) {
    const double rough = span / std::max(count, 1);
    const double ten = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * ten >= rough)
            return m * ten;
    return 10 * ten;
}

} // namespace

SpectrumPlot::SpectrumPlot(QWidget* parent) : QWidget(parent) {
    // Qt then does not clear the widget before a paint, so Render must fill all of it, even when
    // there is no room for a plot.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Spectrum"));
    setAccessibleDescription(
        tr("Each shown channel's magnitude spectrum; + and - zoom, Left and Right pan, "
           "Home shows all, comma and period move the marker whose levels are read out"));
    setFocusPolicy(Qt::StrongFocus);
    // Moves are reported with no button held, which the read-out under the pointer depends on.
    setMouseTracking(true);
}

// Render works out the same rectangle from the same margins; if the two differ, the pointer reads
// frequencies other than those drawn beneath it.
QRectF SpectrumPlot::Area() const {
    return QRectF(rect()).adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

std::pair<double, double> SpectrumPlot::FrequencyShown() const {
    // A logarithmic axis cannot start at 0, so it starts at bin 1. With no spectra first_ is 0,
    // and the low > 0 tests elsewhere then fall back to the linear formulas.
    const double low = log_ ? first_ : 0;
    if (!zoom_)
        return {low, last_};
    const double from = std::clamp(zoom_->first, low, last_);
    const double to = std::clamp(zoom_->second, low, last_);
    // A zoom kept from other spectra may lie outside the new range. With 30 to 40 kHz zoomed and
    // last_ at 5 kHz both ends clamp to 5 kHz, and the whole range is shown instead of an empty
    // one.
    return to > from ? std::pair{from, to} : std::pair{low, last_};
}

void SpectrumPlot::ShowFrequencies(double low, double high) {
    // Kept as asked, in ascending order but not clamped; FrequencyShown does that against the
    // range of the moment.
    zoom_ = std::pair{std::min(low, high), std::max(low, high)};
    update();
}

void SpectrumPlot::ZoomAll() {
    zoom_.reset();
    update();
}

double SpectrumPlot::FrequencyAt(double x) const {
    const QRectF area = Area();
    const auto [low, high] = FrequencyShown();
    const double share = std::clamp((x - area.left()) / std::max(area.width(), 1.0), 0.0, 1.0);
    // Equal distances are equal ratios here: halfway between 10 and 1000 Hz is 100 Hz.
    if (log_ && low > 0)
        return low * std::pow(high / low, share);
    return low + share * (high - low);
}

QString SpectrumPlot::ReadoutAt(double frequency) const {
    QString text = Hz(frequency);
    for (const Channel& c : channels_) {
        const Spectrum& s = c.spectrum;
        if (s.power.empty() || s.BinWidth() <= 0)
            continue;
        // The nearest bin, not an interpolated level: with bins 10 Hz wide, 103 Hz reads bin 10.
        // The cap holds a frequency at the upper edge to the last bin.
        const auto bin = std::min(static_cast<std::size_t>(std::lround(frequency / s.BinWidth())),
                                  s.power.size() - 1);
        text += tr("   CH%1 %2").arg(c.channel + 1).arg(Level(c, s.power[bin]), 0, 'g', 5);
    }
    return text;
}

// Scales the range shown by factor, below 1 to zoom in, around the frequency at share of the
// width, which stays in place unless an end is clamped.
void SpectrumPlot::Zoom(double factor, double share) {
    const auto [low, high] = FrequencyShown();
    const double at = FrequencyAt(Area().left() + share * Area().width());
    if (log_ && low > 0) {
        // The factor applies to the distance in logarithms. Around 100 Hz in 10 to 1000 Hz, 0.5
        // leaves about 31.6 to 316 Hz.
        const double a = at / std::pow(at / low, factor);
        ShowFrequencies(a, at * std::pow(high / at, factor));
    } else {
        // Around 250 Hz in 0 to 1000 Hz, 0.5 leaves 125 to 625 Hz, with 250 still a quarter of the
        // way along.
        ShowFrequencies(at - (at - low) * factor, at + (high - at) * factor);
    }
    // Zoomed out to everything, the zoom is dropped rather than kept as numbers, so later spectra
    // with a wider range are shown whole too.
    if (const auto [l, h] = FrequencyShown(); l <= (log_ ? first_ : 0) && h >= last_)
        ZoomAll();
}

// Moves the range by share of its width, positive towards higher frequencies, and stops at the
// ends without changing the zoom.
void SpectrumPlot::Pan(double share) {
    const auto [low, high] = FrequencyShown();
    const double least = log_ ? first_ : 0;
    if (log_ && low > 0) {
        const double ratio = std::pow(high / low, share);
        // Both ends are multiplied by one ratio, which keeps their distance on the logarithmic
        // axis. Limiting the ratio, not each end, is what keeps the range from shrinking at an
        // edge.
        const double held = std::clamp(ratio, least / low, last_ / high);
        ShowFrequencies(low * held, high * held);
        return;
    }
    // Showing 200 to 400 Hz of 0 to 500, a share of 1 asks for 200 but gets 100, giving 300 to 500
    // Hz.
    const double step = std::clamp(share * (high - low), least - low, last_ - high);
    ShowFrequencies(low + step, high + step);
}

void SpectrumPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A press both places the marker and begins a possible drag; dragFrom_ being set is what makes
    // later moves pan.
    dragFrom_ = event->position().x();
    SetMarker(FrequencyAt(event->position().x()));
}

void SpectrumPlot::SetMarker(std::optional<double> frequency) {
    marker_ = frequency;
    if (marker_)
        emit hovered(ReadoutAt(*marker_));
    update();
}

// The marker moved by columns pixel columns, from the middle if there was
// none.
void SpectrumPlot::MoveMarker(int columns) {
    const QRectF area = Area();
    // The step is taken in pixels and turned back into a frequency, so it looks the same on either
    // axis. X clamps, so a marker outside the zoom starts from the nearer edge.
    const double x = marker_ ? X(*marker_, area) : area.center().x();
    SetMarker(FrequencyAt(std::clamp(x + columns, area.left(), area.right())));
}

void SpectrumPlot::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (dragFrom_) {
        // Dragging right gives a negative share, so lower frequencies come into view and the trace
        // follows the pointer.
        Pan((*dragFrom_ - x) / std::max(Area().width(), 1.0));
        // Each move pans by the distance since the last one, so the starting point moves along.
        dragFrom_ = x;
    }
    emit hovered(ReadoutAt(FrequencyAt(x)));
}

void SpectrumPlot::mouseReleaseEvent(QMouseEvent* /*event*/) {
    dragFrom_.reset();
}

void SpectrumPlot::wheelEvent(QWheelEvent* event) {
    const QRectF area = Area();
    // Over a margin the share falls outside 0 to 1; it is clamped below, and the zoom is then
    // around the nearer edge.
    const double share = (event->position().x() - area.left()) / std::max(area.width(), 1.0);
    // A usual wheel notch is 120 units. Two notches up give 0.8 squared, leaving 0.64 of the
    // range; notches down widen it by the inverse.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        Zoom(std::pow(0.8, steps), std::clamp(share, 0.0, 1.0));
    event->accept();
}

void SpectrumPlot::keyPressEvent(QKeyEvent* event) {
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        Pan((event->key() == Qt::Key_Left ? -1 : 1) * (shift ? 1.0 : 0.1));
        break;
    case Qt::Key_Plus:
    // On many keyboards plus is the shifted equals key, so zooming in works without Shift.
    case Qt::Key_Equal:
        Zoom(0.5, 0.5);
        break;
    case Qt::Key_Minus:
        Zoom(2, 0.5);
        break;
    case Qt::Key_Home:
        ZoomAll();
        break;
    case Qt::Key_Comma:
    case Qt::Key_Period:
    // With Shift held, comma and period arrive as Less and Greater on common layouts; without
    // these cases the steps of ten columns would not work there.
    case Qt::Key_Less:
    case Qt::Key_Greater:
        MoveMarker((event->key() == Qt::Key_Comma || event->key() == Qt::Key_Less ? -1 : 1) *
                   (shift ? 10 : 1));
        break;
    case Qt::Key_Escape:
        SetMarker(std::nullopt);
        break;
    default:
        // Left to the base class and not accepted here, so a parent widget can still use the key.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SpectrumPlot::leaveEvent(QEvent* /*event*/) {
    // With the pointer gone, the read-out returns to the marker's levels, or empties when there is
    // none.
    emit hovered(marker_ ? ReadoutAt(*marker_) : QString());
}

// Converts a bin's power to the unit shown. The axis range, trace, marks and read-out all go
// through here, so their levels agree.
double SpectrumPlot::Level(const Channel& c, double power) const {
    return PowerIn(power, unit_, c.spectrum.EnbwHz(), c.fullScale);
}

// Works out the full ranges anew from the channels given. The unit must already be set, since the
// level range depends on it; SetUnit calls back here for that reason. Zoom and marker are left
// alone.
void SpectrumPlot::SetSpectra(std::vector<Channel> channels) {
    channels_ = std::move(channels);
    // The level axis spans every channel's bins, the frequency axis the
    // first's (all of one rate and size when from one view).
    bool any = false;
    for (const Channel& c : channels_) {
        // Bin 0, the constant part, is left out so that an offset does not stretch the level axis.
        for (std::size_t k = 1; k < c.spectrum.power.size(); ++k) {
            const double v = Level(c, c.spectrum.power[k]);
            // A bin with no power has no finite decibel level, and one near it would pull the axis
            // far down.
            if (!std::isfinite(v) || v <= -400)
                continue;
            lowest_ = any ? std::min(lowest_, v) : v;
            highest_ = any ? std::max(highest_, v) : v;
            any = true;
        }
    }
    if (!any) {
        lowest_ = 0;
        highest_ = 1;
    }
    if (Decibels(unit_)) {
        // Two hundred dB down at most: a clean synthetic signal's bins reach
        // far below any converter's noise.
        lowest_ = std::max(std::floor(lowest_ / 10) * 10, std::floor(highest_ / 10) * 10 - 200);
        // Levels from -137.2 to -3.4 dB give an axis from -140 to 10: the top is rounded up to a
        // ten, then raised by one more to leave room for peak labels.
        highest_ = std::ceil(highest_ / 10) * 10 + 10;
    } else {
        lowest_ = 0;
        // A tenth of headroom above the highest level; with nothing above zero, 1 keeps the axis
        // from having no height.
        highest_ = highest_ > 0 ? highest_ * 1.1 : 1;
    }
    if (highest_ <= lowest_)
        highest_ = lowest_ + 1;
    // While the pointer is over the plot the read-out belongs to it, so new spectra refresh the
    // marker's levels only when it is elsewhere.
    if (marker_ && !underMouse())
        emit hovered(ReadoutAt(*marker_));
    const Spectrum* first = channels_.empty() ? nullptr : &channels_.front().spectrum;
    first_ = first == nullptr ? 0 : first->BinWidth();
    // Half the sample rate, the highest frequency a spectrum of real samples holds. With no
    // channels the axis runs from 0 to 1, so X never divides by zero.
    last_ = first == nullptr ? 1 : first->rate / 2;
    update();
}

void SpectrumPlot::SetUnit(SpectrumUnit unit, const std::string& unitName) {
    unit_ = unit;
    unitName_ = unitName;
    // The same channels are handed back through SetSpectra, as the level range was worked out in
    // the previous unit.
    SetSpectra(std::move(channels_));
}

void SpectrumPlot::SetLogFrequency(bool log) {
    log_ = log;
    update();
}

double SpectrumPlot::X(double frequency, const QRectF& area) const {
    const auto [low, high] = FrequencyShown();
    double share = 0;
    if (log_ && low > 0) {
        // Raised to low first, as the logarithm of 0 or less is of no use as a position.
        const double f = std::max(frequency, low);
        share = std::log(f / low) / std::log(high / low);
    } else {
        share = (frequency - low) / (high - low);
    }
    // Frequencies out of view land on the nearest edge, so callers that must not draw them there
    // check the range themselves, as DrawMarks does for peaks.
    return area.left() + std::clamp(share, 0.0, 1.0) * area.width();
}

double SpectrumPlot::Y(double level, const QRectF& area) const {
    const double share = (level - lowest_) / (highest_ - lowest_);
    // Pixels count downwards, so the highest level is at the top of the area.
    return area.bottom() - std::clamp(share, 0.0, 1.0) * area.height();
}

void SpectrumPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    Render(painter);
}

std::vector<double> SpectrumPlot::FrequencyTicks() const {
    std::vector<double> ticks;
    const auto [low, high] = FrequencyShown();
    if (log_ && low > 0) {
        // Whole decades around the range are tried and the test below drops what lies outside: 15
        // to 300 Hz gives 20, 50, 100 and 200.
        const auto lowest = static_cast<int>(std::floor(std::log10(low)));
        const auto highest = static_cast<int>(std::ceil(std::log10(high)));
        for (int e = lowest; e <= highest; ++e)
            for (const double m : {1.0, 2.0, 5.0})
                if (const double f = m * std::pow(10.0, e); f >= low && f <= high)
                    ticks.push_back(f);
        return ticks;
    }
    const double step = Step(high - low, 10);
    // Ticks are counted in whole steps, then multiplied. For 120 to 480 Hz the step is 50, so
    // multiples 3 to 9 give 150 to 450. The 1e-6 keeps a tick that rounding put just outside an
    // end.
    const double firstTick = std::ceil(low / step - 1e-6);
    const auto count = static_cast<int>(std::floor(high / step + 1e-6) - firstTick);
    for (int i = 0; i <= count; ++i)
        ticks.push_back((firstTick + i) * step);
    return ticks;
}

// The grid and its labels: levels left, frequencies below, the unit above.
void SpectrumPlot::DrawGrid(QPainter& painter, const QRectF& area) const {
    const QFontMetrics metrics = painter.fontMetrics();
    const double levelStep = Step(highest_ - lowest_, 8);
    const double firstLevel = std::ceil(lowest_ / levelStep) * levelStep;
    const auto levels = static_cast<int>(std::floor((highest_ - firstLevel) / levelStep + 1e-9));
    for (int i = 0; i <= levels; ++i) {
        const double v = firstLevel + i * levelStep;
        const double y = Y(v, area);
        painter.setPen(plot::GridColor);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(plot::TextColor);
        painter.drawText(
            QRectF(0, y - metrics.height() / 2.0, LeftMargin - plot::Pad, metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 4));
    }
    for (const double f : FrequencyTicks()) {
        const double x = X(f, area);
        painter.setPen(plot::GridColor);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(plot::TextColor);
        painter.drawText(QRectF(x - 40, area.bottom() + plot::Pad, 80, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, Hz(f));
    }
    // The unit's name takes its full scale from the first channel.
    painter.setPen(plot::TextColor);
    painter.drawText(QRectF(area.left(), 0, area.width(), TopMargin),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(UnitName(
                         unit_, unitName_, channels_.empty() ? 0 : channels_.front().fullScale)));
}

// A column's highest bin, joined column to column.
QPainterPath SpectrumPlot::Trace(const Channel& c, const QRectF& area) const {
    const Spectrum& s = c.spectrum;
    QPainterPath path;
    // No column yet: real ones start at the left margin, so they are never negative.
    double column = -1;
    double best = -1e300;
    // Adds the finished column's point at its highest level. Keeping the highest lets a peak one
    // bin wide survive when many bins share a pixel; 32,769 bins on 920 columns are about 36 to
    // each.
    const auto flush = [&] {
        if (column < 0)
            return;
        const QPointF point(column, Y(best, area));
        if (path.elementCount() > 0)
            path.lineTo(point);
        else
            path.moveTo(point);
    };
    const auto [low, high] = FrequencyShown();
    // A bin beyond each edge, so the line reaches them.
    const double margin = s.BinWidth();
    // Bins come in ascending frequency, so a column once left does not return. Bin 0 has no place
    // on a logarithmic axis.
    for (std::size_t k = log_ ? 1 : 0; k < s.power.size(); ++k) {
        const double f = s.Frequency(static_cast<double>(k));
        if (f < low - margin || f > high + margin)
            continue;
        const double x = std::floor(X(f, area));
        const double v = Level(c, s.power[k]);
        if (x != column) {
            flush();
            column = x;
            best = v;
        } else {
            best = std::max(best, v);
        }
    }
    // No later bin starts a new column after the last one, so it is added here.
    flush();
    return path;
}

// The noise floor, dashed, with its read-out (the line-th at the top
// right), and the peaks, each a mark and its frequency and level.
void SpectrumPlot::DrawMarks(QPainter& painter, const QRectF& area, const Channel& c,
                             int line) const {
    const Spectrum& s = c.spectrum;
    const QColor colour = TracePlot::ChannelColor(std::clamp(c.channel, 0, Channels - 1));
    const QFontMetrics metrics = painter.fontMetrics();
    // Taken from the whole spectrum, not the part shown, so the floor stays the same while zooming
    // and panning.
    const NoiseFloor floor = FindNoiseFloor(s, s.power);
    const double y = Y(Level(c, floor.power), area);
    painter.setPen(QPen(colour, 1, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    painter.setPen(colour);
    const QString floorText =
        tr("CH%1 noise floor %2 (%3 %4)")
            .arg(c.channel + 1)
            .arg(Level(c, floor.power), 0, 'g', 4)
            .arg(PowerIn(floor.power, SpectrumUnit::DensityDb, s.EnbwHz(), c.fullScale), 0, 'g', 4)
            .arg(QString::fromStdString(UnitName(SpectrumUnit::DensityDb, unitName_)));
    painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(floorText) - plot::Pad,
                             area.top() + metrics.ascent() + line * metrics.height()),
                     floorText);
    const auto [low, high] = FrequencyShown();
    // The peaks are also sought in the whole spectrum, so a zoomed view may show fewer than five,
    // or none.
    for (const SpectrumPeak& p : FindPeaks(s, s.power, Peaks)) {
        if (p.frequency < low || p.frequency > high)
            continue;
        const QPointF at(X(p.frequency, area), Y(Level(c, p.power), area));
        QPainterPath mark;
        // A small triangle pointing down, its tip two pixels above the level so that it does not
        // cover the trace.
        mark.moveTo(at + QPointF(0, -2));
        mark.lineTo(at + QPointF(-4, -9));
        mark.lineTo(at + QPointF(4, -9));
        mark.closeSubpath();
        painter.fillPath(mark, colour);
        painter.drawText(at + QPointF(6, -6),
                         tr("%1, %2").arg(Hz(p.frequency)).arg(Level(c, p.power), 0, 'g', 4));
    }
}

void SpectrumPlot::Render(QPainter& painter) const {
    const QRectF whole = rect();
    painter.fillRect(whole, plot::Background);
    const QRectF area = whole.adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
    // Too small for a plot, the widget shows its background alone.
    if (area.width() < 10 || area.height() < 10)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Drawn before clipping is set, since the labels lie in the margins outside the area.
    DrawGrid(painter, area);
    painter.setClipRect(area);
    int line = 0;
    for (const Channel& c : channels_) {
        if (c.spectrum.power.size() < 2)
            continue;
        // A column a pixel wide, joined: antialiasing would only blur it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(TracePlot::ChannelColor(std::clamp(c.channel, 0, Channels - 1)), 1));
        painter.drawPath(Trace(c, area));
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Only channels that are drawn advance the line, so the noise floor read-outs stack with
        // no gaps.
        DrawMarks(painter, area, c, line++);
    }
    if (marker_) {
        const double x = X(*marker_, area);
        painter.setPen(QPen(plot::TextColor, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter.setClipping(false);
}

// Needs no visible widget: the plot's size and Render are enough, so a plot that was only resized
// can be saved. Returns an empty string on success, else the path and the reason.
QString SaveSpectrumPicture(const SpectrumPlot& plot, const QString& path) {
    const auto failed = [&path](const QString& reason) {
        return QStringLiteral("%1: %2").arg(path, reason);
    };
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return failed(QCoreApplication::translate(
            "SpectrumPlot", "not a picture's name: it must end in .png or .svg"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    bool written = false;
    if (suffix == QLatin1String("png")) {
        // One image pixel per logical pixel, whatever the screen's scale. The image starts
        // uninitialised, which is fine because Render fills it all.
        QImage image(plot.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        plot.Render(painter);
        // The painter must be finished with the image before it is saved.
        painter.end();
        written = image.save(&file, "PNG");
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(plot.size());
        svg.setViewBox(plot.rect());
        // Fonts are sized at the plot's own resolution, so labels fit the margins as they do in
        // the widget.
        svg.setResolution(plot.logicalDpiY());
        svg.setTitle(QCoreApplication::translate("SpectrumPlot", "Spectrum"));
        QPainter painter;
        if (painter.begin(&svg)) {
            plot.Render(painter);
            written = painter.end();
        }
    }
    if (!written) {
        file.cancelWriting();
        return failed(
            file.error() != QFileDevice::NoError
                ? file.errorString()
                : QCoreApplication::translate("SpectrumPlot", "the picture could not be drawn"));
    }
    // Until this succeeds, a file already at the path is unchanged.
    if (!file.commit())
        return failed(file.errorString());
    return {};
}
