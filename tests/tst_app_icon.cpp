// The window icon: the hicolor theme's where it has the icon, else the same
// drawing built in; read without loading any image plugin, which would cost
// more than the window's first frame.
#include "AppIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

namespace {

QList<int> Sides(const QIcon& icon) {
    QList<int> sides;
    for (const QSize& size : icon.availableSizes())
        sides << size.width();
    std::sort(sides.begin(), sides.end());
    return sides;
}

// Image plugins and the libraries they bring, as mapped into this process.
QStringList ImagePluginsLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(cannot read /proc/self/maps)")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/") || line.contains("/iconengines/") ||
            line.contains("libQt6Svg"))
            found << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
    found.removeDuplicates();
    return found;
}

// The pixel at a point of the 48-unit drawing, from the icon's image of a side.
QRgb At(const QIcon& icon, int side, double x, double y) {
    const QImage image = icon.pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
    return image.pixel(int(x * side / 48), int(y * side / 48));
}

} // namespace

class TestAppIcon : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QTemporaryDir system_;

    void install(const QTemporaryDir& dir, int side, QColor colour) {
        const QString folder = dir.filePath(QStringLiteral("icons/hicolor/%1x%1/apps").arg(side));
        QVERIFY(QDir().mkpath(folder));
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(colour);
        QVERIFY(image.save(folder + QStringLiteral("/Tarvik_demo.png"), "png"));
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid() && system_.isValid());
        qputenv("XDG_DATA_HOME", home_.path().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", system_.path().toLocal8Bit());
    }

    // First, while no test has written a PNG (which may load plugins itself).
    void builtInWhereNoThemeHasIt() {
        const QIcon icon = AppIcon(QStringLiteral("Tarvik_demo"));
        QCOMPARE(Sides(icon), (QList<int>{16, 24, 32, 48, 64, 128}));
        QCOMPARE(ImagePluginsLoaded(), QStringList());
        // The drawing: its screen near-black, its record LED red, its corner clear.
        QCOMPARE(qAlpha(At(icon, 64, 0.3, 0.3)), 0);
        const QRgb screen = At(icon, 64, 24, 34);
        QVERIFY2(qRed(screen) < 60 && qGreen(screen) < 60 && qBlue(screen) < 60,
                 qPrintable(QString::number(screen, 16)));
        const QRgb led = At(icon, 64, 8.4, 39);
        QVERIFY2(qRed(led) > 200 && qGreen(led) < 100 && qBlue(led) < 100,
                 qPrintable(QString::number(led, 16)));
    }

    // The theme's sizes where it has the icon, the user's before the system's.
    void theThemesWhereItHasIt() {
        install(system_, 16, Qt::blue);
        install(system_, 48, Qt::blue);
        install(home_, 48, Qt::green);
        const QIcon icon = AppIcon(QStringLiteral("Tarvik_demo"));
        QCOMPARE(Sides(icon), (QList<int>{16, 48}));
        QCOMPARE(QColor(At(icon, 16, 24, 24)), QColor(Qt::blue));
        QCOMPARE(QColor(At(icon, 48, 24, 24)), QColor(Qt::green));
    }

    // A damaged file is passed over, not shown as an empty icon.
    void aDamagedFileIsPassedOver() {
        const QString path =
            home_.filePath(QStringLiteral("icons/hicolor/48x48/apps/Tarvik_demo.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a PNG");
        file.close();
        const QIcon icon = AppIcon(QStringLiteral("Tarvik_demo"));
        QCOMPARE(QColor(At(icon, 48, 24, 24)), QColor(Qt::blue));
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_app_icon.moc"
