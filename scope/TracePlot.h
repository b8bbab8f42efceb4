#pragma once

#include "Envelope.h"
#include "SampleRing.h"

#include <QWidget>

#include <array>
#include <cstdint>

// The four traces, each in its lane and colour, newest at the right (roll
// mode), over a grid labelled in seconds and ADC counts. Each pixel column
// shows the least and greatest sample that falls in it, so a repaint costs
// the same for a tenth of a second as for a minute.
class TracePlot : public QWidget {
    Q_OBJECT

public:
    explicit TracePlot(QWidget* parent = nullptr);

    // What is drawn: the ring (owned by the caller), at rate samples a second.
    void SetRing(const SampleRing* ring, double rate);
    void SetSpan(double seconds);
    double Span() const { return span_; }
    void SetShown(int channel, bool shown);
    // The gain the newest samples of channel were taken with, for its label.
    void SetGain(int channel, int32_t gain);
    // The time shown, in sample periods, across width columns.
    View CurrentView(int width) const;

    static QColor ChannelColor(int channel);

signals:
    // The time and the four values under the pointer; empty when it left.
    void hovered(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect TraceArea() const;

    const SampleRing* ring_ = nullptr;
    double rate_ = 1000;
    double span_ = 5;
    std::array<bool, Channels> shown_{true, true, true, true};
    std::array<int32_t, Channels> gains_{1, 1, 1, 1};
};

// The text for the sample nearest time: its time in seconds and CH1 to CH4;
// empty when the ring holds none.
QString HoverText(const SampleRing& ring, uint64_t time, double rate);
