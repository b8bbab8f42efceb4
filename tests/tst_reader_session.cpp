// tarvikd-read -f sr against the recording double, in process: the session
// file's parts as libsigrok 0.5.2 writes and reads them, read back here with
// libzip; the time stamps' check; and every way out. sigrok-cli itself reads
// the files in tests/reader/sigrok.sh.
#include "ReaderRun.h"
#include "SessionLayout.h"
#include "TimeStamps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

// An entry that could not be read keeps a data buffer all the same, zero-filled or partly filled,
// so the name has to be checked before the data means anything.
struct Entry {
    QString name;
    QByteArray data;
};

// Every entry of the zip archive at path, in the archive's order; an entry
// named "(unreadable: ...)" if libzip cannot read it.
std::vector<Entry> ReadArchive(const QString& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse an
    // inconsistent one, so a damaged file shows up as a single unreadable entry and fails the
    // comparisons of names or counts in the tests.
    zip_t* zip = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr)
        return {{QString("(unreadable: libzip error %1)").arg(error), {}}};
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_file_t* file =
            zip_stat_index(zip, index, 0, &st) == 0 ? zip_fopen_index(zip, index, 0) : nullptr;
        // The size in st is used only once the entry is open, since a failed zip_stat_index leaves
        // st unset. The buffer must have its full size before zip_fread writes into it.
        QByteArray data(file ? static_cast<qsizetype>(st.size) : 0, '\0');
        // A short read counts as unreadable. An empty entry passes, because reading 0 bytes
        // returns 0, which the run without samples relies on.
        const bool read =
            file && zip_fread(file, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
        // st.name points into memory that libzip owns, so it is copied into a QString here, before
        // zip_discard frees the archive.
        entries.push_back(
            {read ? QString(st.name) : QString("(unreadable: entry %1)").arg(i), data});
        if (file)
            zip_fclose(file);
    }
    // zip_discard closes the archive without writing anything back, so reading cannot alter the
    // file under test.
    zip_discard(zip);
    return entries;
}

// The channel's values in a chunk: little-endian float32.
std::vector<float> Floats(const QByteArray& data) {
    // Integer division drops a trailing part of a float: 10 bytes give 2 values. A test that cares
    // about the exact length has to compare the byte size itself.
    std::vector<float> values(static_cast<std::size_t>(data.size()) / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        uint32_t bits = 0;
        // Bytes are taken from the highest down, so 00 00 80 3F becomes 0x3F800000, which is 1.0F,
        // whatever the host's byte order. The cast to uint8_t matters where char is signed: 0x80
        // would otherwise widen to 0xFFFFFF80 and overwrite the bits above it.
        for (int b = 3; b >= 0; --b)
            bits = bits << 8 | static_cast<uint8_t>(data[static_cast<qsizetype>(4 * i) + b]);
        values[i] = std::bit_cast<float>(bits);
    }
    return values;
}

// The tests compare the metadata entry with this byte for byte, so the order of the keys, the
// blank line and the final newline all count. The rate is passed as text with its unit, such as "1
// kHz", not as a number of hertz.
QByteArray Metadata(const QByteArray& rate) {
    return "[global]\n"
           "sigrok version=0.5.2\n"
           "\n"
           "[device 1]\n"
           "samplerate=" +
           rate +
           "\n"
           "total analog=4\n"
           "analog1=CH1\n"
           "analog2=CH2\n"
           "analog3=CH3\n"
           "analog4=CH4\n";
}

// One sample of the double whose time stamp is time, channels 1 to 4 ch1 + 0
// to 3.
recording::Sample Stamped(uint64_t time, int32_t ch1 = 0) {
    // Entries 0 and 1 carry the low and the high 32 bits of the time stamp. Going through uint32_t
    // cuts the value to one word before it is reinterpreted as signed: 0x1FFFFFFFF gives -1 in
    // entry 0 and 1 in entry 1.
    return {{0, static_cast<int32_t>(static_cast<uint32_t>(time))},
            {1, static_cast<int32_t>(static_cast<uint32_t>(time >> 32))},
            {2, ch1},
            {3, ch1 + 1},
            {4, ch1 + 2},
            {5, ch1 + 3}};
}

// Samples in a chunk of ordinary size: 1,048,576 floats of 4 bytes are 4 MiB.
constexpr quint64 Mi = quint64{1024} * 1024;

} // namespace

