// The simulated device keeps real time: sample n is taken n ms after
// StartDevice, a reader waits for samples not yet taken, and one that falls
// more than the device's buffer behind loses the oldest. Times are judged
// only where they cannot depend on the machine's load: a sample is never
// handed out before it is taken, and where a gap's size depends on when a
// call ran, the call is bracketed by the test's own clock readings.
#include "Waveforms.h"
#include "tarvikd.h"

#include <QTest>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, as the device's
using std::chrono::milliseconds;
using Pace = std::optional<QByteArray>; // the variable's value; none for unset
Q_DECLARE_METATYPE(Pace)

namespace {

constexpr int64_t Buffered = static_cast<int64_t>(tarvik::sim::BufferedSamples);

void SetPace(const Pace& pace) {
    if (pace)
        qputenv("TARVIKD_SIM_PACE", *pace);
    else
        qunsetenv("TARVIKD_SIM_PACE");
}

int64_t Stamp(const int32_t* s) {
    return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(s[1])} << 32) |
                                static_cast<uint32_t>(s[0]));
}

int64_t ReadStamp() {
    int32_t buf[TARVIKD_BUFFER_ENTRIES];
    ReadData(buf);
    return Stamp(buf);
}

std::vector<int64_t> ReadStamps(int n) {
    std::vector<int64_t> out(n);
    for (auto& s : out)
        s = ReadStamp();
    return out;
}

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Each jump in a run of time stamps, as (last before it, first after it).
std::vector<std::pair<int64_t, int64_t>> Gaps(const std::vector<int64_t>& stamps) {
    std::vector<std::pair<int64_t, int64_t>> gaps;
    for (size_t i = 1; i < stamps.size(); ++i)
        if (stamps[i] != stamps[i - 1] + 1)
            gaps.emplace_back(stamps[i - 1], stamps[i]);
    return gaps;
}

// Starts the device between two readings of the clock.
struct Started {
    Clock::time_point before, after;
};
Started Start() {
    Started s;
    s.before = Clock::now();
    StartDevice();
    s.after = Clock::now();
    return s;
}

