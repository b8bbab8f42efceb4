// tarvik-scope with the driver library in a process of its own, on the
// recording double (which the host loads through LD_LIBRARY_PATH): a
// library that ends its process in any call costs a message and a Run,
// never the window or a sample it delivered; a call that does not return is
// ended by Restart the library; and no host outlives the window.
#include "ScopeWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// The hosts this test started: children of any of its threads by that name.
int HostsLeft() {
    int hosts = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(getpid()));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().trimmed() == "tarvikd-host")
                ++hosts;
        }
    }
    return hosts;
}

bool NoHostLeft() {
    return QTest::qWaitFor([] { return HostsLeft() == 0; }, 3000);
}

// The double's log, one call a line.
QStringList Calls(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether the ring's time stamps step on by one but for one gap.
int Gaps(const SampleRing& ring) {
    int gaps = 0;
    for (std::size_t i = 1; i < ring.Size(); ++i)
        gaps += ring.Time(i) != ring.Time(i - 1) + 1 ? 1 : 0;
    return gaps;
}

} // namespace

class ScopeHost : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        log_ = dir_.filePath(QStringLiteral("calls.log"));
        QFile::remove(log_);
        qputenv("TARVIK_DOUBLE_LOG", log_.toLocal8Bit());
        qputenv("TARVIK_DOUBLE_CLOCK", "1");
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void cleanup() {
        qunsetenv("TARVIK_DOUBLE_FAULTS");
        QVERIFY2(NoHostLeft(), "a library host outlived its window");
    }

    void libraryEnds_data() {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("said");
        QTest::newRow("ReadData crashes") << "ReadData:300:SIGSEGV"
                                          << "ReadData: the library crashed (SIGSEGV)";
        QTest::newRow("ReadData aborts") << "ReadData:300:abort"
                                         << "ReadData: the library aborted (SIGABRT)";
        QTest::newRow("ReadData calls exit") << "ReadData:300:exit(3)"
                                             << "ReadData: the library called exit(3)";
        QTest::newRow("SetGain calls _exit") << "SetGain:1:_exit(0)"
                                             << "SetGain: the library called exit(0)";
        QTest::newRow("LEDon crashes") << "LEDon:1:SIGSEGV"
                                       << "LEDon: the library crashed (SIGSEGV)";
    }
    // The message once, every sample delivered in the history and the
    // recording, and Run reading on in the same history.
    void libraryEnds() {
        QFETCH(QString, faults);
        QFETCH(QString, said);
        qputenv("TARVIK_DOUBLE_FAULTS", faults.toLatin1());
        ScopeWindow window(1000, TARVIKD_HOST_PROGRAM);
        QSignalSpy status(&window, &ScopeWindow::statusChanged);
        const QString recording = dir_.filePath(QStringLiteral("run.sr"));
        QFile::remove(recording);
        QVERIFY(window.StartRecording(recording));
        QVERIFY2(QTest::qWaitFor([&] { return window.Ring().Size() >= 100; }, 5000),
                 qPrintable(window.statusText->text()));
        if (faults.startsWith(QLatin1String("SetGain")))
            window.Device()->ChangeGain(2, 3);
        if (faults.startsWith(QLatin1String("LEDon")))
            window.Device()->SwitchLed(true);
        const auto sayings = [&] {
            return std::count_if(status.begin(), status.end(), [&](const QList<QVariant>& args) {
                return args.at(0).toString().startsWith(said);
            });
        };
        QVERIFY2(QTest::qWaitFor([&] { return sayings() > 0; }, 5000),
                 qPrintable(window.statusText->text()));
        // The recording under way, committed whole.
        QVERIFY(QTest::qWaitFor([&] { return !window.IsRecording(); }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] { return window.statusText->text().startsWith(QLatin1String("Recorded ")); },
            5000));
        QCOMPARE(sayings(), 1);
        QCOMPARE(HostsLeft(), 0);
        // Every ReadData that returned is in the history.
        const QStringList calls = Calls(log_);
        const auto reads = static_cast<std::size_t>(calls.count(QStringLiteral("ReadData")));
        const bool readDied = faults.startsWith(QLatin1String("ReadData"));
        QCOMPARE(window.Ring().Size(), readDied ? reads - 1 : reads);
        // Run: a new host, its StartDevice, the gain and the LED as shown;
        // this library keeps its promise.
        qunsetenv("TARVIK_DOUBLE_FAULTS");
        const std::size_t before = window.Ring().Size();
        window.run->click();
        QVERIFY(QTest::qWaitFor([&] { return window.Ring().Size() > before + 50; }, 5000));
        QCOMPARE(Calls(log_).count(QStringLiteral("StartDevice")), 2);
        const QStringList again = Calls(log_).mid(Calls(log_).lastIndexOf("StartDevice"));
        if (faults.startsWith(QLatin1String("SetGain")))
            QVERIFY(again.contains(QStringLiteral("SetGain(2, 10)")));
        if (faults.startsWith(QLatin1String("LEDon")))
            QVERIFY(again.contains(QStringLiteral("LEDon")));
        QCOMPARE(Gaps(window.Ring()), 1);
    }

    // A call that does not return: offered, Restart ends that host and reads
    // on with a new one; the gains as the window shows them.
    void hangThenRestart() {
        qputenv("TARVIK_DOUBLE_FAULTS", "ReadData:300:hang");
        ScopeWindow window(1000, TARVIKD_HOST_PROGRAM);
        window.show();
        QAction* restart = window.findChild<QAction*>(QStringLiteral("restartAction"));
        QVERIFY(restart != nullptr);
        QVERIFY(!restart->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return window.Ring().Size() >= 100; }, 5000));
        window.gain3->setCurrentIndex(2);
        emit window.gain3->activated(2);
        QVERIFY(QTest::qWaitFor([&] { return restart->isEnabled(); }, 5000));
        QVERIFY(window.statusText->text().startsWith(QLatin1String("ReadData has not returned")));
        const std::size_t before = window.Ring().Size();
        restart->trigger();
        QVERIFY(QTest::qWaitFor([&] { return window.Ring().Size() > before + 50; }, 5000));
        QVERIFY(!restart->isEnabled());
        QCOMPARE(HostsLeft(), 1);
        const QStringList calls = Calls(log_);
        QCOMPARE(calls.count(QStringLiteral("StartDevice")), 2);
        QCOMPARE(calls.mid(calls.lastIndexOf(QStringLiteral("StartDevice"))).at(1),
                 QStringLiteral("SetGain(3, 5)"));
        QCOMPARE(Gaps(window.Ring()), 1);
    }

    // Closing with a call that does not return: status 1 naming it, as in
    // this process, but the host is ended and the device thread with it.
    void closeWhileHung() {
        qputenv("TARVIK_DOUBLE_FAULTS", "ReadData:100:hang");
        auto window = std::make_unique<ScopeWindow>(1000, TARVIKD_HOST_PROGRAM);
        window->SetCloseDeadline(500);
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        QVERIFY(QTest::qWaitFor([&] { return window->Ring().Size() >= 99; }, 5000));
        QTest::qWait(200);
        window->close();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("ReadData"));
        QVERIFY(NoHostLeft());
        // The device thread returns with its host gone: the window goes now.
        window.reset();
    }

private:
    QTemporaryDir dir_;
    QString log_;
};

QTEST_MAIN(ScopeHost)
#include "tst_scope_host.moc"
