#pragma once

#include "WindowPlacement.h"
#include "ui_Tarvik.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

// The main window. Its controls come from Tarvik.ui and are members by the
// names given there (Button1, CheckBox1, RadioGroup1 ... Memo1). Each handler
// hands its work to controls/ and any fault to the fault report.
class TForm1 : public QWidget, public Ui_TForm1 {
    Q_OBJECT

public:
    // The window's place and outer size, frame included.
    static constexpr QPoint FramePlace{282, 158};
    static constexpr QSize FrameSize{543, 464};

    explicit TForm1(QWidget* parent = nullptr);

    void FormCreate();
    // Returns whether the window may close: not when StopDevice faulted.
    bool FormClose();
    void Button1Click();
    void CheckBox1Click();
    void RadioGroup1Click();
    void RadioGroup2Click();
    void RadioGroup3Click();
    void RadioGroup4Click();

signals:
    // The window has closed for good; the program ends with it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void setVisible(bool visible) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFormFont(const QFont& font);

    // Each label with its width as laid out.
    QList<QPair<QLabel*, int>> labelWidths_;

    WindowPlacement placement_;
};

// The one main window, from its creation to the program's end.
extern TForm1* Form1;
