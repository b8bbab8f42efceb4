#include "Platform.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

bool ChoosePlatform(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        std::fprintf(stderr,
                     "%s: no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
                     argc > 0 ? argv[0] : "Tarvik_demo");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb;wayland" : "wayland;xcb");
    return true;
}

void NoteWindowPlacement() {
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        std::fprintf(stderr,
                     "%s: on Wayland the compositor places the window; it opens where the "
                     "compositor puts it, not at 282,158\n",
                     qPrintable(QCoreApplication::applicationName()));
}
