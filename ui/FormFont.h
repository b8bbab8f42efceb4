#pragma once

// Makes the window's font, a free "MS Sans Serif" from Debian's fonts-wine
// package, known to Qt. Fontconfig leaves this bitmap font out, so it is
// registered with the application; without it Qt falls back to its default.
void LoadFormFont();
