// The live view's instrument as drawn and as the window runs it: a
// triggered crossing stands still on screen, no value is drawn outside its
// lane whatever its size, and the window's trigger, ranges, measurements and
// cursors on the recording double.
#include "Envelope.h"
#include "Measure.h"
#include "Ranges.h"
#include "RecordingDevice.h"
#include "ScopeWindow.h"
#include "TracePlot.h"
#include "Trigger.h"

#include <QAccessible>
#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Width = 800;
constexpr int Height = 560;

Sample At(uint64_t t, const std::array<int32_t, Channels>& v) {
    return {static_cast<int32_t>(t & 0xffffffffU),
            static_cast<int32_t>(t >> 32),
            v[0],
            v[1],
            v[2],
            v[3]};
}

QImage Render(TracePlot& plot) {
    QImage image(plot.size(), QImage::Format_RGB32);
    plot.render(&image);
    return image;
}

// The rows where channel's colour is drawn in column x, or none.
std::pair<int, int> ColourRows(const QImage& image, int x, QRgb colour) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == colour) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return {first, last};
}

// Where the trace crosses row levelY upward (on screen, y falls) between
// from and to: the first column whose trace reaches at or above the row
// after one wholly below it.
int DrawnCrossing(const QImage& image, QRgb colour, int levelY, int from, int to) {
    bool below = false;
    for (int x = from; x < to; ++x) {
        const auto [top, bottom] = ColourRows(image, x, colour);
        if (top < 0)
            continue;
        if (top > levelY)
            below = true;
        else if (below)
            return x;
    }
    return -1;
}

// The queued samples the double hands out: CH1 a sine of hz at 1 kHz of
// amplitude, the others 0, time stamps from 0.
std::vector<recording::Sample> Sine(double hz, double amplitude, int count) {
    std::vector<recording::Sample> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        samples.push_back(
            {{0, n},
             {1, 0},
             {2, static_cast<int32_t>(std::lround(amplitude * std::sin(2 * Pi * hz * n / 1000.0)))},
             {3, 0},
             {4, 0},
             {5, 0}});
    return samples;
}

// Calls back before each paint of the widget it watches.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> painting) : painting_(std::move(painting)) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painting_();
        return false;
    }

private:
    std::function<void()> painting_;
};

// What the window should say of the frame the plot shows: every shown
// channel's measurements between the cursors (as a screen reader hears
// them), its values at the cursors and its read-out under the lane; empty
// when it says just that, else the first that differs.
QString FrameSaid(const ScopeWindow& window) {
    const SampleRing& ring = window.Ring();
    const View view = window.plot->CurrentView(1);
    const double a = view.start + window.plot->CursorA() * view.span;
    const double b = view.start + window.plot->CursorB() * view.span;
    QStringList spoken;
    for (const QLabel* label : window.findChildren<QLabel*>())
        spoken << label->accessibleName();
    const std::array<const QLabel*, Channels> readouts{window.readout1, window.readout2,
                                                       window.readout3, window.readout4};
    const std::size_t end = ring.FirstAtOrAfter(view.End());
    for (int c = 0; c < 2; ++c) {
        const ValueRange& range = window.LaneRange(c).Range();
        const Measurements m = Measure(ring, c, std::min(a, b), std::max(a, b), window.Rate(),
                                       DefaultHysteresis(range.min, range.max));
        for (int q = 0; q < Quantities; ++q) {
            const auto quantity = static_cast<Quantity>(q);
            const QString want = QString::fromStdString(AccessibleText(c, quantity, m[quantity]));
            if (!spoken.contains(want))
                return QStringLiteral("no \"%1\"").arg(want);
        }
        const auto at = [&](double time) {
            return ring.Value(c, std::min(ring.FirstAtOrAfter(time), ring.Size() - 1));
        };
        const QString cursors =
            QStringLiteral("CH%1   A %2   B %3").arg(c + 1).arg(at(a)).arg(at(b));
        if (!window.cursorReadout->text().contains(cursors))
            return QStringLiteral("\"%1\" not in \"%2\"")
                .arg(cursors, window.cursorReadout->text());
        const Extremes e = SpanExtremes(ring, c, view);
        const QString readout = QStringLiteral("latest %1\nmin %2  max %3")
                                    .arg(ring.Value(c, end - 1))
                                    .arg(e.min)
                                    .arg(e.max);
        const QLabel* label = readouts.at(static_cast<std::size_t>(c));
        if (label->text() != readout)
            return QStringLiteral("\"%1\", not \"%2\"").arg(label->text(), readout);
    }
    return {};
}

} // namespace

