// What a plain Qt port of the program would be: the same fifteen controls as
// stock widgets at the same places, built in code with the default font and
// no tuning, starting and stopping the device the same way. The yardstick
// for the program's start-up.
#include "tarvikd.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget form;
    form.setWindowTitle(QStringLiteral("Form1"));
    form.setGeometry(282, 158, 543, 464);
    const struct {
        const char* text = nullptr;
        QRect place;
    } labels[] = {{"LSB         MSB", {248, 28, 70, 13}},
                  {"Time ", {268, 12, 26, 13}},
                  {"Data", {408, 12, 23, 13}},
                  {"CH1", {344, 28, 21, 13}},
                  {"CH2", {392, 28, 21, 13}},
                  {"CH3", {440, 28, 21, 13}},
                  {"CH4", {488, 28, 21, 13}}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromLatin1(l.text), &form);
        label->setGeometry(l.place);
    }
    auto* button = new QPushButton(QStringLiteral("Read Data"), &form);
    button->setGeometry(148, 396, 93, 33);
    auto* check = new QCheckBox(QStringLiteral("Record LED On"), &form);
    check->setGeometry(8, 156, 125, 17);
    auto* gain = new QGroupBox(QStringLiteral("Amplifier Gain"), &form);
    gain->setGeometry(8, 8, 233, 137);
    for (int g = 0; g < 4; ++g) {
        auto* group = new QGroupBox(QStringLiteral("CH%1").arg(g + 1), gain);
        group->setGeometry(8 + 56 * g, 20, 49, 105);
        const char* items[] = {"1", "2", "5", "10"};
        for (int i = 0; i < 4; ++i) {
            auto* item = new QRadioButton(QString::fromLatin1(items[i]), group);
            item->setGeometry(8, 13 + 22 * i, 39, 22);
            item->setChecked(i == 0);
        }
    }
    auto* memo = new QPlainTextEdit(&form);
    memo->setGeometry(248, 44, 281, 385);
    StartDevice();
    form.show();
    const int status = QApplication::exec();
    StopDevice();
    return status;
}
