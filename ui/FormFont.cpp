#include "FormFont.h"

#include <QFontDatabase>

void LoadFormFont() {
    static const bool loaded = QFontDatabase::addApplicationFont(
                                   QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf")) >= 0;
    (void)loaded;
}
