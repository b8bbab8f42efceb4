#include "Tarvik.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Only the main window's closing ends the program, not that of a fault
    // report shown before the window is.
    app.setQuitOnLastWindowClosed(false);

    TForm1 form;
    Form1 = &form;
    QObject::connect(&form, &TForm1::closed, &app, &QCoreApplication::quit);
    form.show();
    return app.exec();
}
