// SessionReader: session files read back, ours (written by SessionFile) and
// ones laid out as sigrok-cli writes them, a block at a time; every bad file
// named with what is wrong. tests/reader/session_reader.sh sets its values
// beside sigrok-cli's on files sigrok-cli writes.
#include "SessionFile.h"
#include "SessionLayout.h"
#include "SessionReader.h"
#include "SessionZip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <zip.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Two channels of two samples each, as ours are named.
Members Session(const QByteArray& device) {
    // Chunks are named analog-1-channel-chunk, both counted from 1. The chunks here are sound and
    // of equal length, so a file built from this can be refused only for the device text given.
    return {{"version", "2"},
            {"metadata", Metadata(device)},
            {"analog-1-1-1", Floats({1, 2})},
            {"analog-1-2-1", Floats({3, 4})}};
}

// The device lines that go with two analog channels. Tests that break something other than the
// metadata use them, so that the metadata is not what gets reported.
constexpr char Good[] = "samplerate=1 kHz\ntotal analog=2\nanalog1=CH1\nanalog2=CH2\n";

// Channel c's value at sample i in the recordings written here: the
// extremes of the 16-bit counts and of int32, then a sweep.
int32_t Written(uint64_t i, int c) {
    // Channel c starts c places further on, so the channels differ at the same sample: sample 0 is
    // -32768 in channel 0, 32767 in channel 1 and -1 in channel 3.
    static constexpr int32_t First[] = {-32768,    32767,     0,         -1,
                                        16777215,  16777216,  16777217,  -16777217,
                                        INT32_MAX, INT32_MIN, 123456789, 2147483520};
    static constexpr uint64_t Firsts = std::size(First);
    if (i < Firsts)
        return First[(i + static_cast<uint64_t>(c)) % Firsts];
    // Sample 12 of channel 0 gives 84 - 32768 = -32684. The remainder keeps the sweep within
    // -32768 to 32767; channel 0 wraps first at sample 9363, where 65541 leaves 5.
    return static_cast<int32_t>((i * 7 + static_cast<uint64_t>(c) * 1000) % 65536) - 32768;
}

// Writes samples with SessionFile at rate; "" or why not.
QString WriteOurs(const QString& path, uint64_t rate, uint64_t samples) {
    // Any failure returns at once with its message, before Commit; an empty string means the whole
    // file was written and committed.
    SessionFile file(rate);
    if (const SessionFile::Opened opened = file.Open(path.toStdString()); !opened.error.empty())
        return QString::fromStdString(opened.error);
    // The four channels lie in entries 2 to 5 of a sample. Entries 0 and 1 stay 0 throughout.
    int32_t sample[6] = {};
    for (uint64_t i = 0; i < samples; ++i) {
        for (int c = 0; c < 4; ++c)
            sample[2 + c] = Written(i, c);
        if (!file.Append(sample))
            return QString::fromStdString(file.Error());
    }
    return QString::fromStdString(file.Commit());
}

// Two channels of 10,100 samples, deflated, in chunks as sigrok-cli leaves
// them: of odd sizes, one empty, the channels' borders apart.
Members OddChunks() {
    // A value depends on the sample's index and the channel's offset alone, not on the chunk it is
    // in, so moving a chunk's border leaves the channel as it was.
    const auto values = [](uint64_t from, uint64_t count, float offset) {
        std::vector<float> v;
        for (uint64_t i = from; i < from + count; ++i) {
            // Sample 2500 with offset 0 is 500 * 0.125 - 2 = 60.5. All values are multiples of 1/8
            // and small, so float32 holds them exactly and they can be compared with ==.
            const uint64_t thousands = i / 1000; // a step down each thousand
            v.push_back(offset + static_cast<float>(i % 1000) * 0.125F -
                        static_cast<float>(thousands));
        }
        return v;
    };
    // Both channels must come to the same length or Open refuses the file: 1000 + 0 + 4097 + 3 +
    // 5000 and 7000 + 3100 are both 10,100.
    return {{"version", "2"},
            {"metadata", Metadata("samplerate=10 kHz\ntotal analog=2\nanalog1=A0\nanalog2=A1\n")},
            {"analog-1-1-1", Floats(values(0, 1000, 0))},
            {"analog-1-1-2", Floats({})},
            {"analog-1-1-3", Floats(values(1000, 4097, 0))},
            {"analog-1-1-4", Floats(values(5097, 3, 0))},
            {"analog-1-1-5", Floats(values(5100, 5000, 0))},
            {"analog-1-2-1", Floats(values(0, 7000, 0.5F))},
            {"analog-1-2-2", Floats(values(7000, 3100, 0.5F))}};
}

// The temporary directory has another name on each run, so its path is replaced by a fixed word
// before a message is compared with the table.
QString Message(const std::string& message, const QString& path) {
    return QString::fromStdString(message).replace(path, "FILE");
}

} // namespace

