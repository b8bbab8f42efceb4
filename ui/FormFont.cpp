#include "FormFont.h"

#include <QFontDatabase>

namespace {

bool Register(const char* path) {
    return QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0;
}

} // namespace

QFont FormFont(qreal devicePixelRatio) {
    // Each file is registered once, and only when a screen needs it.
    if (qFuzzyCompare(devicePixelRatio, 1.0)) {
        static const bool bitmap = Register("/usr/share/wine/fonts/ms_sans_serif.ttf");
        (void)bitmap;
        return QFont(QStringLiteral("MS Sans Serif"), 8);
    }
    static const bool scalable = Register("/usr/share/wine/fonts/tahoma.ttf");
    (void)scalable;
    return QFont(QStringLiteral("Tahoma"), 8);
}