class TestScopeView : public QObject {
    Q_OBJECT

private slots:
    // A sine of a whole and of a fractional period, triggered on either
    // slope at three positions: the crossing is drawn at the trigger's point
    // in every frame, to a device pixel.
    void crossingStandsStill_data() {
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("rising");
        QTest::addColumn<double>("position");
        for (const double hz : {10.0, 7.3})
            for (const bool rising : {true, false})
                for (const double position : {0.1, 0.5, 0.9})
                    QTest::addRow("%g Hz %s at %g %%", hz, rising ? "rising" : "falling",
                                  position * 100)
                        << hz << rising << position;
    }
    void crossingStandsStill() {
        QFETCH(double, hz);
        QFETCH(bool, rising);
        QFETCH(double, position);
        constexpr double Rate = 1000;
        constexpr double Span = 0.1;
        SampleRing ring(4000);
        TracePlot plot;
        plot.resize(Width, Height);
        plot.SetRing(&ring, Rate);
        plot.SetSpan(Span);
        for (int c = 1; c < Channels; ++c)
            plot.SetShown(c, false);
        Trigger trigger;
        TriggerSettings settings;
        settings.mode = TriggerMode::Normal;
        settings.slope = rising ? Slope::Rising : Slope::Falling;
        settings.level = 0;
        settings.position = position;
        trigger.Configure(settings);
        const QRect area = plot.TraceArea();
        const int levelY =
            static_cast<int>(std::lround(MapToLane(0, ValueRange(), area.top(), area.height()).y));
        const int expected =
            area.left() + static_cast<int>(std::lround(position * (area.width() - 1)));
        const QRgb colour = TracePlot::ChannelColor(0).rgb();
        QList<int> drawn;
        for (uint64_t n = 0; n < 3000; ++n) {
            const double v = 20000 * std::sin(2 * Pi * hz * static_cast<double>(n) / Rate);
            // A falling crossing is drawn as a rising one of the mirrored trace.
            ring.Append(At(n, {static_cast<int32_t>(std::lround(rising ? v : -v)), 0, 0, 0}));
            if (n % 20 != 19 || !trigger.Update(ring, Span * Rate, Rate) || !trigger.Frame())
                continue;
            plot.ShowFrame(trigger.Frame()->start);
            QImage image = Render(plot);
            if (!rising)
                image = image.mirrored(false, true);
            const int mirroredLevel = rising ? levelY : image.height() - 1 - levelY;
            drawn << DrawnCrossing(image, colour, mirroredLevel, expected - 20, expected + 20);
        }
        qInfo("crossing drawn at x %s, the trigger's point %d",
              qPrintable(QStringList([&] {
                             QStringList l;
                             for (const int x : drawn)
                                 l << QString::number(x);
                             return l;
                         }())
                             .join(' ')),
              expected);
        QVERIFY2(drawn.size() >= 10, qPrintable(QString::number(drawn.size())));
        const auto [least, most] = std::minmax_element(drawn.begin(), drawn.end());
        QVERIFY(*least > 0);
        QVERIFY2(*most - *least <= 1, "the crossing moved more than a pixel between frames");
        QVERIFY(std::abs(*least - expected) <= 1);
    }

