// The session's history: panned and zoomed from the newest samples to the
// first and back, within its limits, left where the user put it while the
// device reads on, and the oldest let go past --keep.
#include "Acquisition.h"
#include "RecordingDevice.h"
#include "ScopeBatches.h"
#include "ScopeWindow.h"
#include "TracePlot.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

// A window whose reading is paused, then given seconds of samples from
// time stamp 0 at 1 kHz, a batch a second; until the next frame has shown
// them on the scroll bar.
void Feed(ScopeWindow& window, int seconds, uint64_t from = 0) {
    for (int s = 0; s < seconds; ++s)
        emit window.Device()->samplesRead(Batch(from + 1000 * static_cast<uint64_t>(s), 1000));
    const auto end = static_cast<double>(from) + 1000.0 * seconds;
    QVERIFY(QTest::qWaitFor([&] { return window.plot->Session().second == end; }, 5000));
    // The bar's length is the session's (its page the span).
    QVERIFY(QTest::qWaitFor(
        [&] {
            return window.history->maximum() + window.history->pageStep() ==
                   static_cast<int>(end - window.plot->Session().first);
        },
        5000));
}

void Wheel(TracePlot& plot, QPointF at, QPoint delta, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(at, plot.mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &event);
}

} // namespace

class TestScopeHistory : public QObject {
    Q_OBJECT

private slots:
    void init() { recording::Reset(); }