// Checks the session file from its small parts up to whole runs: the rate text, the chunk plan and
// the time stamp check are called directly, then the reader runs against the double and the
// archive it leaves is read back. Qt Test calls a slot once for each row of the slot of the same
// name ending in _data, and QFETCH finds a column by its name, so the two must agree. Tests that
// run the reader make their own temporary folder, so no row sees another's files.
class TestReaderSession : public QObject {
    Q_OBJECT

private slots:
    // As libsigrok's sr_samplerate_string() writes a rate.
    void sampleRateText_data() {
        QTest::addColumn<quint64>("hz");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << quint64{1} << "1 Hz";
        QTest::newRow("999") << quint64{999} << "999 Hz";
        QTest::newRow("1000") << quint64{1000} << "1 kHz";
        // Zeros inside the fraction stay and zeros at its end go: 1001 is 1.001 kHz, while 1500 is
        // 1.5 kHz and not 1.500.
        QTest::newRow("1001") << quint64{1001} << "1.001 kHz";
        QTest::newRow("1500") << quint64{1500} << "1.5 kHz";
        QTest::newRow("44100") << quint64{44100} << "44.1 kHz";
        QTest::newRow("999999") << quint64{999999} << "999.999 kHz";
        QTest::newRow("2000000") << quint64{2000000} << "2 MHz";
        QTest::newRow("2500000") << quint64{2500000} << "2.5 MHz";
        QTest::newRow("1000000001") << quint64{1000000001} << "1.000000001 GHz";
        // 2^64 - 1 needs all 20 of its digits, more than a double can hold, so text made by
        // floating-point division would fail this row.
        QTest::newRow("largest") << quint64{UINT64_MAX} << "18.446744073709551615 EHz";
    }
    void sampleRateText() {
        QFETCH(quint64, hz);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(SampleRateText(hz)), text);
    }

    // 4 MiB chunks of floats, as libsigrok writes them, and never more than
    // the 999 its reader can name.
    void planChunks_data() {
        QTest::addColumn<quint64>("samples");
        QTest::addColumn<quint64>("perChunk");
        QTest::addColumn<quint64>("chunks");
        // Without samples there is still one chunk, so each channel has an entry in the archive;
        // the run with -n 0 in parts() checks the same in a real file.
        QTest::newRow("none: one empty chunk") << quint64{0} << Mi << quint64{1};
        QTest::newRow("one") << quint64{1} << Mi << quint64{1};
        QTest::newRow("one chunk full") << Mi << Mi << quint64{1};
        QTest::newRow("a chunk and one sample") << Mi + 1 << Mi << quint64{2};
        QTest::newRow("999 chunks full") << 999 * Mi << Mi << quint64{999};
        // 15,985 blocks of 65,536 samples, 17 blocks to a chunk.
        QTest::newRow("one more: larger chunks")
            << 999 * Mi + 1 << quint64{17} * 65536 << quint64{941};
        // 1,318,360 blocks, 1,320 to a chunk.
        QTest::newRow("a day at 1 MHz")
            << quint64{86'400'000'000} << quint64{1320} * 65536 << quint64{999};
    }
    void planChunks() {
        QFETCH(quint64, samples);
        QFETCH(quint64, perChunk);
        QFETCH(quint64, chunks);
        const ChunkPlan plan = PlanChunks(samples);
        QCOMPARE(plan.samplesPerChunk, perChunk);
        QCOMPARE(plan.chunks, chunks);
        // These two bounds hold for any plan, whatever a row expects: the number of chunks stays
        // within what the reader can name, and the chunks together have room for all the samples.
        QVERIFY(plan.chunks <= 999);
        QVERIFY(plan.samplesPerChunk * plan.chunks >= samples);
    }

    // Time stamps low and high word, given as 64-bit values; what is said.
    void timeStampCheck_data() {
        QTest::addColumn<QList<quint64>>("times");
        QTest::addColumn<QStringList>("said"); // "index: text"
        const QString gap = ", a gap; the file spaces samples evenly, and later gaps go unsaid";
        const QString back =
            ", a step back; the file spaces samples evenly, and later steps back go unsaid";
        // The first time stamp has nothing before it to be compared with, so a recording may start
        // at any value.
        QTest::newRow("in step from any start") << QList<quint64>{5, 6, 7, 8} << QStringList{};
        QTest::newRow("carry into the high word")
            << QList<quint64>{0xFFFFFFFE, 0xFFFFFFFF, 0x100000000, 0x100000001} << QStringList{};
        // Only the jump from 1 to 3 is told. The check goes on from the stamp it just saw, so 4
        // after 3 is in step again.
        QTest::newRow("a gap") << QList<quint64>{0, 1, 3, 4}
                               << QStringList{"2: sample 2: time stamp 3 after 1" + gap};
        QTest::newRow("a repeat is a step back")
            << QList<quint64>{0, 1, 1, 2}
            << QStringList{"2: sample 2: time stamp 1 after 1" + back};
        QTest::newRow("a step back") << QList<quint64>{10, 11, 4}
                                     << QStringList{"2: sample 2: time stamp 4 after 11" + back};
        // The two kinds are silenced separately. 2 after 0 is the first gap and 9 after 3 a later
        // one, unsaid; 1 after 9 is still told as the first step back, then 0 after 1 and the gap
        // from 1 to 5 are unsaid.
        QTest::newRow("each kind once") << QList<quint64>{0, 2, 3, 9, 1, 0, 1, 5}
                                        << QStringList{"1: sample 1: time stamp 2 after 0" + gap,
                                                       "4: sample 4: time stamp 1 after 9" + back};
        // The low words are the same as in the carry row, 0xFFFFFFFF and then 0, but the high word
        // stays 0. Only a check that joins both words can tell the two apart.
        QTest::newRow("high word stuck: a step back")
            << QList<quint64>{0xFFFFFFFF, 0}
            << QStringList{"1: sample 1: time stamp 0 after 4294967295" + back};
        // The expected next stamp wraps modulo 2^64, as unsigned addition does, so 0 is the right
        // successor of the largest value.
        QTest::newRow("the largest, then 0, follows on")
            << QList<quint64>{UINT64_MAX - 1, UINT64_MAX, 0, 1} << QStringList{};
    }
    void timeStampCheck() {
        QFETCH(QList<quint64>, times);
        QFETCH(QStringList, said);
        // One object serves the whole row, because it carries the previous stamp, the sample count
        // and what has already been said from call to call.
        TimeStampCheck check;
        QStringList got;
        for (qsizetype i = 0; i < times.size(); ++i) {
            // The sample has the layout of the double's: the time stamp in entries 0 and 1, then
            // four channel values, left at 0 since the rows vary only the time.
            const int32_t sample[] = {static_cast<int32_t>(static_cast<uint32_t>(times[i])),
                                      static_cast<int32_t>(static_cast<uint32_t>(times[i] >> 32)),
                                      0,
                                      0,
                                      0,
                                      0};
            const std::string note = check.Next(sample);
            // Silence is an empty string. The loop index put before a note shows at which call it
            // came, and must agree with the sample number inside the text.
            if (!note.empty())
                got << QString("%1: %2").arg(i).arg(QString::fromStdString(note));
        }
        QCOMPARE(got, said);
    }

    // The program says it on standard error and goes on to write the file.
    void timeStampsSaidOnStandardError() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const Run run = RunReader({"-n", "4", "-f", "sr", "-o", path}, [] {
            // The stamps jump once, from 8 to 10, and are in step again at 11, so exactly one line
            // is expected.
            recording::QueueSamples({Stamped(7), Stamped(8), Stamped(10), Stamped(11)});
        });
        QCOMPARE(run.err, QByteArray("tarvikd-read: sample 2: time stamp 10 after 8, a gap; the "
                                     "file spaces samples evenly, and later gaps go unsaid\n"));
        // A gap is a remark and not a failure, so the exit status stays 0.
        QCOMPARE(run.status, 0);
        // Six entries: version, metadata and one chunk for each of the four channels.
        QCOMPARE(ReadArchive(path).size(), std::size_t{6});
    }

    // The file's own parts: its entries in order, the metadata, each chunk's
    // values (the double's entries 2 to 5 of each call, as float32).
    void parts_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<int>("chunks");
        QTest::newRow("no samples: an empty chunk each")
            << QStringList{"-n", "0"} << 0 << QByteArray("1 kHz") << 1;
        QTest::newRow("one sample at 1 Hz")
            << QStringList{"-n", "1", "--rate", "1"} << 1 << QByteArray("1 Hz") << 1;
        // No -n is given here, so this row also fixes the default number of samples at 20.
        QTest::newRow("20 at 1.5 kHz")
            << QStringList{"--rate=1500"} << 20 << QByteArray("1.5 kHz") << 1;
        QTest::newRow("5 at 44.1 kHz, after the settings")
            << QStringList{"-n", "5", "--rate", "44100", "-g", "2=5", "--led", "on"} << 5
            << QByteArray("44.1 kHz") << 1;
        // 1,048,576 samples fill 4 MiB exactly. The row catches an empty second chunk at the
        // boundary, and the next row the single sample that needs one.
        QTest::newRow("one chunk full, at 2 MHz")
            << QStringList{"-n", "1048576", "--rate", "2000000"} << 1048576 << QByteArray("2 MHz")
            << 1;
        QTest::newRow("a chunk and one sample")
            << QStringList{"-n", "1048577"} << 1048577 << QByteArray("1 kHz") << 2;
    }
    void parts() {
        QFETCH(QStringList, args);
        QFETCH(int, samples);
        QFETCH(QByteArray, rate);
        QFETCH(int, chunks);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const Run run = RunReader(args + QStringList{"-f", "sr", "-o", path});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QByteArray());
        // One ReadData call gives one sample, so calls and samples must be equal even in the row
        // that also sets a gain and the LED.
        QCOMPARE(run.calls.count("ReadData"), samples);
        QCOMPARE(run.calls.back(), QString("StopDevice"));
        // The double's time stamps step back from the second sample on.
        if (samples >= 2)
            QVERIFY2(run.err.startsWith("tarvikd-read: sample 1: time stamp ") &&
                         run.err.count('\n') == 1 && run.err.contains(", a step back;"),
                     run.err.constData());
        else
            QCOMPARE(run.err, QByteArray());

        const std::vector<Entry> entries = ReadArchive(path);
        QStringList names;
        for (const Entry& entry : entries)
            names << entry.name;
        // The order is part of the check: all chunks of channel 1 come first, then those of
        // channel 2, with channels and chunks counted from 1. For two chunks the list runs
        // analog-1-1-1, analog-1-1-2, analog-1-2-1 and so on.
        QStringList expected{"version", "metadata"};
        for (int c = 1; c <= 4; ++c)
            for (int n = 1; n <= chunks; ++n)
                expected << QString("analog-1-%1-%2").arg(c).arg(n);
        // This has to come before the entries are indexed: a mismatch leaves the test here, so a
        // missing entry cannot be read out of range below.
        QCOMPARE(names, expected);
        QCOMPARE(entries[0].data, QByteArray("2"));
        QCOMPARE(entries[1].data, Metadata(rate));
        for (int c = 0; c < 4; ++c) {
            std::vector<float> values;
            for (int n = 0; n < chunks; ++n) {
                // The first two entries are version and metadata, then each channel takes as many
                // entries as there are chunks. With two chunks, channel 3 (c = 2) has its second
                // chunk (n = 1) at 2 + 4 + 1 = 7.
                const int entry = 2 + c * chunks + n;
                const QByteArray& chunk = entries[static_cast<std::size_t>(entry)].data;
                // Every chunk but the last is 4 MiB.
                if (n + 1 < chunks)
                    QCOMPARE(chunk.size(), qsizetype{4} * 1024 * 1024);
                const std::vector<float> part = Floats(chunk);
                values.insert(values.end(), part.begin(), part.end());
            }
            // The joined length is checked before the loop indexes values by sample.
            QCOMPARE(values.size(), static_cast<std::size_t>(samples));
            for (int i = 0; i < samples; ++i) {
                // The double counts its calls from 1 and the file's samples from 0, hence i + 1;
                // channel 1 is entry 2 of a call, hence 2 + c.
                const auto want = static_cast<float>(recording::DefaultValue(i + 1, 2 + c));
                // A plain comparison, with the text built only on a mismatch, keeps a million
                // samples quick and lets the message name the channel and the sample.
                if (values[static_cast<std::size_t>(i)] != want)
                    QFAIL(qPrintable(QString("CH%1 sample %2: %3, expected %4")
                                         .arg(c + 1)
                                         .arg(i)
                                         .arg(values[static_cast<std::size_t>(i)])
                                         .arg(want)));
            }
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.sr"}); // no leftovers
    }

    // ADC counts as float32: exact up to 2^24, rounded to the nearest float
    // beyond, the extremes of the 32-bit entries included.
    void valuesAsFloat32() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const Run run = RunReader({"-n", "2", "-f", "sr", "-o", path}, [] {
            // The second sample lists no entry 1. Its time stamp must still come out as 1,
            // following 0, or the check for empty standard error below would fail.
            recording::QueueSamples(
                {{{0, 0}, {1, 0}, {2, -32768}, {3, 32767}, {4, 0}, {5, 16777217}},
                 {{0, 1}, {2, INT32_MIN}, {3, INT32_MAX}, {4, -1}, {5, 16777215}}});
        });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        const std::vector<Entry> entries = ReadArchive(path);
        QCOMPARE(entries.size(), std::size_t{6});
        // Each vector holds one channel's two samples in order. INT32_MIN is -2^31, a power of
        // two, so it stays exact.
        QCOMPARE(Floats(entries[2].data), (std::vector<float>{-32768.0F, -2147483648.0F}));
        // 2,147,483,647 has more bits than a float's 24, and the nearest float is 2^31.
        QCOMPARE(Floats(entries[3].data), (std::vector<float>{32767.0F, 2147483648.0F}));
        QCOMPARE(Floats(entries[4].data), (std::vector<float>{0.0F, -1.0F}));
        // 16,777,217 is 2^24 + 1, halfway between two floats, and rounds to the even one,
        // 16,777,216; 16,777,215 still fits exactly.
        QCOMPARE(Floats(entries[5].data), (std::vector<float>{16777216.0F, 16777215.0F}));
    }

    // --recover FILE after a kill: each channel's samples up to the
    // shortest spool's, so that every sample is whole; a cut float counts
    // for nothing. The old FILE is replaced, the folder gone, the device
    // untouched.
    // A stray file in the folder (a file manager's) leaves the folder with
    // it, a warning and no failure.
    void recover_data() {
        // The samples expected are the smallest byte count divided by 4, rounded down: 12, 10, 12,
        // 12 gives 10 / 4 = 2 for all four channels.
        QTest::addColumn<QList<int>>("bytes"); // of ch1.f32 to ch4.f32
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("stray"); // a .directory in the folder
        QTest::newRow("all four alike") << QList<int>{12, 12, 12, 12} << 3 << false;
        QTest::newRow("the last channel a sample short") << QList<int>{12, 12, 12, 8} << 2 << false;
        QTest::newRow("a float cut in two") << QList<int>{12, 10, 12, 12} << 2 << false;
        QTest::newRow("nothing spooled yet") << QList<int>{0, 0, 0, 0} << 0 << false;
        QTest::newRow("a stray file beside the spools") << QList<int>{12, 12, 12, 12} << 3 << true;
    }
    void recover() {
        QFETCH(QList<int>, bytes);
        QFETCH(int, samples);
        QFETCH(bool, stray);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const QString part = path + ".part";
        QFile old(path);
        // An older file already stands at the target path, so a recovery that failed to replace it
        // would be seen when the archive is read.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old run\n");
        old.close();
        QVERIFY(QDir().mkdir(part));
        QFile rate(part + "/rate");
        QVERIFY(rate.open(QIODevice::WriteOnly));
        rate.write("250\n");
        rate.close();
        if (stray) {
            QFile directory(part + "/.directory");
            QVERIFY(directory.open(QIODevice::WriteOnly));
        }
        // Channel c's i-th sample is 10 c + i, as little-endian float32.
        for (int c = 1; c <= 4; ++c) {
            // All three samples are built, 12 bytes, and the row's byte count cuts them
            // afterwards, which is how a spool can end in the middle of a float.
            QByteArray data;
            for (int i = 0; i < 3; ++i) {
                const auto bits = std::bit_cast<uint32_t>(static_cast<float>(10 * c + i));
                for (int b = 0; b < 4; ++b)
                    data += static_cast<char>(bits >> (8 * b) & 0xFF);
            }
            QFile spool(part + QString("/ch%1.f32").arg(c));
            QVERIFY(spool.open(QIODevice::WriteOnly));
            // Channels count from 1 and the row's list from 0. The spool closes at the end of this
            // pass, so its bytes are on disk before the reader starts.
            spool.write(data.left(bytes[c - 1]));
        }
        const Run run = RunReader({"--recover", path});
        const QByteArray name = path.toUtf8();
        // The duration is samples over rate with three decimals: 3 samples at 250 Hz are 0.012 s,
        // and none are 0.000 s. A stray file adds a second line after this one, while the status
        // checked next stays 0.
        QCOMPARE(run.err, "tarvikd-read: " + name + ": recovered " + QByteArray::number(samples) +
                              " samples, " + QByteArray::number(samples / 250.0, 'f', 3) +
                              " s at 250 Hz, from " + name + ".part\n" +
                              (stray ? "tarvikd-read: warning: " + name +
                                           ".part: Directory not empty (it holds .directory); " +
                                           name + " is whole, the folder left\n"
                                     : QByteArray()));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.calls, QStringList());
        const std::vector<Entry> entries = ReadArchive(path);
        QCOMPARE(entries.size(), std::size_t{6});
        QCOMPARE(entries[1].data, Metadata("250 Hz"));
        for (int c = 1; c <= 4; ++c) {
            std::vector<float> want;
            want.reserve(static_cast<std::size_t>(samples));
            for (int i = 0; i < samples; ++i)
                want.push_back(static_cast<float>(10 * c + i));
            // Channel 1 is entry 2, after version and metadata, so channel c is entry c + 1; this
            // holds because so few samples fill only one chunk per channel.
            QCOMPARE(entries[static_cast<std::size_t>(c + 1)].name,
                     QString("analog-1-%1-1").arg(c));
            QCOMPARE(Floats(entries[static_cast<std::size_t>(c + 1)].data), want);
        }
        const QStringList left =
            stray ? QStringList{"run.sr", "run.sr.part"} : QStringList{"run.sr"};
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), left);
        // The spools and the rate file must be gone even when the folder has to stay. The name
        // starts with a dot, so the listing needs QDir::Hidden to show it.
        if (stray)
            QCOMPARE(QDir(part).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{".directory"});
    }

    // What cannot be recovered is named, and nothing is changed; a FIFO or
    // a link where a spool or the rate should be is refused, not waited on
    // or followed.
    void recoverFaults_data() {
        QTest::addColumn<QByteArray>("rate");    // the rate file's text
        QTest::addColumn<int>("channels");       // spools there, from ch1.f32
        QTest::addColumn<QString>("odd");        // "fifo:NAME", "link:NAME", "file:NAME"
        QTest::addColumn<QByteArray>("message"); // PART: the folder
        // An empty rate means that no rate file is written at all, not that an empty one is.
        QTest::newRow("no rate") << QByteArray() << 4 << QString()
                                 << QByteArray("PART/rate: No such file or directory");
        QTest::newRow("a rate that is not one")
            << QByteArray("fast\n") << 4 << QString()
            << QByteArray("PART/rate: not a sample rate in hertz");
        QTest::newRow("a rate of 0") << QByteArray("0\n") << 4 << QString()
                                     << QByteArray("PART/rate: not a sample rate in hertz");
        // Spools 1 and 2 exist, so the message must name the first one missing, ch3.f32.
        QTest::newRow("a channel missing") << QByteArray("1000\n") << 2 << QString()
                                           << QByteArray("PART/ch3.f32: No such file or directory");
        QTest::newRow("the rate a FIFO") << QByteArray() << 4 << "fifo:rate"
                                         << QByteArray("PART/rate: not a regular file, so not a "
                                                       "recording's");
        // No ordinary spools are made here: the setup loop would open ch1.f32 for writing and
        // itself block on the FIFO, which has no reader.
        QTest::newRow("a spool a FIFO") << QByteArray("1000\n") << 0 << "fifo:ch1.f32"
                                        << QByteArray("PART/ch1.f32: not a regular file, so not a "
                                                      "recording's");
        QTest::newRow("the rate a symbolic link")
            << QByteArray() << 4 << "link:rate"
            << QByteArray("PART/rate: a symbolic link, not a recording's file");
        QTest::newRow("a folder of no recording")
            << QByteArray() << 0 << "file:.directory"
            << QByteArray("nothing to recover: PART holds no recording (it holds .directory)");
    }
    void recoverFaults() {
        QFETCH(QByteArray, rate);
        QFETCH(int, channels);
        QFETCH(QString, odd);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const QString part = path + ".part";
        QVERIFY(QDir().mkdir(part));
        QStringList made;
        if (!odd.isEmpty()) {
            const QString name = odd.section(':', 1);
            const QByteArray at = QFile::encodeName(part + '/' + name);
            const QString how = odd.section(':', 0, 0);
            if (how == "fifo")
                QCOMPARE(::mkfifo(at.constData(), 0600), 0);
            else if (how == "link")
                QCOMPARE(::symlink("/dev/zero", at.constData()), 0);
            else
                QVERIFY(QFile(part + '/' + name).open(QIODevice::WriteOnly));
            made << name;
        }
        // The rows whose rate is a FIFO or a link leave this text empty, since writing here would
        // block on the one and go through the other to its target.
        if (!rate.isEmpty()) {
            QFile file(part + "/rate");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(rate);
            made << "rate";
        }
        // Empty spools will do, as recover() shows that they are valid by themselves; the failure
        // then comes from the row's own fault.
        for (int c = 1; c <= channels; ++c) {
            QFile spool(part + QString("/ch%1.f32").arg(c));
            QVERIFY(spool.open(QIODevice::WriteOnly));
            made << spool.fileName().section('/', -1);
        }
        const Run run = RunReader({"--recover", path});
        // The folder's path is known only at run time, so the rows write PART for it and it is
        // filled in here.
        QCOMPARE(run.err, "tarvikd-read: " + message.replace("PART", part.toUtf8()) + '\n');
        QCOMPARE(run.status, 1);
        // A refused recovery must not leave a new run.sr behind, not even an empty one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"run.sr.part"});
        // entryList() sorts by name, while made is in the order of creation, with rate before the
        // spools. QDir::System is needed for the FIFO to be listed at all.
        made.sort();
        QCOMPARE(QDir(part).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System),
                 made);
    }

    // The file holds the samples read before a fault, as the text formats
    // do; it stays as it was when the device never started.
    void faults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("samples"); // in the new file; -1: the old file stays
        // The third read fails, so two samples are complete and both must be in the file.
        QTest::newRow("fault at the third read") << "ReadData:3" << 2;
        QTest::newRow("fault at the first read") << "ReadData:1" << 0;
        // The fault comes after the five reads, so no sample is lost, though the run still ends
        // with status 1.
        QTest::newRow("StopDevice fault: all samples") << "StopDevice:1" << 5;
        QTest::newRow("device never started") << "StartDevice:1" << -1;
        // The gain is set after the device starts and before the first read, so the old file is
        // replaced by one without samples.
        QTest::newRow("gain refused") << "SetGain:1" << 0;
    }
    void faults() {
        QFETCH(QString, fault);
        QFETCH(int, samples);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old run\n");
        old.close();
        const Run run = RunReader({"-n", "5", "-g", "1=2", "-f", "sr", "-o", path}, [&] {
            // The stamps are in step, so standard error holds the fault's line and no remark about
            // time. Channel 1 takes a different value in each sample, which shows which of them
            // reached the file.
            recording::QueueSamples(
                {Stamped(0, 10), Stamped(1, 20), Stamped(2, 30), Stamped(3, 40), Stamped(4, 50)});
            recording::InjectFault(fault.section(':', 0, 0).toStdString(),
                                   fault.section(':', 1).toInt(), recording::FaultKind::Std,
                                   "Relay stuck");
        });
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QByteArray("tarvikd-read: Relay stuck.\n"));
        // StopDevice is called once and last in all the rows: also after StartDevice itself
        // failed, and without a second try when StopDevice is what fails.
        QCOMPARE(run.calls.count("StopDevice"), 1);
        QCOMPARE(run.calls.back(), QString("StopDevice"));
        if (samples < 0) {
            // The file was closed after writing, so this opens the path anew and reads what stands
            // there after the run.
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("an old run\n"));
        } else {
            const std::vector<Entry> entries = ReadArchive(path);
            QCOMPARE(entries.size(), std::size_t{6});
            std::vector<float> ch1{10, 20, 30, 40, 50};
            // Keeps the first samples only: 2 leaves 10 and 20, and 0 leaves an empty vector,
            // matched by an empty chunk.
            ch1.resize(static_cast<std::size_t>(samples));
            QCOMPARE(Floats(entries[2].data), ch1);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.sr"});
    }
};

// The tests need no application object, so this main makes none. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestReaderSession)
#include "tst_reader_session.moc"
