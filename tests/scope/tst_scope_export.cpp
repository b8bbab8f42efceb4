// tarvik-scope's File > Export picture on the recording double: the PNG is
// the plot's pixels as drawn, at the screen's scale; the SVG a drawing of the
// same plot in logical pixels, which renders to the same traces; either is
// put in place whole, or not at all, with a message naming the file.
// TARVIK_PICTURES=DIR keeps the pictures in DIR, for tools that check them
// from outside (export_tools.sh).
#include "RecordingDevice.h"
#include "ScopeWindow.h"
#include "TracePlot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Room for a lane's name, "CH1  ×1", at its top left, in logical pixels.
constexpr int NamesWidth = 100;

// CH1 a 7 Hz sine, CH2 a square of 7 Hz beyond CH2's manual range, CH3 and
// CH4 0: at 1 kHz, time stamps from 0.
std::vector<recording::Sample> Signals(int count) {
    std::vector<recording::Sample> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        const double phase = 2 * Pi * 7 * n / 1000.0;
        samples.push_back({{0, n},
                           {1, 0},
                           {2, static_cast<int32_t>(std::lround(20000 * std::sin(phase)))},
                           {3, std::sin(phase) >= 0 ? 3000 : -3000},
                           {4, 0},
                           {5, 0}});
    }
    return samples;
}

// The pixels of colour right of left, where the lanes' names are not: text
// is smoothed one way on screen, another by an SVG renderer.
int CountColour(const QImage& image, QRgb colour, int left = 0) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

// The smallest rectangle holding every pixel of colour right of left.
QRect ColourBounds(const QImage& image, QRgb colour, int left) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QString Near(const QRect& a, const QRect& b, int pixels) {
    const bool near =
        std::abs(a.left() - b.left()) <= pixels && std::abs(a.right() - b.right()) <= pixels &&
        std::abs(a.top() - b.top()) <= pixels && std::abs(a.bottom() - b.bottom()) <= pixels;
    if (near)
        return {};
    return QStringLiteral("(%1,%2 %3x%4) and (%5,%6 %7x%8) differ by more than %9 pixels")
        .arg(a.x())
        .arg(a.y())
        .arg(a.width())
        .arg(a.height())
        .arg(b.x())
        .arg(b.y())
        .arg(b.width())
        .arg(b.height())
        .arg(pixels);
}

// The fills and strokes an SVG's groups give their shapes ("fill #f6d32d"),
// with how many groups give each; the parser's error when it is not
// well-formed XML.
QMap<QString, int> Styles(const QString& path, QString& error, QString& viewBox) {
    QFile file(path);
    QMap<QString, int> styles;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return styles;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("svg"))
            viewBox = xml.attributes().value(QLatin1String("viewBox")).toString();
        // QSvgGenerator puts each state's fill and stroke on a group around
        // the shapes drawn in it.
        if (xml.name() == QLatin1String("g")) {
            for (const char* style : {"fill", "stroke"})
                ++styles[QLatin1String(style) + QLatin1Char(' ') +
                         xml.attributes().value(QLatin1String(style)).toString()];
        }
    }
    if (xml.hasError())
        error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return styles;
}

} // namespace

class TestScopeExport : public QObject {
    Q_OBJECT

private slots:
    void init() {
        recording::Reset();
        recording::QueueSamples(Signals(60000));
    }

    // Each kind, rolling and triggered with the cursors on. At a span of 2 s
    // every device pixel column holds a sample, at any scale up to 2; at
    // 0.1 s, fewer samples than columns, joined by lines.
    void picture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("span");
        QTest::addColumn<bool>("triggered");
        QTest::newRow("png") << "view.png" << 2.0 << false;
        QTest::newRow("svg") << "view.svg" << 2.0 << false;
        QTest::newRow("PNG, its ending in capitals") << "VIEW.PNG" << 2.0 << false;
        QTest::newRow("png, triggered, cursors on") << "view.png" << 2.0 << true;
        QTest::newRow("svg, triggered, cursors on") << "view.svg" << 2.0 << true;
        QTest::newRow("svg, samples sparser than columns") << "view.svg" << 0.1 << true;
    }
    void picture() {
        QFETCH(QString, name);
        QFETCH(double, span);
        QFETCH(bool, triggered);
        ScopeWindow window(1000);
        Freeze(window, span, triggered);
        if (QTest::currentTestFailed())
            return;
        const QImage screen = window.plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(CountColour(screen, TracePlot::ChannelColor(0).rgb()) > 500,
                 "CH1 is drawn on screen");

        QTemporaryDir dir;
        const QString folder = qEnvironmentVariableIsSet("TARVIK_PICTURES")
                                   ? qEnvironmentVariable("TARVIK_PICTURES")
                                   : dir.path();
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(name);
        // An older file of the name is replaced, and nothing is left beside it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older file") > 0);
        old.close();
        const QStringList before = QDir(folder).entryList(QDir::Files);
        QCOMPARE(window.ExportPicture(path), QString());
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);

        if (name.endsWith(QLatin1String("png"), Qt::CaseInsensitive)) {
            QImage png(path);
            QVERIFY2(!png.isNull(), qPrintable(path));
            QCOMPARE(png.size(), window.plot->size() * window.plot->devicePixelRatioF());
            QVERIFY(png.convertToFormat(QImage::Format_RGB32) == screen);
        } else {
            CheckSvg(path, *window.plot, screen, triggered);
        }
    }

    // Nothing is written where the picture cannot be, and the message names
    // the file.
    void pictureErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: the system's
        QTest::newRow("no such folder") << "none/view.png"
                                        << "";
        QTest::newRow("a folder of the name") << "folder.svg"
                                              << "";
        QTest::newRow("not a picture's name")
            << "view.jpg"
            << "not a picture's name: it must end in .png or .svg";
        QTest::newRow("no ending") << "view"
                                   << "not a picture's name: it must end in .png or .svg";
    }
    void pictureErrors() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        ScopeWindow window(1000);
        window.show();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.svg")));
        const QString path = QDir(dir.path()).filePath(name);
        const QString error = window.ExportPicture(path);
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
        QVERIFY(error.size() > path.size() + 2);
        if (!reason.isEmpty())
            QCOMPARE(error, path + QStringLiteral(": ") + reason);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("folder.svg")});
        QVERIFY(QDir(QDir(dir.path()).filePath(QStringLiteral("folder.svg"))).isEmpty());
    }

