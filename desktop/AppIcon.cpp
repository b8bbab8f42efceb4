#include "AppIcon.h"

#include <QImageReader>
#include <QPixmap>
#include <QStandardPaths>

#include <array>

namespace {

// The sizes the build draws and installs (icon_sizes in CMakeLists.txt);
// task bars and window switchers take the one nearest their own.
constexpr std::array Sizes{TARVIK_ICON_SIZES};

QPixmap ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    // Otherwise every image plugin is loaded to be asked whether it reads PNG.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The theme's files for a folder, the user's first.
QStringList ThemeFiles(const QString& folder, const QString& file) {
    return QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                     QStringLiteral("icons/hicolor/%1/apps/%2").arg(folder, file));
}

} // namespace

QIcon AppIcon(const QString& name) {
    QIcon icon;
    for (const int size : Sizes) {
        // A file that does not read is passed over for the next.
        for (const QString& path :
             ThemeFiles(QStringLiteral("%1x%1").arg(size), name + QStringLiteral(".png"))) {
            if (const QPixmap pixmap = ReadPng(path); !pixmap.isNull()) {
                icon.addPixmap(pixmap);
                break;
            }
        }
    }
    if (!icon.isNull())
        return icon;
    if (const QStringList svg = ThemeFiles(QStringLiteral("scalable"), name + ".svg");
        !svg.isEmpty())
        return QIcon(svg.first());
    for (const int size : Sizes)
        icon.addPixmap(
            ReadPng(QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name)));
    return icon;
}