QString FaultOf(void (*call)()) {
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestSimulatorPace : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        try {
            StopDevice();
        } catch (const std::exception&) {
        }
        qunsetenv("TARVIKD_SIM_PACE");
    }

    // n reads take at least n - 1 ms, since sample n - 1 is taken that long
    // after the start, and give consecutive time stamps from 0.
    void readsKeepTime_data() {
        QTest::addColumn<Pace>("pace");
        QTest::addColumn<int>("reads");
        QTest::newRow("1 read, unset") << Pace() << 1;
        QTest::newRow("50 reads, unset") << Pace() << 50;
        QTest::newRow("500 reads, unset") << Pace() << 500;
        QTest::newRow("300 reads, 1") << Pace("1") << 300;
    }
    void readsKeepTime() {
        QFETCH(Pace, pace);
        QFETCH(int, reads);
        SetPace(pace);
        const Started started = Start();
        std::vector<int64_t> stamps;
        for (int i = 0; i < reads; ++i) {
            stamps.push_back(ReadStamp());
            const double ms = MsSince(started.before);
            QVERIFY2(
                ms >= static_cast<double>(stamps.back()),
                qPrintable(QString("sample %1 handed out after %2 ms").arg(stamps.back()).arg(ms)));
        }
        QVERIFY(Gaps(stamps).empty());
        QCOMPARE(stamps.front(), 0);
        // Wide: a loaded machine may fall behind, but not by the whole run.
        QVERIFY2(MsSince(started.after) < reads + 1500.0, "the reads kept pace with the clock");
    }

    // After a pause, the reader gets what the device still holds: everything
    // when the pause is shorter than the buffer, otherwise the most recent
    // samples after one gap. Unpaced, nothing is ever lost.
    void readsAfterAPause_data() {
        QTest::addColumn<Pace>("pace");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("gap");
        QTest::newRow("300 ms, within the buffer") << Pace() << 300 << false;
        QTest::newRow("800 ms, within the buffer") << Pace("1") << 800 << false;
        QTest::newRow("1500 ms, past the buffer") << Pace() << 1500 << true;
        QTest::newRow("2500 ms, past the buffer") << Pace("1") << 2500 << true;
        QTest::newRow("1500 ms, unpaced") << Pace("0") << 1500 << false;
    }
    void readsAfterAPause() {
        QFETCH(Pace, pace);
        QFETCH(int, pauseMs);
        QFETCH(bool, gap);
        SetPace(pace);
        const Started started = Start();
        auto stamps = ReadStamps(10);
        std::this_thread::sleep_for(milliseconds(pauseMs));
        const double earliest = MsSince(started.after);
        stamps.push_back(ReadStamp());
        const double latest = MsSince(started.before);
        const auto more = ReadStamps(1100);
        stamps.insert(stamps.end(), more.begin(), more.end());

        const auto gaps = Gaps(stamps);
        if (!gap) {
            QVERIFY(gaps.empty());
            QCOMPARE(stamps[10], 10);
            return;
        }
        QCOMPARE(gaps.size(), size_t{1});
        QCOMPARE(gaps[0].first, 9);
        // The first sample after the gap is the oldest the device held: the
        // one taken a buffer's length before the newest.
        const int64_t first = gaps[0].second;
        const auto low = static_cast<int64_t>(earliest) + 1 - Buffered;
        const auto high = static_cast<int64_t>(latest) + 1 - Buffered;
        QVERIFY2(first >= low && first <= high,
                 qPrintable(QString("first after the gap %1, expected %2 to %3")
                                .arg(first)
                                .arg(low)
                                .arg(high)));
    }

    void paceVariable_data() {
        QTest::addColumn<Pace>("pace");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<QString>("fault");
        QTest::newRow("unset") << Pace() << true << "";
        QTest::newRow("1") << Pace("1") << true << "";
        QTest::newRow("0") << Pace("0") << false << "";
        const QString bad = "StartDevice: TARVIKD_SIM_PACE is \"%1\"; it takes 1 (keep real time, "
                            "the default) or 0 (every sample at once)";
        for (const char* value : {"2", "", " 1", "yes", "01", "off"})
            QTest::addRow("\"%s\"", value) << Pace(value) << false << bad.arg(value);
    }
    void paceVariable() {
        QFETCH(Pace, pace);
        QFETCH(bool, paced);
        QFETCH(QString, fault);
        SetPace(pace);
        const Clock::time_point before = Clock::now();
        QCOMPARE(FaultOf(StartDevice), fault);
        if (!fault.isEmpty()) {
            // Refused, the device is not started, and a good value starts it.
            int32_t buf[TARVIKD_BUFFER_ENTRIES];
            QVERIFY_THROWS_EXCEPTION(std::exception, ReadData(buf));
            SetPace(Pace("0"));
            StartDevice();
            QCOMPARE(ReadStamp(), 0);
            return;
        }
        const auto stamps = ReadStamps(2000);
        QVERIFY(Gaps(stamps).empty());
        QCOMPARE(stamps.back(), 1999);
        // Paced, the last sample is taken 1999 ms after the start; unpaced,
        // all 2000 are there at once.
        QCOMPARE(MsSince(before) >= 1999, paced);
    }

    void restartStartsTheClockAfresh() {
        Start();
        QCOMPARE(ReadStamps(300).back(), 299);
        StopDevice();
        std::this_thread::sleep_for(milliseconds(200));
        const Started again = Start();
        const auto stamps = ReadStamps(100);
        QCOMPARE(stamps.front(), 0);
        QVERIFY(Gaps(stamps).empty());
        QVERIFY(MsSince(again.before) >= 99);
    }
};

QTEST_APPLESS_MAIN(TestSimulatorPace)
#include "tst_simulator_pace.moc"