    // Keys, wheel and drag on the plot of a paused window holding 100 s:
    // where the view starts and how wide it is after each, in sample
    // periods (the session is [0, 100000)).
    void navigation_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("span");
        // The newest 5 s, as the Span box has it.
        QTest::newRow("live edge") << "" << 95000.0 << 5000.0;
        QTest::newRow("Home: the first samples") << "Home" << 0.0 << 5000.0;
        QTest::newRow("Home, End: the newest again") << "Home End" << 95000.0 << 5000.0;
        QTest::newRow("Left pans a tenth") << "Left" << 94500.0 << 5000.0;
        QTest::newRow("Shift+Left a whole span") << "Shift+Left" << 90000.0 << 5000.0;
        QTest::newRow("Right stops at the newest") << "Left Right Right" << 95000.0 << 5000.0;
        QTest::newRow("Left stops at the first") << "Home Left" << 0.0 << 5000.0;
        QTest::newRow("+ halves about the middle") << "+" << 96250.0 << 2500.0;
        QTest::newRow("- doubles, held at the newest") << "-" << 90000.0 << 10000.0;
        QTest::newRow("zoomed in to ten samples")
            << "+ + + + + + + + + + + + + + + +" << 97495.0 << 10.0;
        QTest::newRow("zoomed out to the whole session")
            << "- - - - - - - - - -" << 0.0 << 100000.0;
        QTest::newRow("the wheel zooms about the pointer") << "wheel-in" << 95200.0 << 4000.0;
        QTest::newRow("Shift+wheel pans") << "shift-wheel" << 94500.0 << 5000.0;
        QTest::newRow("a drag pans") << "drag" << 94000.0 << 5000.0;
    }
    void navigation() {
        QFETCH(QString, steps);
        QFETCH(double, start);
        QFETCH(double, span);
        ScopeWindow window(1000);
        window.resize(1120, 760);
        window.show();
        QVERIFY(PauseReading(window));
        Feed(window, 100);
        TracePlot& plot = *window.plot;
        plot.setFocus();
        const QRect area = plot.TraceArea();
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("wheel-in")) {
                // One notch in at a fifth of the way across: that time stays.
                Wheel(plot, QPointF(area.left() + 0.2 * area.width(), area.center().y()),
                      QPoint(0, 120));
            } else if (step == QLatin1String("shift-wheel")) {
                Wheel(plot, area.center(), QPoint(0, 120), Qt::ShiftModifier);
            } else if (step == QLatin1String("drag")) {
                // A fifth of the width to the right shows a fifth earlier.
                const QPoint from = area.center();
                const QPoint to = from + QPoint(area.width() / 5, 0);
                QTest::mousePress(&plot, Qt::LeftButton, {}, from);
                QTest::mouseMove(&plot, to);
                QTest::mouseRelease(&plot, Qt::LeftButton, {}, to);
            } else {
                QTest::keyClick(&plot, QKeySequence(step)[0].key(),
                                QKeySequence(step)[0].keyboardModifiers());
            }
        }
        const View view = plot.CurrentView(area.width());
        const double pixel = view.span / area.width();
        QVERIFY2(std::abs(view.start - start) <= pixel,
                 qPrintable(QStringLiteral("start %1, span %2").arg(view.start).arg(view.span)));
        QVERIFY2(std::abs(view.span - span) <= pixel, qPrintable(QString::number(view.span)));
        // The scroll bar shows the same place, Now whether there is one to
        // go back to.
        QVERIFY(std::abs(window.history->value() - start) <= 1 + pixel);
        QCOMPARE(window.now->isEnabled(), plot.Placed());
    }

    // The scroll bar moves the view; at its end, while reading, it follows
    // the newest again.
    void scrollBar() {
        ScopeWindow window(1000);
        window.show();
        QVERIFY(PauseReading(window));
        Feed(window, 30);
        window.history->setValue(10000);
        QVERIFY(window.plot->Placed());
        QCOMPARE(window.plot->CurrentView(1).start, 10000.0);
        QVERIFY(window.now->isEnabled());
        QTest::mouseClick(window.now, Qt::LeftButton);
        QVERIFY(!window.plot->Placed());
        QCOMPARE(window.plot->CurrentView(1).start, 25000.0);
        QCOMPARE(window.history->value(), window.history->maximum());
    }

    // Reading on, the view the user placed stays; Now goes to the newest.
    void placedViewStaysWhileReading() {
        std::vector<recording::Sample> samples;
        samples.reserve(60000);
        for (int n = 0; n < 60000; ++n)
            samples.push_back({{0, n}, {1, 0}, {2, n % 1000}, {3, 0}, {4, 0}, {5, 0}});
        recording::QueueSamples(samples);
        ScopeWindow window(1000);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.Ring().Size() >= 6000, 10000);
        window.plot->PlaceView(1000, 2000);
        const std::size_t held = window.Ring().Size();
        QTRY_VERIFY_WITH_TIMEOUT(window.Ring().Size() >= held + 3000, 10000);
        QVERIFY(window.run->text() == QLatin1String("&Stop"));
        QCOMPARE(window.plot->CurrentView(1).start, 1000.0);
        QCOMPARE(window.plot->CurrentView(1).span, 2000.0);
        QCOMPARE(window.span->currentText(), QStringLiteral("2 s"));
        QTest::mouseClick(window.now, Qt::LeftButton);
        const uint64_t newest = window.Ring().Time(window.Ring().Size() - 1);
        QVERIFY(window.plot->CurrentView(1).End() >= static_cast<double>(newest));
    }

    // A zoom the Span box has no step for is shown as its own item, which
    // a step chosen replaces.
    void spanBoxShowsTheZoom() {
        ScopeWindow window(1000);
        window.show();
        QVERIFY(PauseReading(window));
        Feed(window, 30);
        const int steps = window.span->count();
        window.plot->PlaceView(1000, 2500);
        QCOMPARE(window.span->currentText(), QStringLiteral("2.50 s"));
        QCOMPARE(window.span->count(), steps + 1);
        window.span->setCurrentIndex(window.span->findData(1.0));
        QCOMPARE(window.span->count(), steps);
        QCOMPARE(window.plot->CurrentView(1).span, 1000.0);
        // Its middle kept.
        QCOMPARE(window.plot->CurrentView(1).start, 1750.0);
    }

    // Past the history kept, the oldest go and the status says so once.
    void oldestGoPastKeep() {
        ScopeWindow window(1000);
        window.SetKeep(60);
        window.show();
        QVERIFY(PauseReading(window));
        Feed(window, 59);
        QVERIFY(!window.statusText->text().contains(QLatin1String("history is full")));
        Feed(window, 11, 59000);
        const SampleRing& ring = window.Ring();
        QCOMPARE(ring.Time(0), uint64_t{10000});
        QCOMPARE(ring.Time(ring.Size() - 1), uint64_t{69999});
        QCOMPARE(window.statusText->text(),
                 QStringLiteral("The history is full: the oldest samples now go, the last 1 min "
                                "kept"));
        window.statusText->clear();
        Feed(window, 5, 70000);
        QCOMPARE(window.statusText->text(), QString());
        // Home goes to the oldest held.
        window.plot->setFocus();
        QTest::keyClick(window.plot, Qt::Key_Home);
        QCOMPARE(window.plot->CurrentView(1).start, 15000.0);
    }

    // The default keeps an hour at 1 kHz; a rate that would need more than
    // the most held keeps what fits.
    void keepSizes_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qulonglong>("samples");
        QTest::newRow("an hour at 1 kHz") << DefaultKeep << 1000.0 << qulonglong{3600000};
        QTest::newRow("never under a minute") << 1.0 << 1000.0 << qulonglong{60000};
        QTest::newRow("an hour at 100 kHz, capped")
            << DefaultKeep << 100000.0 << qulonglong{MostHistorySamples};
    }
    void keepSizes() {
        QFETCH(double, seconds);
        QFETCH(double, rate);
        QFETCH(qulonglong, samples);
        QCOMPARE(qulonglong{HistorySamples(seconds, rate)}, samples);
    }
};

QTEST_MAIN(TestScopeHistory)
#include "tst_scope_history.moc"