private:
    // A window drawing the signals over span, rolling or triggered with the
    // cursors on, stopped so that its picture stands still.
    static void Freeze(ScopeWindow& window, double span, bool triggered) {
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.span->setCurrentIndex(window.span->findData(span));
        // CH2 clipped at its lane's edges, marked there.
        window.rangeMin2->setValue(-2000);
        window.rangeMax2->setValue(2000);
        if (triggered) {
            window.triggerMode->setCurrentIndex(2); // Normal
            window.cursors->setChecked(true);
            window.plot->SetCursors(0.2, 0.7);
        }
        QTRY_VERIFY_WITH_TIMEOUT(window.Ring().Size() >= span * 1000 + 500, 15000);
        if (triggered)
            QTRY_COMPARE_WITH_TIMEOUT(window.triggerState->text(),
                                      QStringLiteral("Trigger: Triggered"), 10000);
        window.run->click();
        QTRY_COMPARE_WITH_TIMEOUT(window.run->text(), QStringLiteral("&Run"), 10000);
    }

    // The SVG at path: well-formed, of the plot's size, its traces, clip
    // marks and cursors there; rendered, its traces where the screen has
    // them.
    static void CheckSvg(const QString& path, const TracePlot& plot, const QImage& screen,
                         bool triggered) {
        QString error;
        QString viewBox;
        const QMap<QString, int> styles = Styles(path, error, viewBox);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(viewBox, QStringLiteral("0 0 %1 %2").arg(plot.width()).arg(plot.height()));
        for (int c = 0; c < 2; ++c)
            QVERIFY2(styles.value(QStringLiteral("fill ") + TracePlot::ChannelColor(c).name()) > 0,
                     qPrintable(TracePlot::ChannelColor(c).name()));
        QVERIFY2(styles.value(QStringLiteral("fill #ff4040")) > 0, "CH2's clipping is marked");
        QCOMPARE(styles.value(QStringLiteral("stroke #e0e0e0")) > 0, triggered);

        QSvgRenderer svg(path);
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), plot.rect());
        const qreal ratio = plot.devicePixelRatioF();
        QImage drawn(plot.size() * ratio, QImage::Format_RGB32);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        svg.render(&painter, QRectF(QPointF(0, 0), plot.size()));
        painter.end();
        CompareTraces(plot, screen, drawn, triggered);
    }

    static void CompareTraces(const TracePlot& plot, const QImage& screen, const QImage& drawn,
                              bool triggered) {
        const qreal ratio = plot.devicePixelRatioF();
        const bool dense = plot.TraceArea().width() * ratio <= plot.Span() * 1000;
        QCOMPARE(dense, plot.Span() >= 1);
        // Right of the lanes' names.
        const int left =
            static_cast<int>(std::lround((plot.TraceArea().left() + NamesWidth) * ratio));
        for (int c = 0; c < 2; ++c) {
            const QRgb colour = TracePlot::ChannelColor(c).rgb();
            const QString differs =
                Near(ColourBounds(drawn, colour, left), ColourBounds(screen, colour, left), 1);
            QVERIFY2(differs.isEmpty(),
                     qPrintable(QStringLiteral("CH%1: %2").arg(c + 1).arg(differs)));
            // Pixel for pixel, but for lines, which a drawing smooths: those
            // joining sparse samples, and the trigger level's on CH1.
            const int onScreen = CountColour(screen, colour, left);
            const int inDrawing = CountColour(drawn, colour, left);
            qInfo("CH%d: %d pixels on screen, %d in the drawing", c + 1, onScreen, inDrawing);
            if (dense && !(triggered && c == 0))
                QCOMPARE(inDrawing, onScreen);
        }
    }
};

QTEST_MAIN(TestScopeExport)
#include "tst_scope_export.moc"
