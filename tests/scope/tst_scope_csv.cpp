// ViewCsv: samples exported as CSV, from a session file (as the file holds
// them) and from the live ring; its times, values and names as text, the
// file put in place whole, and every fault named. tests/scope/csv_sigrok.sh
// sets the export beside sigrok-cli's reading of the same files.
#include "../SessionZip.h"
#include "SessionFile.h"
#include "ViewCsv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

QByteArray Read(const QString& path) {
    // The marker differs from every expected text, so a file that is missing cannot pass for an
    // empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Four channels of five counts each, ours.
QString WriteOurs(const QString& path) {
    // An empty string means success, which callers compare with QString(); otherwise it is the
    // fault's text.
    SessionFile file(1000);
    if (const SessionFile::Opened opened = file.Open(path.toStdString()); !opened.error.empty())
        return QString::fromStdString(opened.error);
    for (int i = 0; i < 5; ++i) {
        // Entries 0 and 1 are left 0, so the times in the CSV come from the sample's number and
        // the rate: sample 3 is written at 0.003 with -3702, 32767, 3, -32765.
        const int32_t sample[6] = {0, 0, -1234 * i, 32767, i, -32768 + i};
        if (!file.Append(sample))
            return QString::fromStdString(file.Error());
    }
    return QString::fromStdString(file.Commit());
}

// As sigrok-cli writes volts: two channels, one with a comma in its name,
// at 200 kHz, in two chunks.
QString WriteVolts(const QString& path) {
    // The channels are cut differently: A0 is in two chunks of two values, x,y in one chunk of
    // four. The row at 0.000010 must therefore join the first value of A0's second chunk with the
    // third value of x,y: 1e-13 beside 2.5.
    return WriteZip(path, {{"version", "2"},
                           {"metadata", Metadata("samplerate=200 kHz\ntotal analog=2\nanalog1=A0\n"
                                                 "analog2=x,y\n")},
                           {"analog-1-1-1", Floats({3.0902F, -10.0F})},
                           {"analog-1-1-2", Floats({1e-13F, 0.1F})},
                           {"analog-1-2-1", Floats({16777216.0F, -0.0F, 2.5F, -9.51056F})}});
}

} // namespace

