// The simulated driver library's contract: calling order, gain validation,
// gain scaling and clipping, time stamps and the status words.
#include "Simulator.h"
#include "Waveforms.h"
#include "tarvikd.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

using Sample = std::array<int32_t, TARVIKD_BUFFER_ENTRIES>;
using Call = std::function<void()>;
// QFETCH and addColumn pass values through Qt's meta-type system, which has to know
// std::function<void()> before a data row can hold a call.
Q_DECLARE_METATYPE(Call)

namespace {

// Every read uses up a sample, so looking at a status word also moves the time stamp on by one.
// Words 0 and 1 are the stamp, low half first, 2 to 5 the channels 1 to 4, 6 the LED and 7 the
// gains.
Sample Read() {
    Sample s{};
    ReadData(s.data());
    return s;
}

// Straight after a restart, out[i] is the sample with time stamp i, which lets two runs be
// compared index by index.
std::vector<Sample> ReadMany(int n) {
    std::vector<Sample> out(n);
    for (auto& s : out)
        ReadData(s.data());
    return out;
}

// The message of the fault call() raises, or "" when it raises none.
QString FaultOf(const Call& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // This null QString compares equal to the "" that the valid rows expect.
    return {};
}

// Works whether or not a session is running: the fault from stopping a stopped device is dropped.
// StartDevice stays outside the try, so a failing start still surfaces.
void Restart() {
    try {
        StopDevice();
    } catch (const std::exception&) {
    }
    StartDevice();
}

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    // The signals without the device's real-time wait; pacing has its own tests.
    void initTestCase() { qputenv("TARVIKD_SIM_PACE", "0"); }
    // Each data row gets a new session too, so gains, LED and time stamp left by the row before
    // cannot leak in.
    void init() { Restart(); }
    // A failed QCOMPARE returns from the test at once, possibly between StopDevice and
    // StartDevice, so the device may already be stopped here.
    void cleanup() {
        try {
            StopDevice();
        } catch (const std::exception&) {
        }
    }

