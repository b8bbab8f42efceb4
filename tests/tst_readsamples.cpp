// The Read Data action against the recording double: what it reads, what it
// writes, and what a fault leaves behind.
#include "DataBuffer.h"
#include "MemorySink.h"
#include "ReadSamples.h"
#include "RecordingDevice.h"

#include <QTest>

#include <charconv>
#include <limits>
#include <string>

namespace {

// The line expected from the call-th ReadData when no sample is queued. Calls are counted from 1,
// and a tab follows each value, the last one too, so a line ends in "\t\n".
std::string DefaultLine(int call) {
    std::string line;
    for (int e = 0; e < ValuesPerLine; ++e)
        line += std::to_string(recording::DefaultValue(call, e)) + '\t';
    return line + '\n';
}

constexpr int32_t Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Max = std::numeric_limits<int32_t>::max();

} // namespace

// Qt Test runs the slots in the order declared, and the first test needs that: a read by any other
// test before it would fill the buffer entries it expects to be 0.
class TestReadSamples : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each row of a _data table, so
    // a queued sample or an injected fault does not reach the next one.
    void init() { recording::Reset(); }

    // Runs first: DataBuffer lives for the whole process, so only its first
    // read can show entries that were never written.
    void entriesNotRewrittenRepeatAndStartAtZero() {
        // One sample for each ReadData of the action. Those after the third stay empty and write
        // no entry.
        std::vector<recording::Sample> script(SamplesPerRead);
        // Each pair is an entry and its value, so this call sets entries 0 and 2 alone.
        script[0] = {{0, 7}, {2, -3}}; // entries 1, 3, 4, 5 never written yet
        script[1] = {{0, 8}, {3, 42}}; // entry 2 keeps -3
        script[2] = {{1, 9}};          // entry 0 keeps 8
        recording::QueueSamples(script);
        MemorySink sink;
        ReadSamples(sink);
        const std::string want = "7\t0\t-3\t0\t0\t0\t\n"
                                 "8\t0\t-3\t42\t0\t0\t\n"
                                 "8\t9\t-3\t42\t0\t0\t\n";
        // Only the three scripted lines are compared; the text goes on after them with the lines
        // of the empty samples.
        QCOMPARE(QByteArray::fromStdString(sink.text.substr(0, want.size())),
                 QByteArray::fromStdString(want));
    }

    void readsTwentySamplesReplacingTheText() {
        MemorySink sink;
        // Text left from before must be gone after the read. In the second round the sink holds
        // the first round's lines instead, so appending would show there too.
        sink.text = "typed by the user\nand more\n";
        for (int press = 0; press < 2; ++press) {
            // Restarts the count of calls, so the second press expects the same lines as the first
            // and a call list of its own.
            recording::Reset();
            ReadSamples(sink);
            std::string want;
            for (int call = 1; call <= SamplesPerRead; ++call)
                want += DefaultLine(call);
            QCOMPARE(QByteArray::fromStdString(sink.text), QByteArray::fromStdString(want));
            QCOMPARE(recording::Calls(), std::vector<std::string>(SamplesPerRead, "ReadData"));
        }
    }

    void lineFormat_data() {
        QTest::addColumn<QList<int>>("entries");
        QTest::addColumn<QString>("line");
        QTest::newRow("zeros") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << "0\t0\t0\t0\t0\t0\t";
        QTest::newRow("signs") << QList<int>{1, -1, 10, -10, 32767, -32768, 0, 0}
                               << "1\t-1\t10\t-10\t32767\t-32768\t";
        QTest::newRow("extremes") << QList<int>{Min, Max, Min, Max, Min, Max, 0, 0}
                                  << "-2147483648\t2147483647\t-2147483648\t"
                                     "2147483647\t-2147483648\t2147483647\t";
        // Values other than 0 in the last two entries would stand out if the line ran past the
        // sixth.
        QTest::newRow("entries 6 and 7 unseen")
            << QList<int>{1, 2, 3, 4, 5, 6, 777, -888} << "1\t2\t3\t4\t5\t6\t";
    }
    void lineFormat() {
        QFETCH(QList<int>, entries);
        QFETCH(QString, line);
        recording::Sample sample;
        // Every entry is written, so nothing kept in the buffer from an earlier test can show.
        // Each row must therefore list a value for every entry, also for those the line leaves
        // out.
        for (int e = 0; e < TARVIKD_BUFFER_ENTRIES; ++e)
            sample.push_back({e, entries[e]});
        recording::QueueSamples(std::vector<recording::Sample>(SamplesPerRead, sample));
        MemorySink sink;
        ReadSamples(sink);
        std::string want;
        for (int i = 0; i < SamplesPerRead; ++i)
            want += line.toStdString() + '\n';
        QCOMPARE(QByteArray::fromStdString(sink.text), QByteArray::fromStdString(want));
    }

    // The lines' own decimal writer against std::to_chars: each number of
    // digits, both sides of every power of ten, and the extremes.
    void decimalsAsToChars_data() {
        // The bounds are 64-bit so that the loop can step past the largest int32 and end, and so
        // that 10 times the last power does not overflow.
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::newRow("around zero") << qint64{-1100} << qint64{1100};
        for (qint64 power = 10; power <= 1'000'000'000; power *= 10) {
            QTest::addRow("+%lld", power) << power - 3 << power + 3;
            QTest::addRow("-%lld", power) << -power - 3 << -power + 3;
        }
        QTest::newRow("minimum") << qint64{Min} << qint64{Min} + 3;
        QTest::newRow("maximum") << qint64{Max} - 3 << qint64{Max};
        QTest::newRow("a range of 9-digit numbers") << qint64{123'400'000} << qint64{123'500'000};
    }
    void decimalsAsToChars() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        for (qint64 v = from; v <= to; ++v) {
            const auto value = static_cast<int32_t>(v);
            // The longest number, -2147483648, takes 11 characters. The zeros left after it end
            // the string that the failure message reads from got.
            std::array<char, 16> want{};
            std::array<char, 16> got{};
            const char* wantEnd = std::to_chars(want.data(), want.data() + want.size(), value).ptr;
            const char* gotEnd = WriteDecimal(value, got.data());
            // The lengths come from the returned end pointers, so a wrong end fails the test even
            // when the digits are right.
            if (std::string_view(want.data(), wantEnd - want.data()) !=
                std::string_view(got.data(), gotEnd - got.data()))
                QFAIL(qPrintable(QString("%1 written as %2").arg(v).arg(got.data())));
        }
    }

    void faultStopsTheAction_data() {
        QTest::addColumn<int>("failingCall");
        QTest::addColumn<bool>("stdException");
        QTest::newRow("first call") << 1 << true;
        QTest::newRow("seventh call") << 7 << true;
        QTest::newRow("last call") << SamplesPerRead << true;
        QTest::newRow("not a std::exception") << 4 << false;
    }
    void faultStopsTheAction() {
        QFETCH(int, failingCall);
        QFETCH(bool, stdException);
        recording::InjectFault("ReadData", failingCall,
                               stdException ? recording::FaultKind::Std
                                            : recording::FaultKind::NonStd,
                               "device unplugged");
        MemorySink sink;
        // With the first call failing, the expected text is empty: the old text must go even when
        // no line replaces it.
        sink.text = "old text\n";
        // Stays empty if nothing is thrown, and then matches neither expected text.
        std::string caught;
        try {
            ReadSamples(sink);
        } catch (const std::exception& e) {
            caught = e.what();
        } catch (const recording::NotAStdException&) {
            caught = "non-std";
        }
        QCOMPARE(QByteArray::fromStdString(caught),
                 QByteArray(stdException ? "device unplugged" : "non-std"));
        std::string want;
        for (int call = 1; call < failingCall; ++call)
            want += DefaultLine(call);
        QCOMPARE(QByteArray::fromStdString(sink.text), QByteArray::fromStdString(want));
        // The failing call is recorded as well, so a fault in call 7 makes 7 calls.
        QCOMPARE(recording::Calls().size(), size_t(failingCall)); // nothing after the fault
    }
};

QTEST_APPLESS_MAIN(TestReadSamples)
#include "tst_readsamples.moc"