class TestScopeCsv : public QObject {
    Q_OBJECT

private slots:
    // The expected texts have as many decimals as it takes to tell neighbouring samples apart, and
    // at least three: a rate of 1000 needs 3, 1500 needs 4, 200000 needs 6 and 4000000000 needs
    // 10.
    void time_data() {
        QTest::addColumn<quint64>("number");
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("the first") << quint64{0} << quint64{1000} << "0.000";
        QTest::newRow("1 s at 1 kHz") << quint64{1000} << quint64{1000} << "1.000";
        QTest::newRow("one period at 200 kHz") << quint64{1} << quint64{200000} << "0.000005";
        // 1/1500 is 0.000667, which rounds up to 0.0007 at four decimals.
        QTest::newRow("1.5 kHz: four decimals") << quint64{1} << quint64{1500} << "0.0007";
        QTest::newRow("3 Hz, rounded") << quint64{2} << quint64{3} << "0.667";
        QTest::newRow("1 Hz: three decimals still") << quint64{7} << quint64{1} << "7.000";
        QTest::newRow("a long recording") << quint64{123456789} << quint64{1000000} << "123.456789";
        QTest::newRow("1 GHz") << quint64{3} << quint64{1000000000} << "0.000000003";
        // The exact time is 0.00000000025 s, halfway between two texts, and the half is rounded
        // up.
        QTest::newRow("4 GHz, a digit at a time")
            << quint64{1} << quint64{4000000000} << "0.0000000003";
        // To get ten decimals at once, the remainder 3999999999 would be multiplied by 10^10,
        // which makes about 4 * 10^19, more than 64 bits hold (about 1.8 * 10^19). The exact time,
        // 0.99999999975, rounds up without reaching 1.
        QTest::newRow("4 GHz, the last before a second")
            << quint64{3999999999} << quint64{4000000000} << "0.9999999998";
    }
    void time() {
        QFETCH(quint64, number);
        QFETCH(quint64, rate);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(CsvTime(number, rate)), text);
    }

    void value_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("a count") << -1234.0F << "-1234";
        QTest::newRow("2^24") << 16777216.0F << "16777216";
        // 10^10 is exact as a float but too large for an int32_t, so whole values cannot all be
        // written by way of that type.
        QTest::newRow("whole, past int32") << 1e10F << "10000000000";
        QTest::newRow("minus zero") << -0.0F << "0";
        QTest::newRow("volts") << 3.0902F << "3.0902";
        // Widened to double, 0.1F is 0.10000000149; the text stops at the digits a float needs.
        QTest::newRow("a tenth, as the float reads back") << 0.1F << "0.1";
        QTest::newRow("small") << 1e-13F << "1e-13";
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << "nan";
    }
    void value() {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(CsvValue(value)), text);
        // The text is read back as well, to show that it keeps enough digits. Minus zero passes,
        // as 0 and -0 compare equal; QCOMPARE lets two floats differ by a tiny fraction, so the
        // text above is the stricter check.
        if (!std::isnan(value))
            QCOMPARE(std::stof(CsvValue(value)), value);
    }

    void header() {
        QCOMPARE(CsvHeader({"CH1", "CH2"}), std::string("time,CH1,CH2\n"));
        // A name with a comma or a quote is put in quotes and its own quotes are doubled; a plain
        // name stays bare.
        QCOMPARE(CsvHeader({"a,b", "say \"hi\"", "plain"}),
                 std::string("time,\"a,b\",\"say \"\"hi\"\"\",plain\n"));
        QCOMPARE(CsvHeader({}), std::string("time\n"));
    }

    // From the file, a stretch of chosen channels, as the file holds them.
    void recording_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<QByteArray>("text");
        // last is exclusive: 0 to 5 gives samples 0 to 4.
        QTest::newRow("ours, all") << "ours" << quint64{0} << quint64{5} << QList<int>{0, 1, 2, 3}
                                   << QByteArray("time,CH1,CH2,CH3,CH4\n"
                                                 "0.000,0,32767,0,-32768\n"
                                                 "0.001,-1234,32767,1,-32767\n"
                                                 "0.002,-2468,32767,2,-32766\n"
                                                 "0.003,-3702,32767,3,-32765\n"
                                                 "0.004,-4936,32767,4,-32764\n");
        // A last past the end is cut to the five samples there are. Columns follow the order asked
        // for, and times still count from the start of the file, not of the stretch.
        QTest::newRow("ours, a stretch, two channels in another order")
            << "ours" << quint64{3} << quint64{99} << QList<int>{3, 0}
            << QByteArray("time,CH4,CH1\n0.003,-32765,-3702\n0.004,-32764,-4936\n");
        // A first past the end is no fault and gives the header alone.
        QTest::newRow("ours, nothing")
            << "ours" << quint64{9} << quint64{20} << QList<int>{0} << QByteArray("time,CH1\n");
        QTest::newRow("volts, across chunks")
            << "volts" << quint64{0} << quint64{4} << QList<int>{0, 1}
            << QByteArray("time,A0,\"x,y\"\n"
                          "0.000000,3.0902,16777216\n"
                          "0.000005,-10,0\n"
                          "0.000010,1e-13,2.5\n"
                          "0.000015,0.1,-9.51056\n");
    }
    void recording() {
        QFETCH(QString, kind);
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(QList<int>, channels);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString file = dir.filePath("run.sr");
        QCOMPARE(kind == "ours" ? WriteOurs(file) : WriteVolts(file), QString());
        const QString out = dir.filePath("out.csv");
        QCOMPARE(WriteRecordingCsv(out.toStdString(), file.toStdString(), first, last,
                                   {channels.begin(), channels.end()}),
                 std::string());
        QCOMPARE(Read(out), text);
        // entryList sorts by name. A temporary file left in the folder under a visible name would
        // show up as a third entry.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"out.csv", "run.sr"}));
    }

    // A fault leaves OUT as it was and nothing beside it.
    void recordingFaults_data() {
        QTest::addColumn<QString>("out");  // in the folder, "DIR/" for the folder
        QTest::addColumn<QString>("file"); // likewise
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such file")
            << "out.csv"
            << "missing.sr" << 0 << false << "DIR/missing.sr: No such file or directory";
        // Channels are numbered from 0 in the call and from 1 in the message: 4 is named as 5, and
        // -1 in the next row as 0.
        QTest::newRow("no such channel")
            << "out.csv"
            << "run.sr" << 4 << false << "DIR/run.sr: no analog channel 5; it has 4";
        QTest::newRow("a negative channel")
            << "out.csv"
            << "run.sr" << -1 << false << "DIR/run.sr: no analog channel 0; it has 4";
        QTest::newRow("OUT in no folder")
            << "none/out.csv"
            << "run.sr" << 0 << false << "DIR/none/out.csv: No such file or directory";
        QTest::newRow("cancelled") << "out.csv"
                                   << "run.sr" << 0 << true << "DIR/out.csv: export cancelled";
    }
    void recordingFaults() {
        QFETCH(QString, out);
        QFETCH(QString, file);
        QFETCH(int, channel);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QCOMPARE(WriteOurs(dir.filePath("run.sr")), QString());
        // An older export stands at the name first, so the test can tell a file left alone from
        // one emptied or replaced.
        QFile old(dir.filePath("out.csv"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();
        // Returning false from the progress call ends the export; an empty CsvProgress runs
        // without one.
        const auto stop = [](uint64_t, uint64_t) { return false; };
        const std::string error =
            WriteRecordingCsv(dir.filePath(out).toStdString(), dir.filePath(file).toStdString(), 0,
                              5, {channel}, cancel ? CsvProgress(stop) : CsvProgress());
        QCOMPARE(QString::fromStdString(error).replace(dir.path(), "DIR"), message);
        QCOMPARE(Read(dir.filePath("out.csv")), QByteArray("old\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"out.csv", "run.sr"}));
    }

    // From the live ring: times from zeroTime at the rate, counts as held.
    void ring_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<quint64>("zero");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("1 kHz, from the first")
            << 1000.0 << quint64{5000}
            << QByteArray("time,CH2,Volts\n0.000,10,0\n0.001,11,-1\n0.002,12,-2\n");
        // The first sample written has stamp 5000, one before zero, so its time is -1/1000 s.
        QTest::newRow("1 kHz, from a later sample: before it, negative")
            << 1000.0 << quint64{5001}
            << QByteArray("time,CH2,Volts\n-0.001,10,0\n0.000,11,-1\n0.001,12,-2\n");
        // The samples one and two after zero lie at 1/1500.5 = 0.00067 s and 2/1500.5 = 0.00133 s,
        // rounded to four decimals.
        QTest::newRow("a rate not whole")
            << 1500.5 << quint64{5000}
            << QByteArray("time,CH2,Volts\n0.0000,10,0\n0.0007,11,-1\n0.0013,12,-2\n");
    }
    void ring() {
        QFETCH(double, rate);
        QFETCH(quint64, zero);
        QFETCH(QByteArray, text);
        SampleRing ring(16);
        // Sample i has stamp 4999 + i, CH2 9 + i and CH4 1 - i, so indexes 1 to 3 give stamps 5000
        // to 5002, 10 to 12 and 0 to -2. CH1 and CH3 stay constant, so a wrong column shows.
        for (int i = 0; i < 5; ++i)
            ring.Append({5000 + i - 1, 0, 0, 9 + i, 7, 1 - i});
        QTemporaryDir dir;
        const QString out = dir.filePath("live.csv");
        // Indexes 1 to 3 of the five; CH2, then CH4 named by names.
        QCOMPARE(WriteRingCsv(out.toStdString(), ring, 1, 4, {1, 3}, {"CH1", "CH2", "CH3", "Volts"},
                              rate, zero),
                 std::string());
        QCOMPARE(Read(out), text);
    }

    void ringFaults() {
        QTemporaryDir dir;
        SampleRing ring(16);
        ring.Append({0, 0, 1, 2, 3, 4});
        const std::string out = dir.filePath("live.csv").toStdString();
        QCOMPARE(WriteRingCsv(out, ring, 0, 1, {4}, {}, 1000, 0),
                 out + ": no channel CH5 to write");
        // A rate of 0 gives no sample period to work the times out from, so it is refused with a
        // message.
        QCOMPARE(WriteRingCsv(out, ring, 0, 1, {0}, {}, 0, 0),
                 out + ": no sample rate to give the times");
        const std::string none = dir.filePath("none/live.csv").toStdString();
        QCOMPARE(WriteRingCsv(none, ring, 0, 1, {0}, {}, 1000, 0),
                 none + ": No such file or directory");
        // Past the end: the header alone; names past names' end are CHn.
        QCOMPARE(WriteRingCsv(out, ring, 3, 9, {0, 2}, {"A"}, 1000, 0), std::string());
        QCOMPARE(Read(QString::fromStdString(out)), QByteArray("time,A,CH3\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"live.csv"});
    }
};

QTEST_APPLESS_MAIN(TestScopeCsv)
#include "tst_scope_csv.moc"
