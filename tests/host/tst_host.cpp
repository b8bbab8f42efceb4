// LibraryHost (host/Host.h) as a device thread would drive it, on
// tarvikd-host running the recording double: a gain changed while reading
// runs between two reads and loses no sample; a call that hangs is seen by
// CallNow, abandoned from another thread, and a new host reads on; a crash
// keeps every sample delivered.
#include "Host.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

using tarvikd::Function;
using namespace std::chrono_literals;

namespace {

// The double's log, one call a line.
QStringList Log(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Takes until the reading ends or at least `least` samples are in.
uint64_t TakeUntil(LibraryHost& host, std::vector<HostSample>& all, uint64_t least,
                   std::optional<Outcome>& end) {
    LibraryHost::Batch batch;
    // The 20 s bound keeps a reading that never ends from blocking the test; end is then left
    // empty. With UINT64_MAX as least, only the end or this bound stops the loop; with a smaller
    // one, a batch may carry the list past it.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!end && all.size() < least && std::chrono::steady_clock::now() < until) {
        host.Take(batch, 50ms);
        all.insert(all.end(), batch.samples.begin(), batch.samples.end());
        end = batch.end;
    }
    return all.size();
}

// The double's k-th read, entry 2 (recording::DefaultValue).
bool InOrder(const std::vector<HostSample>& all) {
    // Samples count from 1 in the value: index 0 must hold 102, index 1 must hold 202. A sample
    // lost from the middle, doubled or swapped shifts a value and fails; an empty list passes, so
    // callers check the size as well.
    for (size_t k = 0; k < all.size(); ++k) {
        if (all[k][2] != static_cast<int32_t>((k + 1) * 100 + 2))
            return false;
    }
    return true;
}

} // namespace

class HostTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString log_;
    std::string program_ = std::getenv("TARVIK_HOST") ? std::getenv("TARVIK_HOST") : "";

    // Sets the environment of this process, so it comes before the host is started. A new log name
    // for each call keeps one test's calls out of the next test's counts.
    void Faults(const char* faults) {
        log_ = dir_.filePath(QString::number(QRandomGenerator::global()->generate()) + ".log");
        qputenv("TARVIK_DOUBLE_LOG", log_.toUtf8());
        qputenv("TARVIK_DOUBLE_FAULTS", faults);
    }

