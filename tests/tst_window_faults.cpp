// Every kind of fault a driver library can raise, from each of its six
// functions, through the window: reported once, and the program goes on.
#include "WindowFixture.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

class TestWindowFaults : public QObject {
    Q_OBJECT
    WindowFixture fx;

    // Makes the window call function once (LEDoff after an LEDon that works).
    void trigger(const QString& function) {
        TForm1& f = *fx.form;
        if (function == "StopDevice")
            QVERIFY(!f.close());
        else if (function == "ReadData")
            QTest::mouseClick(f.Button1, Qt::LeftButton);
        else if (function == "SetGain")
            QTest::mouseClick(f.RadioGroup1->item(1), Qt::LeftButton);
        else if (function == "LEDon")
            QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
        else if (function == "LEDoff") {
            QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
            QTest::mouseClick(f.CheckBox1, Qt::LeftButton);
        }
    }

private slots:
    void cleanup() { fx.close(); }

    void reportedOnceAndTheProgramGoesOn_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("kind"); // 0 a message, 1 an empty message, 2 not a std::exception
        for (const char* function :
             {"StartDevice", "StopDevice", "ReadData", "SetGain", "LEDon", "LEDoff"}) {
            QTest::addRow("%s, message", function) << function << 0;
            QTest::addRow("%s, empty message", function) << function << 1;
            QTest::addRow("%s, not std", function) << function << 2;
        }
    }
    void reportedOnceAndTheProgramGoesOn() {
        QFETCH(QString, function);
        QFETCH(int, kind);
        const std::string name = function.toStdString();
        fx.open([&] {
            recording::InjectFault(
                name, 1, kind == 2 ? recording::FaultKind::NonStd : recording::FaultKind::Std,
                kind == 0 ? "Relay stuck" : "");
        });
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        trigger(function);

        QCOMPARE(fx.reports.size(), 1);
        if (kind == 0)
            QCOMPARE(fx.reports.front(), QString("Relay stuck."));
        else if (kind == 1)
            QCOMPARE(fx.reports.front(), QString());
        else
            QVERIFY(fx.reports.front().size() > 1); // a fixed message of our own

        // The program goes on: it reads, and then closes.
        fx.form->Memo1->clear();
        QTest::mouseClick(fx.form->Button1, Qt::LeftButton);
        QCOMPARE(fx.form->Memo1->toPlainText().count('\n'), 20);
        QVERIFY(fx.form->close());
        QCOMPARE(fx.reports.size(), 1);
        QCOMPARE(recording::Calls().back(), std::string("StopDevice"));
    }
};

QTEST_MAIN(TestWindowFaults)
#include "tst_window_faults.moc"