    // 16-bit, 24-bit and full int32 values: Auto widens at once, so every
    // trace stays in its lane; a manual range narrower than the values clips
    // them at the lane's edges, marked there, never over another lane.
    void nothingOutsideItsLane_data() {
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        QTest::addColumn<bool>("manual");
        const int i32min = std::numeric_limits<int32_t>::min();
        const int i32max = std::numeric_limits<int32_t>::max();
        QTest::newRow("16-bit, auto") << -32768 << 32767 << false;
        QTest::newRow("24-bit, auto") << -8388608 << 8388607 << false;
        QTest::newRow("int32, auto") << i32min << i32max << false;
        QTest::newRow("int32, manual -1000:1000") << i32min << i32max << true;
        QTest::newRow("24-bit, manual -1000:1000") << -8388608 << 8388607 << true;
    }
    void nothingOutsideItsLane() {
        QFETCH(int, least);
        QFETCH(int, most);
        QFETCH(bool, manual);
        SampleRing ring(2000);
        std::array<ChannelRange, Channels> ranges;
        for (uint64_t n = 0; n < 2000; ++n) {
            // A square wave from least to most on every channel, out of step.
            std::array<int32_t, Channels> v{};
            for (int c = 0; c < Channels; ++c)
                v.at(static_cast<std::size_t>(c)) =
                    (n / (50 * static_cast<uint64_t>(c + 1))) % 2 ? most : least;
            ring.Append(At(n, v));
            for (int c = 0; c < Channels; ++c)
                ranges.at(static_cast<std::size_t>(c))
                    .See({true, v.at(static_cast<std::size_t>(c)),
                          v.at(static_cast<std::size_t>(c))});
        }
        TracePlot plot;
        plot.resize(Width, Height);
        plot.SetRing(&ring, 1000);
        plot.SetSpan(2);
        for (int c = 0; c < Channels; ++c) {
            ChannelRange& range = ranges.at(static_cast<std::size_t>(c));
            if (manual)
                QCOMPARE(range.SetManual(-1000, 1000), std::string());
            plot.SetRange(c, range.Range());
        }
        const QImage image = Render(plot);
        const QRect area = plot.TraceArea();
        const double lane = area.height() / 4.0;
        for (int c = 0; c < Channels; ++c) {
            const QRgb colour = TracePlot::ChannelColor(c).rgb();
            const int top = static_cast<int>(std::floor(area.top() + lane * c));
            const int bottom = static_cast<int>(std::ceil(area.top() + lane * (c + 1)));
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (image.pixel(x, y) != colour)
                        continue;
                    ++drawn;
                    QVERIFY2(y >= top && y <= bottom,
                             qPrintable(QStringLiteral("CH%1 drawn at y %2, outside its lane %3-%4")
                                            .arg(c + 1)
                                            .arg(y)
                                            .arg(top)
                                            .arg(bottom)));
                }
            }
            QVERIFY2(drawn > 100,
                     qPrintable(QStringLiteral("CH%1: %2 pixels").arg(c + 1).arg(drawn)));
        }
        // Clipped values are marked at the lane's edges.
        int marks = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                marks += image.pixel(x, y) == qRgb(0xff, 0x40, 0x40);
        QCOMPARE(marks > 0, manual);
    }

    // The window on the recording double fed a 7 Hz sine on CH1: Normal
    // triggers and shows Triggered; a level above the peak waits in Normal
    // and runs free in Auto; Single stops reading after one frame and Run
    // arms it again; the measurements say the sine's frequency to a screen
    // reader; the cursors' read-out follows the keyboard.
    void windowTriggerStates_data() {
        QTest::addColumn<int>("mode"); // the Mode box's item
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("state");
        QTest::newRow("normal") << 2 << 0.0 << "Trigger: Triggered";
        QTest::newRow("normal, above the peak") << 2 << 30000.0 << "Trigger: Armed";
        QTest::newRow("auto, above the peak") << 1 << 30000.0 << "Trigger: Auto";
        QTest::newRow("single") << 3 << 0.0 << "Trigger: Stopped";
    }
    void windowTriggerStates() {
        QFETCH(int, mode);
        QFETCH(double, level);
        QFETCH(QString, state);
        recording::Reset();
        recording::QueueSamples(Sine(7, 20000, 60000));
        ScopeWindow window(1000);
        window.show();
        window.span->setCurrentIndex(window.span->findData(0.1));
        window.triggerLevel->setValue(level);
        window.triggerMode->setCurrentIndex(mode);
        QTRY_COMPARE_WITH_TIMEOUT(window.triggerState->text(), state, 5000);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window.triggerState);
        QVERIFY(a->text(QAccessible::Name).contains(QLatin1String("Trigger")));
        QCOMPARE(a->text(QAccessible::Name), state);
        if (mode == 3) {
            QTRY_COMPARE(window.run->text(), QStringLiteral("&Run"));
            const int reads = recording::CallCount("ReadData");
            QTest::qWait(200);
            QCOMPARE(recording::CallCount("ReadData"), reads);
            QTest::mouseClick(window.run, Qt::LeftButton); // arms it again
            QTRY_VERIFY(recording::CallCount("ReadData") > reads);
            QTRY_COMPARE_WITH_TIMEOUT(window.triggerState->text(), state, 5000);
        }
    }

    void windowMeasuresAndCursors() {
        recording::Reset();
        recording::QueueSamples(Sine(7, 20000, 60000));
        ScopeWindow window(1000);
        window.show();
        window.span->setCurrentIndex(window.span->findData(1.0));
        QLabel* frequency = window.findChildren<QLabel*>().value(0);
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (label->accessibleName().startsWith(QLatin1String("CH1 frequency")))
                frequency = label;
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            frequency->accessibleName().startsWith(QLatin1String("CH1 frequency")) &&
                QAccessible::queryAccessibleInterface(frequency)
                    ->text(QAccessible::Name)
                    .startsWith(QLatin1String("CH1 frequency 7.00 Hz")),
            8000);
        QCOMPARE(frequency->text(), QStringLiteral("7.00 Hz"));

        window.cursors->setChecked(true);
        QVERIFY(window.cursorReadout->isVisible());
        window.plot->SetCursors(0.25, 0.75);
        emit window.plot->cursorsMoved();
        QVERIFY2(window.cursorReadout->text().contains(QStringLiteral("Δt 500 ms")),
                 qPrintable(window.cursorReadout->text()));
        QVERIFY(window.cursorReadout->text().contains(QStringLiteral("1/Δt 2.00 Hz")));
        window.plot->setFocus();
        const double before = window.plot->CursorA();
        QTest::keyClick(window.plot, Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(window.plot->CursorA() > before);
        QTest::keyClick(window.plot, Qt::Key_Space);
        QTest::keyClick(window.plot, Qt::Key_Left);
        QVERIFY(window.plot->CursorB() < 0.75);
        // Between the cursors, half a second holds three and a half periods.
        QTRY_COMPARE_WITH_TIMEOUT(frequency->text(), QStringLiteral("7.00 Hz"), 2000);
    }

    // Normal, a 10 Hz trigger at a 0.1 s span: frames come faster than
    // the read-outs would change by themselves, and each is painted with
    // the numbers of the samples it shows. CH2, a slow ramp, differs from
    // one frame to the next.
    void windowSaysWhatItDraws() {
        recording::Reset();
        std::vector<recording::Sample> samples;
        samples.reserve(60000);
        for (int n = 0; n < 60000; ++n)
            samples.push_back(
                {{0, n},
                 {1, 0},
                 {2, static_cast<int32_t>(std::lround(20000 * std::sin(2 * Pi * 10 * n / 1000.0)))},
                 {3, (n % 3000) * 10 - 15000},
                 {4, 0},
                 {5, 0}});
        recording::QueueSamples(samples);
        ScopeWindow window(1000);
        window.show();
        window.span->setCurrentIndex(window.span->findData(0.1));
        window.cursors->setChecked(true);
        window.plot->SetCursors(0.3, 0.8);
        window.triggerMode->setCurrentIndex(2);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        std::set<double> frames;
        QString wrong;
        PaintWatch watch([&] {
            if (!window.plot->HasTimeZero() || !wrong.isEmpty())
                return;
            frames.insert(window.plot->CurrentView(1).start);
            wrong = FrameSaid(window);
        });
        window.plot->installEventFilter(&watch);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 12 || !wrong.isEmpty(), 10000);
        window.plot->removeEventFilter(&watch);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("frame %1 of %2: %3")
                                                 .arg(frames.size())
                                                 .arg(*frames.rbegin())
                                                 .arg(wrong)));
    }

    // A 24-bit library's values widen CH1's Auto range at once; Fit sets it
    // to the data in view; a manual range is taken from the boxes.
    void windowRanges() {
        recording::Reset();
        recording::QueueSamples(Sine(7, 5000000, 60000));
        ScopeWindow window(1000);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.LaneRange(0).Range().max >= 5000000, 5000);
        // The range widens as the samples come; the frame that shows them is
        // drawn a moment later, and Fit takes what is drawn.
        QTRY_VERIFY_WITH_TIMEOUT(
            SpanExtremes(window.Ring(), 0, window.plot->CurrentView(1)).max >= 5000000, 5000);
        QCOMPARE(window.plot->Range(0), window.LaneRange(0).Range());
        QVERIFY(window.rangeAuto1->isChecked());
        QCOMPARE(window.rangeMax1->value(), window.LaneRange(0).Range().max);
        QTest::mouseClick(window.fit1, Qt::LeftButton);
        QVERIFY(!window.rangeAuto1->isChecked());
        QVERIFY(window.LaneRange(0).Range().max >= 5000000);
        QVERIFY(window.LaneRange(0).Range().max < 8388607);
        window.rangeMax1->setValue(1000);
        window.rangeMin1->setValue(-1000);
        QCOMPARE(window.plot->Range(0), (ValueRange{-1000, 1000}));
        // A minimum above the maximum is refused, the range kept.
        window.rangeMin1->setValue(2000);
        QCOMPARE(window.plot->Range(0), (ValueRange{-1000, 1000}));
        QCOMPARE(window.rangeMin1->value(), -1000.0);
        ClickAuto(window);
        QVERIFY(window.rangeAuto1->isChecked());
        QTRY_VERIFY(window.LaneRange(0).Range().max >= 5000000);
    }

private:
    static void ClickAuto(ScopeWindow& window) {
        window.controlsScroll->ensureWidgetVisible(window.rangeAuto1);
        QTest::mouseClick(window.rangeAuto1, Qt::LeftButton, {},
                          QPoint(window.rangeAuto1->height() / 2, window.rangeAuto1->height() / 2));
    }
};

QTEST_MAIN(TestScopeView)
#include "tst_scope_view.moc"
