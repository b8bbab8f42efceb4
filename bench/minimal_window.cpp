// The floor for any Qt 6 program that shows text: a window of the same size
// drawing one label, "CH1" where the program's heading stands.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(543, 464);
    auto* label = new QLabel(QStringLiteral("CH1"), &window);
    label->setGeometry(344, 28, 21, 13);
    window.show();
    return app.exec();
}
