// The least a Qt 6 program can do to show a window of the same size: the
// baseline for the program's start-up time and memory. Built a second time
// with one label, since the first text a Qt program draws brings in
// fontconfig and FreeType, which no window with text can do without.
#include <QApplication>
#include <QWidget>
#ifdef WITH_LABEL
#include <QLabel>
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(543, 464);
#ifdef WITH_LABEL
    new QLabel(QStringLiteral("Read Data"), &window);
#endif
    window.show();
    return app.exec();
}
