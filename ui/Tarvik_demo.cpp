#include "AppIcon.h"
#include "Platform.h"
#include "Tarvik.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    const char* program = argc > 0 ? argv[0] : "Tarvik_demo";
    PlatformOpening opening(program);
    if (!ChoosePlatform(program))
        return 1;
    QApplication app(argc, argv);
    opening.opened();
    // Docks and task bars tie the window to its menu entry by this name, the
    // same as the program's and its X11 window class.
    QGuiApplication::setDesktopFileName(QStringLiteral("Tarvik_demo"));
    // Task bars and window switchers show the window's own icon: the one the
    // install put in the icon theme, else the same drawing built in.
    QGuiApplication::setWindowIcon(AppIcon(QStringLiteral("Tarvik_demo")));
    NoteWindowPlacement(TForm1::FramePlace);
    // Only the main window's closing ends the program, not that of a fault
    // report shown before the window is.
    app.setQuitOnLastWindowClosed(false);

    TForm1 form;
    Form1 = &form;
    QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit);
    form.show();
    const int status = QApplication::exec();
    Form1 = nullptr;
    return status;
}
