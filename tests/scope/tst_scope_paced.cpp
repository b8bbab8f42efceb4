// tarvik-scope's window on the simulated device at its real-time 1 kHz, a
// library that makes ReadData wait for a sample that is not due: how the
// device thread paces itself after a pause.
#include "ScopeWindow.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestScopePaced : public QObject {
    Q_OBJECT

private slots:
    // After a pause longer than the device holds (1,024 samples), Run reads
    // what the device still has and then keeps its pace: the device thread
    // waits on its clock, not inside ReadData, so a gain is sent at once.
    void pausedLongerThanTheDeviceHolds() {
        ScopeWindow window(1000);
        window.show();
        QSignalSpy batches(window.Device(), &Acquisition::samplesRead);
        QVERIFY(batches.wait(5000));
        window.run->click(); // Stop
        QTRY_COMPARE_WITH_TIMEOUT(window.run->text(), QStringLiteral("&Run"), 5000);
        QTest::qWait(3000);
        window.run->click();
        QTRY_COMPARE_WITH_TIMEOUT(window.run->text(), QStringLiteral("&Stop"), 5000);
        // What the device held is read at once; then a second of its pace.
        QTest::qWait(1000);
        int looks = 0;
        int inReadData = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            ++looks;
            if (window.Device()->CallUnderWay().call == tarvikd::Function::ReadData)
                ++inReadData;
            QTest::qWait(2);
        }
        batches.clear();
        clock.restart();
        window.gain2->setCurrentIndex(1);
        emit window.gain2->activated(1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !batches.isEmpty() &&
                       batches.last().at(0).value<SampleBatch>().gains[1] == 2;
            },
            5000));
        qInfo("after a 3 s pause: the device thread inside ReadData at %d of %d looks; a gain "
              "in the samples %lld ms after it was chosen",
              inReadData, looks, clock.elapsed());
        QVERIFY2(inReadData * 2 < looks, qPrintable(QString::number(inReadData)));
    }
};

QTEST_MAIN(TestScopePaced)
#include "tst_scope_paced.moc"
