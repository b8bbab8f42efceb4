// Where the window's outer frame stands on a screen's available area, and
// how the manager's frame is told from the frame window it draws in: pure
// arithmetic, no window system needed.
#include "WindowPlacement.h"

#include <QTest>

Q_DECLARE_METATYPE(QMargins)

class TestWindowPlacement : public QObject {
    Q_OBJECT

    static constexpr QRect Frame{282, 158, 543, 464};

private slots:
    // The available area in screen pixels at a scale, as Qt gives it in
    // logical pixels (each side divided by the scale and rounded).
    void fitsTheScreen_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("screenArea");
        QTest::addColumn<QRect>("frame");
        auto row = [](const char* name, double scale, QRect area, QRect frame) {
            QTest::newRow(name) << scale << area << frame;
        };
        row("1x on 1920x1080: at its place", 1, {0, 0, 1920, 1080}, Frame);
        row("1x on 1024x768: at its place", 1, {0, 0, 1024, 768}, Frame);
        row("1.5x on 1920x1080: at its place", 1.5, {0, 0, 1920, 1080}, Frame);
        row("1.75x on 1920x1080: up 5", 1.75, {0, 0, 1920, 1080}, {282, 153, 543, 464});
        row("2x on 1920x1080: up 82", 2, {0, 0, 1920, 1080}, {282, 76, 543, 464});
        row("2x on 1920x1080 below a top panel: up 82", 2, {0, 32, 1920, 1048},
            {282, 76, 543, 464});
        row("2x on 1920x1080 above a bottom panel: up 102", 2, {0, 0, 1920, 1040},
            {282, 56, 543, 464});
        row("1.25x on 1366x768: up 8", 1.25, {0, 0, 1366, 768}, {282, 150, 543, 464});
        row("1x on 800x600: up and left", 1, {0, 0, 800, 600}, {257, 136, 543, 464});
        row("2x on 1024x768: larger, at the top-left", 2, {0, 0, 1024, 768}, {0, 0, 543, 464});
        row("1x on a second screen right of the first", 1, {1920, 0, 1024, 768},
            {1920, 158, 543, 464});
    }
    void fitsTheScreen() {
        QFETCH(double, scale);
        QFETCH(QRect, screenArea);
        QFETCH(QRect, frame);
        const QRect area(QPointF(screenArea.topLeft() / scale).toPoint(),
                         (QSizeF(screenArea.size()) / scale).toSize());
        QCOMPARE(WindowPlacement::Fitted(Frame, area), frame);
    }

    // The frame the window really gets, in screen pixels: the client area's
    // logical place and size, each mapped by Qt to whole screen pixels about
    // the screen's corner, and the manager's frame around it. At 2 x the
    // client area stands on even pixels and openbox's frame is 25 pixels
    // tall, so the frame ends a pixel above the screen's last row. This is
    // the size Qt asks for; at a fractional scale openbox may trim an odd
    // size to the 2-pixel steps Qt's size hints ask of it, never grow it.
    void realFrameFitsTheScreen_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("screenFrame");
        QTest::addColumn<QRect>("frame");
        const QMargins openbox(1, 20, 1, 5);
        const QRect fullHd(0, 0, 1920, 1080);
        auto row = [](const char* name, double scale, QRect screen, QRect available,
                      QMargins screenFrame, QRect frame) {
            QTest::newRow(name) << scale << screen << available << screenFrame << frame;
        };
        row("1x on 1024x768: at its place", 1, {0, 0, 1024, 768}, {0, 0, 1024, 768}, openbox,
            {282, 158, 543, 464});
        row("1x on 800x600: up and left to the edges", 1, {0, 0, 800, 600}, {0, 0, 800, 600},
            openbox, {257, 136, 543, 464});
        row("1.25x on 1366x768: up to the last row", 1.25, {0, 0, 1366, 768}, {0, 0, 1366, 768},
            openbox, {353, 188, 678, 580});
        row("1.5x on 1920x1080: at its place", 1.5, fullHd, fullHd, openbox, {424, 237, 815, 696});
        row("1.75x on 1920x1080: up to the last row", 1.75, fullHd, fullHd, openbox,
            {494, 267, 951, 813});
        row("2x on 1920x1080: a pixel taller, 2 higher", 2, fullHd, fullHd, openbox,
            {565, 150, 1086, 929});
        row("2x on 1920x1080 below a top panel", 2, fullHd, {0, 32, 1920, 1048}, openbox,
            {565, 150, 1086, 929});
        row("2x on 1920x1080 above a bottom panel", 2, fullHd, {0, 0, 1920, 1040}, openbox,
            {565, 110, 1086, 929});
        row("2x on 1024x768: larger, at the top-left", 2, {0, 0, 1024, 768}, {0, 0, 1024, 768},
            openbox, {1, 0, 1086, 929});
        row("2x on a second screen right of the first", 2, {1920, 0, 1920, 1080},
            {1920, 0, 1920, 1080}, openbox, {1921, 150, 1086, 929});
        row("Weston's frame at 2x: on the last row", 2, fullHd, fullHd, QMargins(6, 27, 6, 6),
            {564, 151, 1086, 929});
    }
    void realFrameFitsTheScreen() {
        QFETCH(double, scale);
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QMargins, screenFrame);
        QFETCH(QRect, frame);
        // Qt's logical geometry keeps the screen's corner and scales the rest.
        const QPoint origin = screen.topLeft();
        const QRect area(origin + (QPointF(available.topLeft() - origin) / scale).toPoint(),
                         (QSizeF(available.size()) / scale).toSize());
        const QRect placed = WindowPlacement::Fitted(Frame, area);
        const QSize client = WindowPlacement::ClientSize(Frame.size(), screenFrame, scale);
        const QPoint at = WindowPlacement::FittedClient(placed.topLeft(), client, screenFrame,
                                                        scale, area, origin);
        const QRect onScreen(origin + (at - origin) * scale, client * scale);
        QCOMPARE(onScreen + screenFrame, frame);
    }

    // Weston's X11 manager draws the frame, and an invisible shadow border
    // around it, in one frame window; openbox's frame window is the frame.
    void visibleFrame_data() {
        QTest::addColumn<QRect>("frameWindow");
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QPoint>("asked");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QMargins>("frame");
        QTest::newRow("Weston, a 32 px shadow")
            << QRect(250, 126, 607, 528) << QRect(288, 185, 531, 431) << QPoint(282, 158) << true
            << QMargins(6, 27, 6, 6);
        QTest::newRow("openbox, no border")
            << QRect(282, 158, 543, 464) << QRect(283, 178, 541, 439) << QPoint(282, 158) << true
            << QMargins(1, 20, 1, 5);
        QTest::newRow("openbox at 200 %")
            << QRect(564, 316, 1086, 929) << QRect(565, 336, 1084, 904) << QPoint(564, 316) << true
            << QMargins(1, 20, 1, 5);
        QTest::newRow("no frame") << QRect(282, 158, 543, 464) << QRect(282, 158, 543, 464)
                                  << QPoint(282, 158) << true << QMargins();
        QTest::newRow("frame window not yet moved to its place")
            << QRect(0, 0, 607, 528) << QRect(38, 59, 531, 431) << QPoint(282, 158) << false
            << QMargins();
        QTest::newRow("client not yet inside the frame")
            << QRect(250, 126, 607, 528) << QRect(250, 126, 531, 431) << QPoint(282, 158) << false
            << QMargins();
        QTest::newRow("client wider than the frame leaves")
            << QRect(250, 126, 607, 528) << QRect(288, 185, 600, 431) << QPoint(282, 158) << false
            << QMargins();
    }
    void visibleFrame() {
        QFETCH(QRect, frameWindow);
        QFETCH(QRect, client);
        QFETCH(QPoint, asked);
        QFETCH(bool, known);
        QFETCH(QMargins, frame);
        const auto got = WindowPlacement::VisibleFrame(frameWindow, client, asked);
        QCOMPARE(got.has_value(), known);
        if (known)
            QCOMPARE(*got, frame);
    }

    void clientSize_data() {
        QTest::addColumn<QMargins>("screenFrame");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("client");
        QTest::newRow("openbox at 100 %") << QMargins(1, 20, 1, 5) << 1.0 << QSize(541, 439);
        QTest::newRow("openbox at 150 %") << QMargins(1, 20, 1, 5) << 1.5 << QSize(542, 447);
        QTest::newRow("openbox at 200 %, rounded once")
            << QMargins(1, 20, 1, 5) << 2.0 << QSize(542, 452);
        QTest::newRow("Weston") << QMargins(6, 27, 6, 6) << 1.0 << QSize(531, 431);
        QTest::newRow("no frame") << QMargins() << 2.0 << QSize(543, 464);
    }
    void clientSize() {
        QFETCH(QMargins, screenFrame);
        QFETCH(double, ratio);
        QFETCH(QSize, client);
        QCOMPARE(WindowPlacement::ClientSize(Frame.size(), screenFrame, ratio), client);
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
