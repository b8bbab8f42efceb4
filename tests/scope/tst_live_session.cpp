// The scope's session without its window, on the recording double: how its
// close ends, with what status and what it names as not returned, whatever
// is under way (a recording, a call that hangs, a slow disk, a StopDevice
// that faults, the owner's own work).
#include "LiveSession.h"
#include "RecordingDevice.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr double Rate = 1000;
// A call that hangs outlasts any deadline of the close below.
constexpr int HangMs = 3000;

bool WaitCalls(const char* function, int n, int ms = 10000) {
    return QTest::qWaitFor([&] { return recording::CallCount(function) >= n; }, ms);
}

} // namespace

class TestLiveSession : public QObject {
    Q_OBJECT

private slots:
    void init() { recording::Reset(); }

    void close_data() {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("hung"); // the call that does not return at the close
        QTest::addColumn<bool>("slowCommit");
        QTest::addColumn<bool>("stopFaults");
        QTest::addColumn<bool>("busy"); // the owner's file work runs at the close
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("unreturned"); // %1: the recording's path
        QTest::addColumn<int>("faultsSaid");     // StopDevice's, by faulted

        QTest::newRow("nothing under way")
            << true << false << "" << false << false << false << 0 << "" << 0;
        QTest::newRow("no device")
            << false << false << "" << false << false << false << 0 << "" << 0;
        QTest::newRow("recording, written")
            << true << true << "" << false << false << false << 0 << "" << 0;
        QTest::newRow("owner busy")
            << true << false << "" << false << false << true << 0 << "" << 0;
        QTest::newRow("ReadData hangs")
            << true << false << "ReadData" << false << false << false << 1 << "ReadData" << 0;
        QTest::newRow("StopDevice hangs")
            << true << false << "StopDevice" << false << false << false << 1 << "StopDevice" << 0;
        QTest::newRow("StopDevice faults")
            << true << false << "" << false << true << false << 1 << "" << 1;
        QTest::newRow("recording, StopDevice faults")
            << true << true << "" << false << true << false << 1 << "" << 1;
        QTest::newRow("slow commit")
            << true << true << "" << true << false << false << 1 << "writing %1" << 0;
        QTest::newRow("slow commit, StopDevice faults")
            << true << true << "" << true << true << false << 1 << "writing %1" << 1;
        // The hung call is named before the recording, and a fault that comes
        // after the end is not said.
        QTest::newRow("slow commit, ReadData hangs")
            << true << true << "ReadData" << true << false << false << 1 << "ReadData" << 0;
        QTest::newRow("ReadData hangs, StopDevice faults after")
            << true << false << "ReadData" << false << true << false << 1 << "ReadData" << 0;
    }

    void close() {
        QFETCH(bool, device);
        QFETCH(bool, recording);
        QFETCH(QString, hung);
        QFETCH(bool, slowCommit);
        QFETCH(bool, stopFaults);
        QFETCH(bool, busy);
        QFETCH(int, status);
        QFETCH(QString, unreturned);
        QFETCH(int, faultsSaid);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        // ReadData's 30th call: after the few the recording waits for.
        constexpr int HungRead = 30;
        if (!hung.isEmpty())
            recording::DelayCall(hung.toStdString(),
                                 hung == QLatin1String("ReadData") ? HungRead : 1, HangMs);
        if (stopFaults)
            recording::InjectFault("StopDevice", 1, recording::FaultKind::Std, "Device unplugged");

        auto session = device ? std::make_unique<LiveSession>(Rate, 10000)
                              : std::make_unique<LiveSession>(LiveSession::NoDevice{});
        // A deadline that only a hang or a held disk reaches.
        session->SetCloseDeadline(!hung.isEmpty() || slowCommit ? 1000 : 20000);
        int said = 0;
        connect(session.get(), &LiveSession::faulted, this, [&said](tarvikd::Function call) {
            if (call == tarvikd::Function::StopDevice)
                ++said;
        });
        QStringList errors;
        connect(session.get(), &LiveSession::errorRaised, this,
                [&errors](const QString& error) { errors << error; });
        session->Start();
        if (device)
            QVERIFY(WaitCalls("ReadData", 5));
        if (recording) {
            QVERIFY(session->StartRecording(path));
            QVERIFY(session->IsRecording());
        }
        if (device)
            QVERIFY(WaitCalls("ReadData", HungRead - 5));
        if (hung == QLatin1String("ReadData"))
            QVERIFY(WaitCalls("ReadData", HungRead));

        QSemaphore disk;
        // Released before the session waits for its recorder's thread.
        auto release = qScopeGuard([&disk] { disk.release(); });
        if (slowCommit)
            QMetaObject::invokeMethod(session->RecorderContext(), [&disk] { disk.acquire(); });
        QSignalSpy ended(session.get(), &LiveSession::ended);
        // As the window's close does: the recording stopped, its own work
        // said, then the session's part.
        session->StopRecording();
        session->SetBusy(busy);
        session->Close();
        QVERIFY(session->Closing());
        if (busy) {
            // Not before the owner's work has ended.
            QVERIFY(!ended.wait(500));
            QVERIFY(!session->Finished());
            session->SetBusy(false);
            session->Finish();
        }
        QVERIFY(ended.count() == 1 || ended.wait(15000));
        QCOMPARE(ended.count(), 1);
        QVERIFY(session->Finished());
        QCOMPARE(ended.first().at(0).toInt(), status);
        QCOMPARE(ended.first().at(1).toString(),
                 unreturned.contains(QLatin1String("%1")) ? unreturned.arg(path) : unreturned);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QVERIFY(!session->IsRecording());
        // Whole at its name at the end, unless the disk held it.
        if (recording)
            QCOMPARE(QFile::exists(path), !slowCommit);
        // The hung call returns at last and the device stops: said no more,
        // and not ended again.
        if (device)
            QTRY_VERIFY_WITH_TIMEOUT(session->Device() == nullptr, 10000);
        QVERIFY(!session->Running());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(said, faultsSaid);

        release.dismiss();
        disk.release();
        // Waits for the recording, and for the hung call to stop the device.
        session.reset();
        QCOMPARE(ended.count(), 1);
        if (recording)
            QVERIFY(QFile::exists(path));
        QCOMPARE(recording::CallCount("StopDevice"), device ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestLiveSession)
#include "tst_live_session.moc"
