#include "Platform.h"
#include "Tarvik.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (!ChoosePlatform(argc, argv))
        return 1;
    QApplication app(argc, argv);
    // Docks and task bars tie the window to its menu entry by this name, the
    // same as the program's and its X11 window class.
    QGuiApplication::setDesktopFileName(QStringLiteral("Tarvik_demo"));
    NoteWindowPlacement();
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
