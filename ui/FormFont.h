#pragma once

#include <QFont>

// The window's font, "MS Sans Serif" 8 pt, for a screen's device pixel ratio.
//
// The face Debian's fonts-wine ships under that name is a bitmap font, and Qt
// draws a bitmap face at its logical size whatever the screen's scale: only at
// a ratio of 1 does a strike fit. On any other ratio the window uses Wine's
// scalable Tahoma from the same package, whose x-height matches and whose
// heading widths come within 1.5 px, so the text grows with the scale instead
// of being spread apart. Fontconfig leaves both files out, so they are
// registered with the application; without them Qt falls back to its default.
QFont FormFont(qreal devicePixelRatio);
