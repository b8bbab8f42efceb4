// The device's life tied to the window's, Read Data through the window, and
// faults from the library reported without the program falling over.
#include "WindowFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using Calls = std::vector<std::string>;

namespace {

// Builds the text box's contents for a run of successful reads: six values per call, each followed
// by a tab, and a line break after every call. Calls are numbered from 1 since the start, so
// ExpectedText(20, 21) is what a second press shows, and zero lines give an empty string.
QString ExpectedText(int lines, int firstCall = 1) {
    QString text;
    for (int call = firstCall; call < firstCall + lines; ++call) {
        for (int e = 0; e < 6; ++e)
            text += QString::number(recording::DefaultValue(call, e)) + '\t';
        text += '\n';
    }
    return text;
}

} // namespace

// Follows one window from start to stop, comparing the log of library calls, the reports and the
// text box after each step. Each test opens the window itself, because some must inject a fault
// before the device is started.
class TestWindowLifecycle : public QObject {
    Q_OBJECT
    WindowFixture fx;

    // One press stands for twenty ReadData calls unless a fault cuts it short.
    void press() { QTest::mouseClick(fx.form->Button1, Qt::LeftButton); }

private slots:
    void cleanup() { fx.close(); }

    void openAndCloseStartsAndStopsOnce() {
        fx.open();
        fx.form->show();
        // The spy must be connected before close(), or it would miss the signal.
        QSignalSpy closed(fx.form.get(), &TForm1::closed);
        QVERIFY(fx.form->close());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(WindowFixture::Calls(), (Calls{"StartDevice", "StopDevice"}));
        QVERIFY(fx.reports.isEmpty());
    }

    void startFaultIsReportedAndTheWindowStillWorks() {
        // The fault is set in the function given to open(), since StartDevice has already been
        // called when open() returns.
        fx.open([] { recording::InjectFault("StartDevice", 1); });
        QCOMPARE(fx.reports, QStringList{"scripted fault."});
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        press();
        QTest::mouseClick(fx.form->CheckBox1, Qt::LeftButton);
        // One start, twenty reads and one LEDon: the start is logged although it failed.
        QCOMPARE(WindowFixture::Calls().size(), size_t(1 + 20 + 1));
        QCOMPARE(WindowFixture::Calls().back(), std::string("LEDon"));
        QCOMPARE(fx.form->Memo1->toPlainText(), ExpectedText(20));
    }

    void stopFaultKeepsTheWindowAndTheNextCloseRetries() {
        fx.open([] { recording::InjectFault("StopDevice", 1); });
        fx.form->show();
        QSignalSpy closed(fx.form.get(), &TForm1::closed);
        // A failed stop makes the window refuse to close, so close() returns false and the closed
        // signal is not sent.
        QVERIFY(!fx.form->close());
        QCOMPARE(fx.reports, QStringList{"scripted fault."});
        QVERIFY(fx.form->isVisible());
        QCOMPARE(closed.size(), 0);
        press(); // still running
        QCOMPARE(fx.form->Memo1->toPlainText(), ExpectedText(20));
        QVERIFY(fx.form->close());
        QCOMPARE(closed.size(), 1);
        // Both attempts to stop are logged, the failed one before the twenty reads and the
        // successful one after them.
        Calls want{"StartDevice", "StopDevice"};
        want.insert(want.end(), 20, "ReadData");
        want.push_back("StopDevice");
        QCOMPARE(WindowFixture::Calls(), want);
    }

    void readDataListsTwentySamplesReplacingTheText() {
        fx.open();
        fx.form->show();
        QTest::keyClicks(fx.form->Memo1, "typed by the user");
        press();
        QCOMPARE(fx.form->Memo1->toPlainText(), ExpectedText(20));
        press();
        QCOMPARE(fx.form->Memo1->toPlainText(), ExpectedText(20, 21)); // 20 lines, not 40
        QCOMPARE(fx.form->Memo1->document()->blockCount(), 21);        // the text ends with a break
        QVERIFY(fx.reports.isEmpty());
    }

    void readFaultKeepsTheLinesReadSoFar_data() {
        QTest::addColumn<int>("failingCall");
        QTest::addColumn<bool>("stdException");
        QTest::newRow("first") << 1 << true;
        QTest::newRow("eighth") << 8 << true;
        QTest::newRow("twentieth, not std") << 20 << false;
    }
    void readFaultKeepsTheLinesReadSoFar() {
        QFETCH(int, failingCall);
        QFETCH(bool, stdException);
        fx.open();
        fx.form->show();
        fx.form->Memo1->setPlainText("old text");
        recording::InjectFault(
            "ReadData", failingCall,
            stdException ? recording::FaultKind::Std : recording::FaultKind::NonStd, "ADC overrun");
        press();
        // With the fault in call 8, seven lines remain. With it in call 1 the text is empty, so
        // the old text goes even when nothing is read.
        QCOMPARE(fx.form->Memo1->toPlainText(), ExpectedText(failingCall - 1));
        QCOMPARE(fx.reports.size(), 1);
        if (stdException)
            QCOMPARE(fx.reports.front(), QString("ADC overrun."));
        else
            QVERIFY(!fx.reports.front().isEmpty());
        press(); // and the next press works again
        // The failed call used up its number, so after a fault in call 8 this press shows calls 9
        // to 28.
        QCOMPARE(fx.form->Memo1->toPlainText(), ExpectedText(20, failingCall + 1));
    }
};

// Supplies main() with a QApplication, which the window's widgets need.
QTEST_MAIN(TestWindowLifecycle)
#include "tst_window_lifecycle.moc"
