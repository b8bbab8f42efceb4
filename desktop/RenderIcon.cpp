// Draws the program's SVG icon as the PNG sizes of the hicolor icon theme, at
// build time, so that the program never needs an SVG renderer at start.
//   render_icon SVG OUT_DIR SIZE...
// writes OUT_DIR/SIZExSIZE/apps/NAME.png, NAME being the SVG's base name.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SVG OUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[i]);
            return 2;
        }
        QImageReader reader(svg, "svg");
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "%s: %s: %s (is Qt's SVG image plugin, libqt6svg6, installed?)\n",
                         argv[0], argv[1], qPrintable(reader.errorString()));
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        const QString png = dir + QLatin1Char('/') + QFileInfo(svg).completeBaseName() + ".png";
        if (!QDir().mkpath(dir) || !image.convertToFormat(QImage::Format_ARGB32).save(png, "png")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(png));
            return 1;
        }
    }
    return 0;
}
