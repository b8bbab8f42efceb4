#include "SpectrumPlot.h"

#include "PlotStyle.h"
#include "TracePlot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LeftMargin = 64;
constexpr int BottomMargin = 36;
constexpr int TopMargin = 24;
constexpr int RightMargin = 16;
constexpr int Peaks = 5;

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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Spectrum"));
}

double SpectrumPlot::Level(const Channel& c, double power) const {
    return PowerIn(power, unit_, c.spectrum.EnbwHz(), c.fullScale);
}

void SpectrumPlot::SetSpectra(std::vector<Channel> channels) {
    channels_ = std::move(channels);
    // The level axis spans every channel's bins, the frequency axis the
    // first's (all of one rate and size when from one view).
    bool any = false;
    for (const Channel& c : channels_) {
        for (std::size_t k = 1; k < c.spectrum.power.size(); ++k) {
            const double v = Level(c, c.spectrum.power[k]);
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
        highest_ = std::ceil(highest_ / 10) * 10 + 10;
    } else {
        lowest_ = 0;
        highest_ = highest_ > 0 ? highest_ * 1.1 : 1;
    }
    if (highest_ <= lowest_)
        highest_ = lowest_ + 1;
    const Spectrum* first = channels_.empty() ? nullptr : &channels_.front().spectrum;
    first_ = first == nullptr ? 0 : first->BinWidth();
    last_ = first == nullptr ? 1 : first->rate / 2;
    update();
}

void SpectrumPlot::SetUnit(SpectrumUnit unit, const std::string& unitName) {
    unit_ = unit;
    unitName_ = unitName;
    SetSpectra(std::move(channels_));
}

void SpectrumPlot::SetLogFrequency(bool log) {
    log_ = log;
    update();
}

double SpectrumPlot::X(double frequency, const QRectF& area) const {
    double share = 0;
    if (log_) {
        const double f = std::max(frequency, first_);
        share = std::log(f / first_) / std::log(last_ / first_);
    } else {
        share = frequency / last_;
    }
    return area.left() + std::clamp(share, 0.0, 1.0) * area.width();
}

double SpectrumPlot::Y(double level, const QRectF& area) const {
    const double share = (level - lowest_) / (highest_ - lowest_);
    return area.bottom() - std::clamp(share, 0.0, 1.0) * area.height();
}

void SpectrumPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    Render(painter);
}

std::vector<double> SpectrumPlot::FrequencyTicks() const {
    std::vector<double> ticks;
    if (log_) {
        const auto lowest = static_cast<int>(std::floor(std::log10(first_)));
        const auto highest = static_cast<int>(std::ceil(std::log10(last_)));
        for (int e = lowest; e <= highest; ++e)
            for (const double m : {1.0, 2.0, 5.0})
                if (const double f = m * std::pow(10.0, e); f >= first_ && f <= last_)
                    ticks.push_back(f);
        return ticks;
    }
    const double step = Step(last_, 10);
    const auto count = static_cast<int>(std::floor(last_ / step + 1e-6));
    for (int i = 0; i <= count; ++i)
        ticks.push_back(i * step);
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
    double column = -1;
    double best = -1e300;
    const auto flush = [&] {
        if (column < 0)
            return;
        const QPointF point(column, Y(best, area));
        if (path.elementCount() > 0)
            path.lineTo(point);
        else
            path.moveTo(point);
    };
    for (std::size_t k = log_ ? 1 : 0; k < s.power.size(); ++k) {
        const double x = std::floor(X(s.Frequency(static_cast<double>(k)), area));
        const double v = Level(c, s.power[k]);
        if (x != column) {
            flush();
            column = x;
            best = v;
        } else {
            best = std::max(best, v);
        }
    }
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
    for (const SpectrumPeak& p : FindPeaks(s, s.power, Peaks)) {
        const QPointF at(X(p.frequency, area), Y(Level(c, p.power), area));
        QPainterPath mark;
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
    if (area.width() < 10 || area.height() < 10)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawGrid(painter, area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(area);
    int line = 0;
    for (const Channel& c : channels_) {
        if (c.spectrum.power.size() < 2)
            continue;
        painter.setPen(QPen(TracePlot::ChannelColor(std::clamp(c.channel, 0, Channels - 1)), 1));
        painter.drawPath(Trace(c, area));
        DrawMarks(painter, area, c, line++);
    }
    painter.setClipping(false);
}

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
        QImage image(plot.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        plot.Render(painter);
        painter.end();
        written = image.save(&file, "PNG");
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(plot.size());
        svg.setViewBox(plot.rect());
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
    if (!file.commit())
        return failed(file.errorString());
    return {};
}
