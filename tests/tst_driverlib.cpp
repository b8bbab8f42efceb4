// The shipped driver library as the program meets it: through the dynamic
// linker, with its faults crossing the library boundary as std::exception.
#include "tarvikd.h"

#include <QTest>

#include <stdexcept>

class TestDriverLib : public QObject {
    Q_OBJECT

private slots:
    void faultsCrossTheLibraryBoundary() {
        int32_t buf[TARVIKD_BUFFER_ENTRIES] = {};
        try {
            ReadData(buf);
            QFAIL("ReadData before StartDevice must fault");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString("ReadData: the device is not started"));
        }
        StartDevice();
        ReadData(buf);
        ReadData(buf);
        QCOMPARE(buf[0], 1);
        QCOMPARE(buf[7], 0x01010101);
        StopDevice();
    }
};

QTEST_APPLESS_MAIN(TestDriverLib)
#include "tst_driverlib.moc"