// Each test makes its file in a temporary directory of its own, then follows the reader's course:
// Open, which returns an empty string or a message, then Next until it returns 0, with Channel
// giving the block just read. Because 0 means both the end and a fault, the tests look at Error
// after the loop to tell them apart.
class TestSessionReader : public QObject {
    Q_OBJECT

private slots:
    // As libsigrok writes a rate, and SampleRateText does.
    void sampleRate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<quint64>("hz");
        QTest::newRow("1 kHz") << "1 kHz" << true << quint64{1000};
        QTest::newRow("1.5 kHz") << "1.5 kHz" << true << quint64{1500};
        QTest::newRow("250 Hz") << "250 Hz" << true << quint64{250};
        QTest::newRow("1 MHz") << "1 MHz" << true << quint64{1000000};
        QTest::newRow("44.1 kHz") << "44.1 kHz" << true << quint64{44100};
        QTest::newRow("no space, no unit") << "2.5M" << true << quint64{2500000};
        QTest::newRow("a bare number") << "1000" << true << quint64{1000};
        QTest::newRow("trailing zeros") << "1.500000 kHz" << true << quint64{1500};
        QTest::newRow("1.000000001 GHz") << "1.000000001 GHz" << true << quint64{1000000001};
        // Eighteen decimals times 10^18 leave a whole number of Hz, here 2^64 - 1. A double, with
        // its 53 bits of precision, could not carry these digits, so the parsing has to be exact.
        QTest::newRow("the largest") << "18.446744073709551615 EHz" << true << quint64{UINT64_MAX};
        QTest::newRow("0 is read; Open refuses it") << "0 Hz" << true << quint64{0};
        // This would be 2^64 Hz, which wraps to 0 in 64 bits; it must be refused, not read as 0.
        QTest::newRow("one more than the largest")
            << "18.446744073709551616 EHz" << false << quint64{0};
        QTest::newRow("a fraction of a Hz") << "1.5 Hz" << false << quint64{0};
        // 1.0005 kHz is 1000.5 Hz. A rate is a whole number of Hz, so decimals are accepted only
        // as far as the unit makes them whole, and nothing is rounded.
        QTest::newRow("a fraction of a Hz, in kHz") << "1.0005 kHz" << false << quint64{0};
        QTest::newRow("no number") << "kHz" << false << quint64{0};
        QTest::newRow("negative") << "-1 Hz" << false << quint64{0};
        // The case of the letter counts: M is mega, as in the rows above, and a small m is
        // refused.
        QTest::newRow("milli is no prefix here") << "1 mHz" << false << quint64{0};
        QTest::newRow("words after") << "1 kHz fast" << false << quint64{0};
        QTest::newRow("empty") << "" << false << quint64{0};
    }
    void sampleRate() {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(quint64, hz);
        // A value no row expects, so a parse that returns true without setting the rate fails.
        // After a false return the value is not looked at.
        uint64_t got = 12345;
        QCOMPARE(ParseSampleRate(text.toStdString(), got), read);
        if (read)
            QCOMPARE(got, hz);
    }
    void sampleRateRoundTrip() {
        // 999 and 1001 lie on either side of the step to kHz, and the largest rate needs all of
        // its digits in the text to come back equal.
        for (const uint64_t hz : {uint64_t{1}, uint64_t{999}, uint64_t{1001}, uint64_t{250000},
                                  uint64_t{2500000}, uint64_t{UINT64_MAX}}) {
            uint64_t got = 0;
            QVERIFY2(ParseSampleRate(SampleRateText(hz), got), SampleRateText(hz).c_str());
            QCOMPARE(got, hz);
        }
    }

    // A float sample as the ADC count our files hold.
    void counts_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("count");
        QTest::newRow("0") << 0.0F << 0;
        QTest::newRow("-32768") << -32768.0F << -32768;
        QTest::newRow("32767") << 32767.0F << 32767;
        // From here on neighbouring floats are 2 apart, so 16777217 has no float of its own.
        QTest::newRow("2^24, the last of the exact run") << 16777216.0F << 16777216;
        // 2.5 lies midway between 2 and 3 and goes to the even one; rounding halves up would give
        // 3.
        QTest::newRow("nearest, ties to even") << 2.5F << 2;
        QTest::newRow("-0.4") << -0.4F << 0;
        // INT32_MAX has no float32 and is stored as 2^31, one more than int32 holds. Holding the
        // count to the range brings the written value back, where a plain cast would be undefined.
        QTest::newRow("2^31, INT32_MAX written") << 2147483648.0F << INT32_MAX;
        QTest::newRow("-2^31") << -2147483648.0F << INT32_MIN;
        // 2^31 - 128 is the largest float below 2^31, so this is the last value that must pass
        // without being held to the range.
        QTest::newRow("below 2^31") << 2147483520.0F << 2147483520;
        QTest::newRow("too large") << 1e10F << INT32_MAX;
        QTest::newRow("too small") << -1e10F << INT32_MIN;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << INT32_MAX;
        // NaN compares false with either limit, so range checks alone would let it through to a
        // cast that is undefined. It counts as 0.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0;
    }
    void counts() {
        QFETCH(float, value);
        QFETCH(int, count);
        QCOMPARE(SessionCount(value), count);
    }

    // Each bad file says what is wrong with it, and where.
    void badFiles_data() {
        // The kind picks the branch of badFiles that makes the file, and with it what content
        // means: raw bytes, metadata text, a list of chunks, or a number of bytes to cut.
        QTest::addColumn<QString>("kind"); // how the file is made
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // FILE: the path
        QTest::newRow("missing") << "missing" << QByteArray() << "FILE: No such file or directory";
        QTest::newRow("a directory") << "directory" << QByteArray() << "FILE: Is a directory";
        // Opening a FIFO for reading normally waits for a writer. None comes here, so a reader
        // that did not look at the file's type first would hang the test.
        QTest::newRow("a FIFO, not waited on")
            << "fifo" << QByteArray()
            << "FILE: not a regular file; a session file is a zip archive, read by seeking";
        QTest::newRow("empty") << "bytes" << QByteArray() << "FILE: empty, not a session file";
        QTest::newRow("not a zip archive") << "bytes" << QByteArray("time,CH1\n0,1\n")
                                           << "FILE: not a zip archive, so not a session file";
        // The length is given because the bytes hold zeros, at which a plain C string would end.
        // The first four mark the start of a zip member, which tells a file cut short from one
        // that was never an archive.
        QTest::newRow("a zip archive's start alone")
            << "bytes" << QByteArray("PK\3\4\0\0\0\0", 8)
            << "FILE: cut short: a zip archive without its end (the central directory), as a "
               "copy or a recording stopped early leaves it";
        QTest::newRow("no version") << "zip" << QByteArray("metadata")
                                    << "FILE: no \"version\" in the archive, so not a session file";
        QTest::newRow("version 1") << "zip" << QByteArray("version=1")
                                   << "FILE: session file version \"1\"; only version 2 is read";
        QTest::newRow("no metadata")
            << "zip" << QByteArray("version")
            << "FILE: no \"metadata\" in the archive, so not a session file";
        QTest::newRow("metadata without [device 1]")
            << "metadata" << QByteArray("[global]\nsigrok version=0.5.2\n")
            << "FILE: metadata: no [device 1] section";
        QTest::newRow("metadata line of neither kind")
            << "metadata" << QByteArray("[device 1]\nsamplerate 1 kHz\n")
            << "FILE: metadata line 2: \"samplerate 1 kHz\" is neither [section] nor key=value";
        QTest::newRow("no analog channel: total analog=0")
            << "device" << QByteArray("samplerate=1 kHz\ntotal analog=0\n")
            << "FILE: no analog channel (metadata: total analog=0)";
        QTest::newRow("no analog channel: logic alone")
            << "device"
            << QByteArray("capturefile=logic-1\ntotal probes=2\nsamplerate=1 kHz\nprobe1=D0\n"
                          "probe2=D1\nunitsize=1\n")
            << "FILE: no analog channel (metadata: no total analog=)";
        QTest::newRow("total analog not a count")
            << "device" << QByteArray("samplerate=1 kHz\ntotal analog=two\n")
            << "FILE: metadata: total analog=two, not a count";
        // The count is refused before any channel is looked for: the archive holds two, and the
        // message speaks of the limit, not of missing chunks.
        QTest::newRow("more analog channels than read")
            << "device" << QByteArray("samplerate=1 kHz\ntotal analog=100000\n")
            << "FILE: metadata: total analog=100000, more than the 256 channels read";
        // Analog channels are numbered on from the logic ones. With 8 probes, the first of 2
        // analog channels is 9 and the last is 10, so analog1 falls among the probes.
        QTest::newRow("an analog channel numbered among the logic ones")
            << "device"
            << QByteArray("samplerate=1 kHz\ntotal probes=8\ntotal analog=2\nanalog1=A0\n")
            << "FILE: metadata: analog1=A0, but the analog channels are analog9 to analog10";
        QTest::newRow("sample rate 0")
            << "device" << QByteArray("samplerate=0 Hz\ntotal analog=2\n")
            << "FILE: metadata: sample rate \"0 Hz\", 0 Hz";
        QTest::newRow("sample rate missing")
            << "device" << QByteArray("total analog=2\n")
            << "FILE: metadata: no sample rate ([device 1] samplerate=)";
        QTest::newRow("sample rate unreadable")
            << "device" << QByteArray("samplerate=fast\ntotal analog=2\n")
            << "FILE: metadata: sample rate \"fast\" unreadable";
        // A sample is 4 bytes, so 8 bytes are 2 samples and 4 bytes are 1.
        QTest::newRow("channels of unequal length")
            << "chunks" << QByteArray("1-1:8,2-1:4") // name:bytes
            << "FILE: channels of unequal length: CH1 has 2 samples, CH2 1";
        QTest::newRow("a chunk of part of a sample")
            << "chunks" << QByteArray("1-1:8,2-1:6")
            << "FILE: analog-1-2-1: 6 bytes, not a whole number of 4-byte samples (cut short?)";
        // The lengths agree, 8 + 4 bytes against 12, so only the gap in the numbering can give the
        // file away. Reading on would join chunks 1 and 3 as if nothing lay between them.
        QTest::newRow("a chunk missing") << "chunks" << QByteArray("1-1:8,1-3:4,2-1:12")
                                         << "FILE: analog-1-1-2 missing before analog-1-1-3";
        // Chunks declared as method:bytes, as a hostile file may: their sum
        // would wrap, or pass what the archive's bytes inflate to.
        QTest::newRow("chunks whose zip64 sizes sum past 2^64")
            << "declared"
            << QByteArray("8:18446744073709551612,8:18446744073709551612,"
                          "8:18446744073709551612,8:18446744073709551612,"
                          "8:18446744073709551612")
            << "FILE: CH1 declares 4611686018427387903 samples, more than the archive can hold";
        // The sizes add up to 1,000,004,096 bytes, a quarter of which is the 250,001,024 samples
        // named. The sum does not wrap; it is refused because a file this small cannot inflate to
        // so much.
        QTest::newRow("deflated, more than deflate's largest ratio of the file")
            << "declared" << QByteArray("8:4096,8:1000000000")
            << "FILE: CH1 declares 250001024 samples, more than the archive can hold";
        // 2^42 + 4 bytes are 2^40 + 1 samples, one more than the bound. Deflate's ratio says
        // nothing about another method, so a fixed limit applies.
        QTest::newRow("another method: 2^40 samples at most")
            << "declared" << QByteArray("12:4398046511104,12:4")
            << "FILE: CH1 declares 1099511627777 samples, more than the archive can hold";
        QTest::newRow("our file, its last 1,000 bytes cut off")
            << "cut" << QByteArray("1000")
            << "FILE: cut short: a zip archive without its end (the central directory), as a "
               "copy or a recording stopped early leaves it";
        // An archive's end record is its last part, so even one byte less leaves it incomplete,
        // although every sample is still in the file.
        QTest::newRow("our file, its last byte cut off")
            << "cut" << QByteArray("1")
            << "FILE: cut short: a zip archive without its end (the central directory), as a "
               "copy or a recording stopped early leaves it";
    }
    void badFiles() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The kind "missing" has no branch below, so nothing is made at this path.
        const QString path = dir.filePath("run.sr");
        if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("run.sr"));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        } else if (kind == "bytes") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        } else if (kind == "zip") {
            // "version", "metadata" or "version=1": the one member there.
            Members members;
            // Each choice has one thing wrong: no version, no metadata, or a version other than 2
            // beside good metadata.
            if (content == "metadata")
                members = {{"metadata", Metadata(Good)}};
            else if (content == "version")
                members = {{"version", "2"}};
            else
                members = {{"version", "1"}, {"metadata", Metadata(Good)}};
            QCOMPARE(WriteZip(path, members), QString());
        } else if (kind == "metadata") {
            // The content goes in as it stands, not through Metadata, since these rows test the
            // section headings themselves.
            QCOMPARE(WriteZip(path, {{"version", "2"}, {"metadata", content}}), QString());
        } else if (kind == "device") {
            QCOMPARE(WriteZip(path, Session(content)), QString());
        } else if (kind == "chunks") {
            Members members{{"version", "2"}, {"metadata", Metadata(Good)}};
            // "1-1:8,2-1:4" becomes analog-1-1-1 with 8 zero bytes and analog-1-2-1 with 4.
            for (const QByteArray& chunk : content.split(',')) {
                const QList<QByteArray> parts = chunk.split(':');
                members.push_back({"analog-1-" + parts[0], QByteArray(parts[1].toInt(), '\0')});
            }
            QCOMPARE(WriteZip(path, members), QString());
        } else if (kind == "declared") {
            // These members carry a size of the row's choosing instead of the true one, so two
            // bytes of data can claim to be nearly 2^64. One channel is declared, and all the
            // chunks below are its own.
            QList<DeclaredMember> members{
                StoredMember("version", "2"),
                StoredMember("metadata", Metadata("samplerate=1 kHz\ntotal analog=1\n"
                                                  "analog1=CH1\n"))};
            // Chunks are numbered from 1 without a gap, so that the sizes are what Open objects to
            // and not a missing chunk.
            int n = 0;
            for (const QByteArray& chunk : content.split(',')) {
                const QList<QByteArray> parts = chunk.split(':');
                // An empty deflated block: what it says it inflates to is
                // read only when the chunk is.
                members.push_back({"analog-1-1-" + QByteArray::number(++n), QByteArray("\3\0", 2),
                                   static_cast<uint16_t>(parts[0].toUInt()),
                                   parts[1].toULongLong()});
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray zip = DeclaredZip(members);
            QCOMPARE(file.write(zip), zip.size());
        } else if (kind == "cut") {
            QCOMPARE(WriteOurs(path, 1000, 5000), QString());
            // Cuts from the end of a file that was whole and committed, so the members' data at
            // its start stay as they were.
            QVERIFY(QFile::resize(path, QFileInfo(path).size() - content.toInt()));
        }
        SessionReader reader;
        // The message comes back from Open and stays in Error, and a reader that failed to open
        // delivers no samples. The three checks hold for every kind of bad file.
        QCOMPARE(Message(reader.Open(path.toStdString()), path), message);
        QCOMPARE(Message(reader.Error(), path), message);
        QCOMPARE(reader.Next(), uint64_t{0});
    }

    // A chunk whose bytes are not what the archive says: found as it is
    // read, with the samples before it delivered.
    void damagedChunk() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        QCOMPARE(WriteOurs(path, 1000, 5000), QString());
        // Stored, so CH1's chunk lies whole in the file: its last sample
        // changed, behind libzip's back.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        // Samples 4998 and 4999 of channel 0 are 2218 and 2225. The sweep has not wrapped within
        // 5,000 samples and no other channel takes these values, so the pair is found in CH1's
        // chunk alone.
        const QByteArray last = Floats({static_cast<float>(Written(4999, 0))});
        const qsizetype at = bytes.indexOf(Floats({static_cast<float>(Written(4998, 0))}) + last);
        QVERIFY(at > 0);
        // Skips the 4 bytes of sample 4998 to land on the last sample. The new value has the same
        // length, so sizes and offsets in the archive still hold and only the checksum is off.
        QVERIFY(file.seek(at + 4));
        QCOMPARE(file.write(Floats({0.5F})), qsizetype{4});
        // Closing flushes the change to the file before the reader opens it by its path.
        file.close();

        SessionReader reader(1000);
        QCOMPARE(reader.Open(path.toStdString()), std::string());
        uint64_t read = 0;
        while (const uint64_t n = reader.Next())
            read += n;
        // The checksum can be judged only once the chunk's last byte is read, which the fifth
        // block of 1,000 does. That block is withheld and the four before it have been delivered.
        QCOMPARE(read, uint64_t{4000});
        QCOMPARE(Message(reader.Error(), path), QString("FILE: analog-1-1-1: CRC error"));
    }

    // Ours, read back equal at any block size, across chunks: float32 as
    // written, and as counts exact up to 2^24 in size, the nearest float
    // beyond.
    void ours_data() {
        QTest::addColumn<quint64>("samples");
        QTest::addColumn<quint64>("block");
        // A recording without samples is still a good file: it opens, gives its rate and names,
        // and the first Next returns 0 without an error.
        QTest::newRow("none") << quint64{0} << quint64{65536};
        QTest::newRow("one") << quint64{1} << quint64{65536};
        QTest::newRow("a few, a block a sample") << quint64{30} << quint64{1};
        // 2 chunks a channel; blocks across the chunks' border.
        QTest::newRow("two chunks, blocks of 100,000")
            << quint64{BlockSamples * ChunkBlocks + 70000} << quint64{100000};
        // The block is larger than the file's 1,118,576 samples, so one Next has to join both
        // chunks of each channel and return fewer samples than asked for.
        QTest::newRow("two chunks, one block")
            << quint64{BlockSamples * ChunkBlocks + 70000} << quint64{2000000};
    }
    void ours() {
        QFETCH(quint64, samples);
        QFETCH(quint64, block);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        QCOMPARE(WriteOurs(path, 1000, samples), QString());

        SessionReader reader(block);
        QCOMPARE(reader.Open(path.toStdString()), std::string());
        QCOMPARE(reader.Rate(), uint64_t{1000});
        QCOMPARE(reader.AnalogNames(), (std::vector<std::string>{"CH1", "CH2", "CH3", "CH4"}));
        QCOMPARE(reader.LogicNames(), std::vector<std::string>{});
        QCOMPARE(reader.Samples(), samples);
        uint64_t i = 0;
        // Next returns how many samples it read, the same number for each channel, and 0 to stop.
        // The last block may be shorter than the others.
        while (const uint64_t n = reader.Next()) {
            QVERIFY(n <= block);
            for (int c = 0; c < 4; ++c) {
                const std::span<const float> values = reader.Channel(static_cast<std::size_t>(c));
                QCOMPARE(values.size(), n);
                for (uint64_t k = 0; k < n; ++k) {
                    // k counts within the block and i is the block's first sample in the file, so
                    // a slip at a border between blocks or chunks shows as a wrong value here.
                    const int32_t written = Written(i + k, c);
                    const float want = static_cast<float>(written);
                    const int32_t count = SessionCount(values[k]);
                    // Exact within 2^24; the nearest float's integer beyond,
                    // held to int32's range.
                    const int32_t wantCount = std::abs(static_cast<int64_t>(written)) <= 16777216
                                                  ? written
                                                  : SessionCount(want);
                    // A plain test with QFAIL, so that over a million samples in four channels are
                    // compared without a QCOMPARE for each, and a failure names the channel and
                    // the sample.
                    if (values[k] != want || count != wantCount)
                        QFAIL(qPrintable(QString("CH%1 sample %2: %3 (%4), written %5")
                                             .arg(c + 1)
                                             .arg(i + k)
                                             .arg(static_cast<double>(values[k]), 0, 'g', 10)
                                             .arg(count)
                                             .arg(written)));
                }
            }
            i += n;
            // Position is the sample the next block starts at, so it moves on by n with each Next.
            QCOMPARE(reader.Position(), i);
        }
        // The loop ends the same way on a fault, so the error and the total both have to be
        // checked before the file counts as read through.
        QCOMPARE(reader.Error(), std::string());
        QCOMPARE(i, samples);
        QCOMPARE(reader.Next(), uint64_t{0});
    }

    // The written values that float32 cannot hold, as they read back.
    void beyondFloat() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        // Twelve samples are just the list of extremes, unshifted in channel 0.
        QCOMPARE(WriteOurs(path, 1000, 12), QString());
        SessionReader reader;
        QCOMPARE(reader.Open(path.toStdString()), std::string());
        QCOMPARE(reader.Next(), uint64_t{12});
        std::vector<int32_t> counts;
        for (const float value : reader.Channel(0))
            counts.push_back(SessionCount(value));
        // 16777217 and -16777217 lie midway between two floats and go to the even one, 16777216 in
        // size. Near 123456789 floats are 8 apart, which gives 123456792. INT32_MAX becomes 2^31
        // and is held back to INT32_MAX, while 2147483520 is a float exactly.
        QCOMPARE(counts,
                 (std::vector<int32_t>{-32768, 32767, 0, -1, 16777215, 16777216, 16777216,
                                       -16777216, INT32_MAX, INT32_MIN, 123456792, 2147483520}));
    }

    // As sigrok-cli writes a recording of logic and analog channels: the
    // analog ones numbered after the probes, chunks deflated, of sizes that
    // differ from one channel to the next, logic chunks between them.
    void sigrokLayout() {
        QTemporaryDir dir;
        const QString path = dir.filePath("demo.sr");
        // With two probes the analog channels are 3 and 4, so analog-1-3 is A0, the reader's
        // channel 0. Its chunks hold 2, 0, 4 and 2 samples and those of A1 hold 6 and 2, so both
        // come to 8.
        const Members members{
            {"version", "2"},
            {"metadata", Metadata("capturefile=logic-1\ntotal probes=2\nsamplerate=1.5 kHz\n"
                                  "total analog=2\nprobe1=D0\nprobe2=D1\nanalog3=A0\n"
                                  "analog4=A1\nunitsize=1\n")},
            {"logic-1-1", QByteArray(5, '\1')},
            {"analog-1-4-1", Floats({-0.5F, 1.25F, 3.0F, 4.0F, 5.0F, 6.0F})},
            {"analog-1-3-1", Floats({1.0F, 2.0F})},
            {"analog-1-3-2", Floats({})},
            {"logic-1-2", QByteArray(3, '\2')},
            {"analog-1-3-3", Floats({3.0F, 4.5F, 5.0F, 6.0F})},
            {"analog-1-4-2", Floats({7.0F, 8.0F})},
            {"analog-1-3-4", Floats({7.0F, 1e-13F})},
        };
        QCOMPARE(WriteZip(path, members), QString());
        // Blocks of 3 fit neither channel's chunks. The first block of A0 takes 2 samples from
        // chunk 1, passes the empty chunk 2 and takes 1 from chunk 3.
        SessionReader reader(3);
        QCOMPARE(reader.Open(path.toStdString()), std::string());
        QCOMPARE(reader.Rate(), uint64_t{1500});
        QCOMPARE(reader.LogicNames(), (std::vector<std::string>{"D0", "D1"}));
        QCOMPARE(reader.AnalogNames(), (std::vector<std::string>{"A0", "A1"}));
        QCOMPARE(reader.Samples(), uint64_t{8});
        std::vector<float> a0;
        std::vector<float> a1;
        // 8 samples in blocks of 3 come as 3, 3 and 2.
        while (reader.Next() > 0) {
            a0.insert(a0.end(), reader.Channel(0).begin(), reader.Channel(0).end());
            a1.insert(a1.end(), reader.Channel(1).begin(), reader.Channel(1).end());
        }
        QCOMPARE(reader.Error(), std::string());
        // The empty chunk adds nothing and does not end the channel. 1e-13 has to come back as the
        // same float, not as 0.
        QCOMPARE(a0, (std::vector<float>{1, 2, 3, 4.5F, 5, 6, 7, 1e-13F}));
        QCOMPARE(a1, (std::vector<float>{-0.5F, 1.25F, 3, 4, 5, 6, 7, 8}));
    }

    // Seek, then Next, reads what a read from the start reads there: ours
    // (stored, chunks of 2^20) and one laid out as sigrok-cli's (deflated,
    // chunks of odd sizes, an empty one, differing between channels); to a
    // chunk's border, into one, back, forward within the chunk open, to the
    // end and past it.
    void seek_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("block");
        QTest::addColumn<QList<quint64>>("positions");
        const quint64 chunk = BlockSamples * ChunkBlocks;
        QTest::newRow("ours: the start, into the first chunk, the border, the start again")
            << "ours" << quint64{65536} << QList<quint64>{0, 5, chunk, 0};
        // The test reads three blocks after each seek, so the seek to 100 leaves the reader at
        // 3,100. From there 300 is a step back within the chunk, and 299,999 a long step forward.
        QTest::newRow("ours: into the second chunk, back into the first, forward in it")
            << "ours" << quint64{1000} << QList<quint64>{chunk + 777, 100, 300, 299999};
        // The first block takes 3 samples from the first chunk and 99,997 from the place after
        // them, of which the file has 70,000. The last position shows that a reader that has been
        // at the end can go back.
        QTest::newRow("ours: a block across the border, the last sample, the end, past it")
            << "ours" << quint64{100000}
            << QList<quint64>{chunk - 3, chunk + 69999, chunk + 70000, chunk + 70001, 1};
        // 1,000, 5,097 and 5,100 are borders in A0 and 7,000 is one in A1. At each of them one
        // channel starts a chunk while the other is in the middle of one.
        QTest::newRow("deflated: borders of each channel's chunks")
            << "deflated" << quint64{700} << QList<quint64>{1000, 5097, 7000, 5100, 0};
        QTest::newRow("deflated: within chunks, forward and back")
            << "deflated" << quint64{333} << QList<quint64>{3, 900, 4000, 1500, 9999, 2};
        // A position far past the end counts as the end, 10,100, and the seek after it must work
        // as usual.
        QTest::newRow("deflated: the end, past it, then the middle")
            << "deflated" << quint64{4096} << QList<quint64>{10100, 1u << 30, 5098};
    }
    void seek() {
        QFETCH(QString, kind);
        QFETCH(quint64, block);
        QFETCH(QList<quint64>, positions);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        if (kind == "ours") {
            QCOMPARE(WriteOurs(path, 1000, BlockSamples * ChunkBlocks + 70000), QString());
        } else {
            QCOMPARE(WriteZip(path, OddChunks()), QString());
        }
        // What a read from the start reads, channel after channel.
        std::vector<std::vector<float>> all;
        // The reference comes from a reader that never seeks, with its default block size, so it
        // shares neither the seeks nor the block borders of the reader under test.
        SessionReader whole;
        QCOMPARE(whole.Open(path.toStdString()), std::string());
        all.resize(whole.AnalogNames().size());
        while (whole.Next() > 0)
            for (std::size_t c = 0; c < all.size(); ++c)
                all[c].insert(all[c].end(), whole.Channel(c).begin(), whole.Channel(c).end());
        QCOMPARE(whole.Error(), std::string());
        QCOMPARE(all[0].size(), whole.Samples());

        // One reader serves all the positions in turn. Each seek starts from where the reads
        // before it ended, with whatever chunk they left open, which is why the order of the
        // positions matters.
        SessionReader reader(block);
        QCOMPARE(reader.Open(path.toStdString()), std::string());
        const uint64_t samples = reader.Samples();
        for (const quint64 position : positions) {
            QVERIFY2(reader.Seek(position), reader.Error().c_str());
            // Seeking past the end is no error: Seek returns true and the position is held to the
            // number of samples.
            const uint64_t at = std::min<uint64_t>(position, samples);
            QCOMPARE(reader.Position(), at);
            // Three blocks from there, or to the end.
            uint64_t i = at;
            for (int b = 0; b < 3; ++b) {
                const uint64_t n = reader.Next();
                // Close to the end the block is shorter, and at the end it is 0, so the loops
                // below compare nothing and i stays where it is.
                QCOMPARE(n, std::min<uint64_t>(block, samples - i));
                for (std::size_t c = 0; c < all.size(); ++c)
                    for (uint64_t k = 0; k < n; ++k)
                        if (reader.Channel(c)[k] != all[c][i + k])
                            QFAIL(qPrintable(QString("after Seek(%1), channel %2 sample %3: "
                                                     "%4, not %5")
                                                 .arg(position)
                                                 .arg(c)
                                                 .arg(i + k)
                                                 .arg(static_cast<double>(reader.Channel(c)[k]))
                                                 .arg(static_cast<double>(all[c][i + k]))));
                i += n;
            }
            QCOMPARE(reader.Position(), i);
        }
        QCOMPARE(reader.Error(), std::string());
    }

    // Seeking a reader not open, and into a deflated chunk whose bytes are
    // damaged: false, said as Next says it.
    void seekFaults() {
        SessionReader closed;
        // Both calls come before any Open: they must return their failure values and not touch an
        // archive that is not there.
        QVERIFY(!closed.Seek(0));
        QCOMPARE(closed.Next(), uint64_t{0});

        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        // The values repeat every 10,007 samples, which is 40,028 bytes and more than deflate's
        // window of 32 KiB. Deflate cannot copy one round from the last, so the chunk stays large
        // and fills the middle of the file.
        std::vector<float> values(200000);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>((i * 7919) % 10007);
        QCOMPARE(WriteZip(path, {{"version", "2"},
                                 {"metadata", Metadata("samplerate=1 kHz\ntotal analog=1\n")},
                                 {"analog-1-1-1", Floats(values)}}),
                 QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        // The middle of the file is inside the compressed data. Overwriting in place keeps the
        // file's length and leaves the directory at its end alone.
        QVERIFY(file.seek(size / 2));
        QCOMPARE(file.write(QByteArray(4096, '\xff')), qint64{4096});
        file.close();

        SessionReader reader;
        // Open succeeds because it does not inflate the chunk; the damage shows only when the data
        // are read.
        QCOMPARE(reader.Open(path.toStdString()), std::string());
        // Deflated data can be read only from their start, so reaching sample 199,000 means
        // inflating through the damaged middle. The seek itself therefore fails, before any Next.
        QVERIFY(!reader.Seek(199000));
        QCOMPARE(Message(reader.Error(), path),
                 QString("FILE: analog-1-1-1: Zlib error: data error"));
        // After the failed seek no samples are delivered, not even those that lie before the
        // damage.
        QCOMPARE(reader.Next(), uint64_t{0});
    }

    // Told to read the first channel alone: the others named, not read.
    void firstChannels() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        QCOMPARE(WriteZip(path, OddChunks()), QString());
        // The block is larger than the 10,100 samples, so one Next gives the whole channel to
        // compare with.
        SessionReader both(100000);
        QCOMPARE(both.Open(path.toStdString()), std::string());
        QCOMPARE(both.ReadChannels(), std::size_t{2});
        QCOMPARE(both.Next(), uint64_t{10100});
        const std::vector<float> a0(both.Channel(0).begin(), both.Channel(0).end());

        // The second argument is how many channels to read, counted from the first. AnalogNames
        // still gives both names, so ReadChannels, not the number of names, is the bound for
        // Channel.
        SessionReader first(100000, 1);
        QCOMPARE(first.Open(path.toStdString()), std::string());
        QCOMPARE(first.AnalogNames(), (std::vector<std::string>{"A0", "A1"}));
        QCOMPARE(first.ReadChannels(), std::size_t{1});
        // Sample 5,000 is inside A0's third chunk, which holds 1,000 to 5,096, so the read runs on
        // from there across two borders to the end: 10,100 - 5,000 = 5,100 samples.
        QVERIFY(first.Seek(5000));
        QCOMPARE(first.Next(), uint64_t{5100});
        QVERIFY(std::equal(a0.begin() + 5000, a0.end(), first.Channel(0).begin()));
        QCOMPARE(first.Error(), std::string());
    }

    // The reader may be opened again, on another file or after a fault.
    void openAgain() {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.sr");
        QCOMPARE(WriteOurs(good, 250, 10), QString());
        SessionReader reader;
        QCOMPARE(reader.Open(good.toStdString()), std::string());
        QCOMPARE(reader.Next(), uint64_t{10});
        // A failed Open also lets go of the file that was open before: the next call returns 0 and
        // does not go on with the old samples.
        QVERIFY(!reader.Open(dir.filePath("missing.sr").toStdString()).empty());
        QCOMPARE(reader.Next(), uint64_t{0});
        QCOMPARE(reader.Open(good.toStdString()), std::string());
        // A successful Open clears the message of the failed one, so Error speaks of the present
        // file alone.
        QCOMPARE(reader.Error(), std::string());
        QCOMPARE(reader.Rate(), uint64_t{250});
        // All 10 samples come again: the new Open starts at sample 0 although the first reading
        // had reached the end.
        QCOMPARE(reader.Next(), uint64_t{10});
        QCOMPARE(reader.Channel(3)[0], static_cast<float>(Written(0, 3)));
    }
};

// Runs the tests without making an application object, as nothing here needs an event loop. The
// include below brings in moc's output, which a Q_OBJECT class defined in a .cpp file needs in
// order to link.
QTEST_APPLESS_MAIN(TestSessionReader)
#include "tst_session_reader.moc"