private slots:
    void initTestCase() {
        QVERIFY2(!program_.empty(), "TARVIK_HOST names no host program");
        QVERIFY(dir_.isValid());
    }

    void gainWhileReading() {
        Faults("");
        LibraryHost host({program_});
        QCOMPARE(QString::fromStdString(host.Start()), QString());
        QVERIFY(host.Call(Function::StartDevice).Ok());
        QVERIFY(host.BeginReading(0).Ok());
        std::vector<HostSample> all;
        std::optional<Outcome> end;
        TakeUntil(host, all, 500, end);
        const Outcome gain = host.SetGain(2, 5);
        QVERIFY2(gain.Ok(), gain.text.c_str());
        TakeUntil(host, all, all.size() + 500, end);
        host.RequestStop();
        TakeUntil(host, all, UINT64_MAX, end);
        QVERIFY(end && end->Ok());
        QVERIFY(host.Call(Function::StopDevice).Ok());
        host.End();
        const QStringList log = Log(log_);
        const auto gainAt = log.indexOf("SetGain(2, 5)");
        QVERIFY2(gainAt > 500 && log.mid(gainAt + 1).contains("ReadData"), "not between two reads");
        QCOMPARE(static_cast<qsizetype>(all.size()), log.count("ReadData"));
        QVERIFY(InOrder(all));
        QCOMPARE(host.Delivered(), all.size());
    }

    void abandonHang_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("function");
        // The 50th ReadData hangs, so 49 samples come before it; in the other two rows the first
        // call hangs and no sample is read.
        QTest::newRow("ReadData") << QByteArray("ReadData:50:hang") << int(Function::ReadData);
        QTest::newRow("SetGain") << QByteArray("SetGain:1:hang") << int(Function::SetGain);
        QTest::newRow("StartDevice")
            << QByteArray("StartDevice:1:hang") << int(Function::StartDevice);
    }
    void abandonHang() {
        QFETCH(QByteArray, faults);
        QFETCH(int, function);
        Faults(faults.constData());
        LibraryHost host({program_});
        QCOMPARE(QString::fromStdString(host.Start()), QString());
        const pid_t first = host.Pid();
        const auto asked = std::chrono::steady_clock::now();
        // Written by the watchdog and read here only after join, so it needs no lock.
        std::optional<HostCall> seen;
        // The watchdog: sees the call under way, then abandons it.
        std::thread watchdog([&] {
            // Gives up after 500 rounds of 10 ms, about 5 s, and abandons the host all the same,
            // so that the main thread is not left waiting when the hang was never seen.
            for (int i = 0; i < 500 && !seen; ++i) {
                std::this_thread::sleep_for(10ms);
                // A call under way for more than 200 ms counts as hung; the function must match
                // too, since an ordinary call may be caught in passing.
                if (auto now = host.CallNow();
                    now && now->function == Function(function) &&
                    std::chrono::steady_clock::now() - now->since > 200ms)
                    seen = now;
            }
            host.Abandon();
        });
        // Whichever call hangs gives the outcome: the steps after it are skipped once one is not
        // Ok, and for ReadData the outcome comes from the end of the reading.
        Outcome outcome = host.Call(Function::StartDevice);
        if (outcome.Ok())
            outcome = host.SetGain(1, 2);
        std::vector<HostSample> all;
        std::optional<Outcome> end;
        if (outcome.Ok() && host.BeginReading(0).Ok()) {
            TakeUntil(host, all, UINT64_MAX, end);
            outcome = *end;
        }
        watchdog.join();
        QVERIFY(seen);
        QVERIFY(seen->since >= asked - 20ms);
        QCOMPARE(int(outcome.kind), int(Outcome::Kind::Ended));
        QVERIFY2(outcome.text.starts_with(std::string(tarvikd::FunctionName(Function(function))) +
                                          ": the library host was killed (SIGKILL)"),
                 outcome.text.c_str());
        QCOMPARE(all.size(), size_t(function == int(Function::ReadData) ? 49 : 0));
        QVERIFY(InOrder(all));
        // The old host is gone; a new one reads on.
        QCOMPARE(::kill(first, 0), -1);
        // Cleared before the restart, or the new host would meet the same fault: in the
        // StartDevice row its first call would hang again.
        qputenv("TARVIK_DOUBLE_FAULTS", "");
        QCOMPARE(QString::fromStdString(host.Restart()), QString());
        QVERIFY(host.Pid() != first);
        QVERIFY(host.Call(Function::StartDevice).Ok());
        QVERIFY(host.BeginReading(10).Ok());
        std::vector<HostSample> again;
        // An end left from the first reading would stop TakeUntil before its first Take.
        end.reset();
        TakeUntil(host, again, UINT64_MAX, end);
        QVERIFY(end && end->Ok());
        QCOMPARE(again.size(), size_t(10));
        QVERIFY(InOrder(again));
    }

    void crashKeepsSamples() {
        Faults("ReadData:300:SIGSEGV");
        LibraryHost host({program_});
        QCOMPARE(QString::fromStdString(host.Start()), QString());
        QVERIFY(host.Call(Function::StartDevice).Ok());
        QVERIFY(host.BeginReading(0).Ok());
        std::vector<HostSample> all;
        std::optional<Outcome> end;
        TakeUntil(host, all, UINT64_MAX, end);
        QVERIFY(end);
        // The 300th read crashes, so 299 were completed; all of them must still be delivered after
        // the process has died.
        QCOMPARE(QString::fromStdString(end->text),
                 QString("ReadData: the library crashed (SIGSEGV) after 299 samples"));
        QCOMPARE(all.size(), size_t(299));
        QVERIFY(InOrder(all));
        QVERIFY(!host.Running());
        QCOMPARE(int(host.Call(Function::StopDevice).kind), int(Outcome::Kind::Ended));
    }
};

QTEST_GUILESS_MAIN(HostTest)
#include "tst_host.moc"
