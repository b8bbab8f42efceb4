#pragma once

#include "Spectrum.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QPainterPath;
class QRectF;

// The magnitude spectra of the shown channels, each in its channel's colour
// (TracePlot::ChannelColor), over frequency from 0 (or the first bin, on a
// logarithmic axis) to the Nyquist frequency, in a unit of Spectrum.h: each
// pixel column draws its bins' highest level, so no peak is lost between
// columns; the five highest peaks are marked with their frequency and level,
// and the noise floor drawn as a dashed line with its level and density.
// Arithmetic is the caller's (data/Spectrum): this only draws. The
// frequency shown zooms (wheel, + and -) and pans (drag, Left and Right;
// Home shows it all), and the pointer's (or the marker's) frequency and
// each channel's level there are said by hovered.
class SpectrumPlot : public QWidget {
    Q_OBJECT

public:
    struct Channel {
        int channel = 0; // 0 is CH1: its colour and name
        Spectrum spectrum;
        double fullScale = 0; // for dBFS
    };

    explicit SpectrumPlot(QWidget* parent = nullptr);

    void SetSpectra(std::vector<Channel> channels);
    // unitName the samples' unit, "count" for ADC counts.
    void SetUnit(SpectrumUnit unit, const std::string& unitName = "count");
    void SetLogFrequency(bool log);
    bool LogFrequency() const { return log_; }
    // The frequencies shown, [low, high] in Hz, held within what the
    // spectra reach; ZoomAll shows them all.
    std::pair<double, double> FrequencyShown() const;
    void ShowFrequencies(double low, double high);
    void ZoomAll();
    // A marker at frequency (none: no marker), drawn as a dotted line,
    // whose read-out hovered says while the pointer is not over the plot:
    // placed by a click, moved by , and . (Shift: ten columns), removed by
    // Esc.
    void SetMarker(std::optional<double> frequency);
    std::optional<double> Marker() const { return marker_; }
    // The frequency at x (logical pixels) and the read-out there.
    double FrequencyAt(double x) const;
    QString ReadoutAt(double frequency) const;

    // The picture as paintEvent draws it, into painter's device of the
    // widget's size.
    void Render(QPainter& painter) const;

    QSize sizeHint() const override { return {800, 400}; }

signals:
    // The frequency and levels under the pointer; empty when it left.
    void hovered(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF Area() const;
    // Zooms by factor (above 1 widens) keeping the frequency at share of
    // the width in place; pans by share of the width.
    void Zoom(double factor, double share);
    void Pan(double share);
    void MoveMarker(int columns);
    double X(double frequency, const QRectF& area) const;
    double Y(double level, const QRectF& area) const;
    double Level(const Channel& c, double power) const;
    std::vector<double> FrequencyTicks() const;
    void DrawGrid(QPainter& painter, const QRectF& area) const;
    QPainterPath Trace(const Channel& c, const QRectF& area) const;
    void DrawMarks(QPainter& painter, const QRectF& area, const Channel& c, int line) const;

    std::vector<Channel> channels_;
    SpectrumUnit unit_ = SpectrumUnit::Db;
    std::string unitName_ = "count";
    bool log_ = false;
    double lowest_ = 0;  // the level axis, in the unit
    double highest_ = 1; //
    double first_ = 0;   // the frequency axis, Hz
    double last_ = 1;    //
    // The frequencies shown, when zoomed.
    std::optional<std::pair<double, double>> zoom_;
    std::optional<double> dragFrom_;
    std::optional<double> marker_; // Hz
};

// Writes plot at its size to path, by its ending: .png or .svg. The file is
// written beside path and renamed into place. "" or "PATH: reason".
QString SaveSpectrumPicture(const SpectrumPlot& plot, const QString& path);