    // The message column holds just the function's name; the test appends the shared rest of the
    // text.
    void callsOutsideASessionFault_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("ReadData") << Call([] {
            int32_t buf[TARVIKD_BUFFER_ENTRIES];
            ReadData(buf);
        }) << "ReadData";
        QTest::newRow("SetGain") << Call([] { SetGain(1, 2); }) << "SetGain";
        QTest::newRow("LEDon") << Call(LEDon) << "LEDon";
        QTest::newRow("LEDoff") << Call(LEDoff) << "LEDoff";
        QTest::newRow("StopDevice") << Call(StopDevice) << "StopDevice";
    }
    void callsOutsideASessionFault() {
        QFETCH(Call, call);
        QFETCH(QString, message);
        StopDevice(); // after the stop
        QCOMPARE(FaultOf(call), message + ": the device is not started");
        StartDevice(); // and it works again once restarted
        if (message != "StopDevice")
            QCOMPARE(FaultOf(call), QString());
    }

    void secondStartFaults() {
        QCOMPARE(FaultOf(StartDevice), QString("StartDevice: the device is already started"));
        QCOMPARE(Read()[0], 0); // the running session is untouched
    }

    void setGainChecksItsArguments_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("gain");
        QTest::addColumn<QString>("message");
        QTest::newRow("channel 0") << 0 << 2 << "SetGain: channel 0 is not one of 1 to 4";
        QTest::newRow("channel 5") << 5 << 2 << "SetGain: channel 5 is not one of 1 to 4";
        QTest::newRow("channel -1") << -1 << 2 << "SetGain: channel -1 is not one of 1 to 4";
        QTest::newRow("gain 0") << 1 << 0 << "SetGain: gain 0 is not one of 1, 2, 5 and 10";
        QTest::newRow("gain 3") << 4 << 3 << "SetGain: gain 3 is not one of 1, 2, 5 and 10";
        QTest::newRow("gain 100") << 2 << 100 << "SetGain: gain 100 is not one of 1, 2, 5 and 10";
        QTest::newRow("valid 4, 10") << 4 << 10 << "";
        QTest::newRow("valid 1, 1") << 1 << 1 << "";
    }
    void setGainChecksItsArguments() {
        QFETCH(int, channel);
        QFETCH(int, gain);
        QFETCH(QString, message);
        // A gain other than the starting 1 makes the gains word 0x01010501, so a refused call that
        // reset the gains would show up as well as one that applied its argument.
        SetGain(2, 5);
        const int32_t before = Read()[7];
        QCOMPARE(FaultOf([&] { SetGain(channel, gain); }), message);
        if (!message.isEmpty())
            QCOMPARE(Read()[7], before); // a refused call changes nothing
    }

    void gainScalesAndClips_data() {
        QTest::addColumn<int>("gain");
        for (int g : {1, 2, 5, 10})
            QTest::addRow("gain %d", g) << g;
    }
    void gainScalesAndClips() {
        QFETCH(int, gain);
        const auto base = ReadMany(1000); // one whole period of every channel at gain 1
        // Sets the time stamp back to 0, so that scaled[i] and base[i] are the same moment of the
        // signal.
        Restart();
        for (int c = 1; c <= 4; ++c)
            SetGain(c, gain);
        const auto scaled = ReadMany(1000);
        bool clipped = false;
        for (size_t i = 0; i < base.size(); ++i) {
            for (int e = 2; e <= 5; ++e) {
                // The product is limited to the 16-bit range: at gain 10, a base of 4000 gives
                // 40000 and is expected as 32767, while -4000 is expected as -32768.
                const int64_t want = std::clamp<int64_t>(int64_t{base[i][e]} * gain, -32768, 32767);
                QCOMPARE(scaled[i][e], want);
                // One flag serves all four channels and becomes true at the first sample whose
                // product was cut.
                clipped |= want != int64_t{base[i][e]} * gain;
            }
        }
        // Gains up to 5 keep the signals in range; 10 drives every one into the rails.
        QCOMPARE(clipped, gain == 10);
    }

    void channelsCarryDistinctSignals() {
        const auto samples = ReadMany(1000);
        for (int a = 2; a <= 5; ++a) {
            // Both start at 0, so a signal that stays on one side of zero fails the check below.
            int32_t lo = 0, hi = 0;
            for (const auto& s : samples) {
                lo = std::min(lo, s[a]);
                hi = std::max(hi, s[a]);
            }
            QVERIFY2(hi > 1000 && lo < -1000, "every channel swings both ways");
            for (int b = a + 1; b <= 5; ++b)
                QVERIFY(std::any_of(samples.begin(), samples.end(),
                                    [&](const Sample& s) { return s[a] != s[b]; }));
        }
    }

    void gainActsOnItsChannelOnly() {
        const auto base = ReadMany(100);
        Restart();
        SetGain(3, 2);
        const auto after = ReadMany(100);
        for (size_t i = 0; i < base.size(); ++i) {
            QCOMPARE(after[i][2], base[i][2]);
            QCOMPARE(after[i][3], base[i][3]);
            // Channel c sits at index c + 1. No clamp is needed, since doubling stays in range, as
            // the gain 2 row of gainScalesAndClips requires.
            QCOMPARE(after[i][4], base[i][4] * 2);
            QCOMPARE(after[i][5], base[i][5]);
        }
    }

    void timeStampStartsAtZeroAndAdvances() {
        for (int32_t n = 0; n < 5; ++n) {
            const Sample s = Read();
            QCOMPARE(s[0], n);
            QCOMPARE(s[1], 0);
        }
        Restart(); // a new session starts the clock again
        QCOMPARE(Read()[0], 0);
    }

    void timeStampCarriesIntoTheHighWord() {
        // The value set is the stamp of the very next read. Two below 2^32 the low word is
        // 0xfffffffe, which reads as -2 in an int32_t; two reads later it is 0 and the high word
        // becomes 1.
        tarvik::sim::SetNextTimeStamp((uint64_t{1} << 32) - 2);
        const std::array<std::pair<int32_t, int32_t>, 4> want{{{-2, 0}, {-1, 0}, {0, 1}, {1, 1}}};
        for (const auto& [lo, hi] : want) {
            const Sample s = Read();
            QCOMPARE(s[0], lo);
            QCOMPARE(s[1], hi);
        }
        tarvik::sim::SetNextTimeStamp(std::numeric_limits<uint64_t>::max());
        const Sample last = Read();
        QCOMPARE(last[0], -1);
        QCOMPARE(last[1], -1);
        QCOMPARE(Read()[1], 0); // wraps like any 64-bit counter
    }

    void statusWordsHoldLedAndGains() {
        QCOMPARE(Read()[6], 0);
        QCOMPARE(Read()[7], 0x01010101);
        LEDon();
        SetGain(1, 10);
        SetGain(4, 5);
        Sample s = Read();
        QCOMPARE(s[6], 1);
        // One byte per channel, channel 1 lowest: 0x0a is gain 10 on channel 1, 0x05 is gain 5 on
        // channel 4, and the two 0x01 between are untouched.
        QCOMPARE(s[7], 0x0501010a);
        LEDoff();
        QCOMPARE(Read()[6], 0);
    }

    void writesNothingPastTheBuffer() {
        std::array<int32_t, TARVIKD_BUFFER_ENTRIES + 4> guarded{};
        // A non-zero pattern, so that even a stray zero written past the end is noticed.
        guarded.fill(0x5a5a5a5a);
        ReadData(guarded.data());
        for (size_t i = TARVIKD_BUFFER_ENTRIES; i < guarded.size(); ++i)
            QCOMPARE(guarded[i], 0x5a5a5a5a);
    }

    // init() has started a session, so the fault seen here is about the pointer and not about a
    // stopped device.
    void nullBufferFaults() {
        QCOMPARE(FaultOf([] { ReadData(nullptr); }),
                 QString("ReadData: the buffer is a null pointer"));
    }
};

// Runs the tests without creating a QCoreApplication. The .moc include after it is needed because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
