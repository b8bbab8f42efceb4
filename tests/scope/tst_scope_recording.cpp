// Recording: session files opened for review, ours (SessionFile's counts)
// and ones laid out as sigrok-cli writes them (volts as floats, deflated,
// chunks of odd sizes), each set beside what a walk over every sample
// gives: the overview's blocks, the sums, the detail, the ring For picks,
// and the crossings the live trigger's detector finds.
#include "../SessionZip.h"
#include "Recording.h"
#include "SessionFile.h"
#include "SessionReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Channel c's value at sample i: a sine, noise, a square wave whose edges
// fall every half samples (on blocks' and chunks' borders), and a constant.
int32_t Signal(uint64_t i, int c, uint64_t half) {
    // Each value depends on i alone, so WriteOurs can go sample by sample and WriteVolts channel
    // by channel and both files still hold the same signals.
    switch (c) {
    case 0:
        // The step of 0.0123 radians gives a period of about 511 samples, so 100,000 samples hold
        // about 195 periods, and block borders fall at changing phases.
        return static_cast<int32_t>(std::lround(12000 * std::sin(static_cast<double>(i) * 0.0123)));
    case 1: {
        // A hash of the index: i + 1 keeps sample 0 from hashing zero, and the products wrap as
        // unsigned arithmetic allows. The remainder 0 to 2000, less 1000, gives -1000 to 1000, the
        // same on each run.
        uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ULL;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ULL;
        x ^= x >> 32;
        return static_cast<int32_t>(x % 2001) - 1000;
    }
    case 2:
        // With half 2048, samples 0 to 2047 are -3000 and 2048 to 4095 are 3000. half must not be
        // 0, as it divides.
        return (i / half) % 2 == 0 ? -3000 : 3000;
    default:
        return 777;
    }
}

// Ours: SessionFile's counts; "" or why not.
QString WriteOurs(const QString& path, uint64_t samples, uint64_t half) {
    // The rate given here is what open() expects back from Recording::Rate.
    SessionFile file(1000);
    if (const SessionFile::Opened opened = file.Open(path.toStdString()); !opened.error.empty())
        return QString::fromStdString(opened.error);
    // The four signals go in entries 2 to 5; the first two stay 0 throughout.
    int32_t sample[6] = {};
    for (uint64_t i = 0; i < samples; ++i) {
        for (int c = 0; c < 4; ++c)
            sample[2 + c] = Signal(i, c, half);
        if (!file.Append(sample))
            return QString::fromStdString(file.Error());
    }
    return QString::fromStdString(file.Commit());
}

// As sigrok-cli writes its demo driver's: two logic channels, then five
// analog ones in volts (the signals / 1000 + 0.0001, so none is whole; the
// fifth a copy of the first), in chunks of chunk samples, deflated.
QString WriteVolts(const QString& path, uint64_t samples, uint64_t half, uint64_t chunk) {
    // Analog probes are numbered on from the two logic ones, so the first is analog3 and its
    // members must be named analog-1-3-1, analog-1-3-2 and so on; c + 3 below keeps the two in
    // step.
    Members members{{"version", "2"},
                    {"metadata", Metadata("capturefile=logic-1\ntotal probes=2\n"
                                          "samplerate=200 kHz\ntotal analog=5\nprobe1=D0\n"
                                          "probe2=D1\nanalog3=A0\nanalog4=A1\nanalog5=A2\n"
                                          "analog6=A3\nanalog7=A4\nunitsize=1\n")},
                    {"logic-1-1", QByteArray(16, '\1')}};
    for (int c = 0; c < 5; ++c) {
        // Chunks are numbered from 1, and the last takes what is left: 30,001 samples in chunks of
        // 2048 make 14 full chunks and one of 1329.
        for (uint64_t first = 0, n = 1; first < samples; first += chunk, ++n) {
            std::vector<float> values;
            // A count of 12000 becomes 12.0001 V, which a scale of 1e5 holds as 1200010; the
            // square wave's 3000 and -3000 become 300010 and -299990.
            for (uint64_t i = first; i < std::min(samples, first + chunk); ++i)
                values.push_back(static_cast<float>(Signal(i, c % 4, half)) / 1000.0F + 1e-4F);
            members.push_back(
                {QString("analog-1-%1-%2").arg(c + 3).arg(n).toLatin1(), Floats(values)});
        }
    }
    return WriteZip(path, members);
}

// Every sample of the first four analog channels, as the rings hold them.
std::vector<std::vector<int32_t>> Held(const QString& path, double scale) {
    // Reads the file straight through, with none of Recording's blocks, sums or detail, so the
    // tests have something independent to compare with. scale must be the one the Recording uses,
    // or the held integers would differ.
    std::vector<std::vector<int32_t>> held(4);
    SessionReader reader(65536, 4);
    if (!reader.Open(path.toStdString()).empty())
        return {};
    // The loop ends at the first Next that gives nothing, whatever the cause; Make notices a read
    // that stopped early by its count of samples.
    while (reader.Next() > 0)
        for (std::size_t c = 0; c < reader.ReadChannels(); ++c)
            for (const float v : reader.Channel(c))
                held[c].push_back(ScaledValue(v, scale));
    return held;
}

// A test's file and what it should read as. dir deletes its directory when it is destroyed, and a
// Recording goes back to the file after Open, so the tests declare the File before the Recording,
// which is then destroyed first.
struct File {
    QTemporaryDir dir;
    QString path;
    std::vector<std::vector<int32_t>> held;
};

// Written as kind says ("ours", "volts"), opened with held and detail.
QString Make(File& file, Recording& recording, const QString& kind, uint64_t samples,
             uint64_t half = 2048) {
    file.path = file.dir.filePath("run.sr");
    // The chunks of volts are 2048 samples long, the same as the default half, which puts the
    // square wave's edges on chunk borders.
    QString written = kind == "ours" ? WriteOurs(file.path, samples, half)
                                     : WriteVolts(file.path, samples, half, 2048);
    if (!written.isEmpty())
        return written;
    if (std::string error = recording.Open(file.path.toStdString()); !error.empty())
        return QString::fromStdString(error);
    // This has to follow Open, which works out the scale. Both sides are then rounded the same
    // way, and the tests can compare held values exactly.
    file.held = Held(file.path, recording.Scale());
    return file.held.empty() || file.held[0].size() != samples ? "not read back" : "";
}

// The reference for FindCrossing: one detector run from sample 0 to the end, its times in rising
// order, as the binary searches in findCrossing need. It relies on the detector not firing on its
// first value, since a crossing's time is worked out from the sample before as well. For the
// square wave's first rise, CrossingTime gets -3000 at 2047 and 3000 at 2048.
std::vector<double> Crossings(const std::vector<int32_t>& values, const TriggerSettings& t) {
    std::vector<double> times;
    CrossingDetector detector(t.level, t.hysteresis, t.slope);
    for (std::size_t n = 0; n < values.size(); ++n)
        if (detector.Next(values[n]))
            times.push_back(CrossingTime(static_cast<double>(n) - 1, values[n - 1],
                                         static_cast<double>(n), values[n], t.level));
    return times;
}

} // namespace

// Nearly every test follows one path: Make writes a file, opens it in a Recording and reads it
// back into File::held, and the Recording's answers are compared with plain loops over held. Qt
// Test runs a slot once for each row its _data partner adds, with a new File and Recording each
// time.
class TestScopeRecording : public QObject {
    Q_OBJECT

private slots:
    // The scale is a power of ten that brings the largest value to at least 1e6 and below 1e7:
    // 9.99 x 1e6 is 9.99e6, while 10 x 1e6 would be 1e7, so 10 takes 1e5. Zero and infinity have
    // no such power and take 1.
    void scaleFor_data() {
        QTest::addColumn<double>("largest");
        QTest::addColumn<double>("scale");
        QTest::newRow("10 V") << 10.0 << 1e5;
        QTest::newRow("9.99 V") << 9.99 << 1e6;
        QTest::newRow("1") << 1.0 << 1e6;
        QTest::newRow("3.0902") << 3.0902 << 1e6;
        QTest::newRow("1 mV") << 0.001 << 1e9;
        QTest::newRow("1e-13") << 1e-13 << 1e19;
        QTest::newRow("a million and a half") << 1000000.5 << 1.0;
        QTest::newRow("1e9") << 1e9 << 1e-3;
        QTest::newRow("nothing") << 0.0 << 1.0;
        QTest::newRow("infinite") << HUGE_VAL << 1.0;
    }
    void scaleFor() {
        QFETCH(double, largest);
        QFETCH(double, scale);
        // QCOMPARE allows doubles a tiny relative difference, so a power of ten that was computed
        // may differ from the literal in its last bits.
        QCOMPARE(ScaleFor(largest), scale);
    }

    // Products are rounded to the nearest integer and limited to int32_t: -3e4 x 1e5 is -3e9,
    // below INT32_MIN, so it is held as INT32_MIN. A NaN becomes 0.
    void scaledValue_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("held");
        QTest::newRow("a count") << -1234.0F << 1.0 << -1234;
        QTest::newRow("a count, ties to even") << 2.5F << 1.0 << 2;
        QTest::newRow("volts x 1e5") << -9.51056F << 1e5 << -951056;
        QTest::newRow("3.0902 x 1e6") << 3.0902F << 1e6 << 3090200;
        QTest::newRow("too large") << 1e10F << 1.0 << INT32_MAX;
        QTest::newRow("too large, scaled") << -3e4F << 1e5 << INT32_MIN;
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 1e5 << 0;
    }
    void scaledValue() {
        QFETCH(float, value);
        QFETCH(double, scale);
        QFETCH(int, held);
        QCOMPARE(ScaledValue(value, scale), held);
    }

    // What Open tells of a file, small and large, ours and sigrok-cli's.
    void open_data() {
        // A file longer than held gets half of held for its overview, two entries a block. For
        // 1001 samples and 1000 held that is 500 entries: blocks of 4 would need 251 x 2 = 502, so
        // they are 8 long. For 100,000 samples, blocks of 256 would need 782 entries and blocks of
        // 512 need 392.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("samples");
        QTest::addColumn<quint64>("held");
        QTest::addColumn<quint64>("decimation");
        QTest::addColumn<double>("scale");
        QTest::newRow("ours, within held")
            << "ours" << quint64{5000} << quint64{5000} << quint64{1} << 1.0;
        QTest::newRow("ours, one past held")
            << "ours" << quint64{1001} << quint64{1000} << quint64{8} << 1.0;
        QTest::newRow("ours, 100 x held")
            << "ours" << quint64{100000} << quint64{1000} << quint64{512} << 1.0;
        QTest::newRow("ours, none") << "ours" << quint64{0} << quint64{1000} << quint64{1} << 1.0;
        // The sine's 12.0001 V the largest: x 1e5.
        QTest::newRow("volts, within held")
            << "volts" << quint64{3000} << quint64{4000} << quint64{1} << 1e5;
        // Half of 4000 leaves room for 2000 entries: blocks of 16 would need 3750, blocks of 32
        // need 1876.
        QTest::newRow("volts, beyond")
            << "volts" << quint64{30000} << quint64{4000} << quint64{32} << 1e5;
    }
    void open() {
        QFETCH(QString, kind);
        QFETCH(quint64, samples);
        QFETCH(quint64, held);
        QFETCH(quint64, decimation);
        QFETCH(double, scale);
        File file;
        Recording recording(held);
        // An empty file goes round Make, as there are no samples to hold and compare. The half
        // passed is of no account, since Signal is not called.
        if (samples == 0) {
            file.path = file.dir.filePath("run.sr");
            QCOMPARE(WriteOurs(file.path, 0, 1), QString());
            QCOMPARE(recording.Open(file.path.toStdString()), std::string());
        } else {
            QCOMPARE(Make(file, recording, kind, samples), QString());
        }
        QCOMPARE(recording.Path(), file.path.toStdString());
        QCOMPARE(recording.Samples(), samples);
        QCOMPARE(recording.Decimation(), decimation);
        QCOMPARE(recording.Scale(), scale);
        // The volts file has five analog channels, but a Recording takes four; the fifth must turn
        // up among the skipped names, after the logic channels.
        QCOMPARE(recording.Channels(), 4);
        if (kind == "ours") {
            QCOMPARE(recording.Rate(), uint64_t{1000});
            QCOMPARE(recording.Names(), (std::vector<std::string>{"CH1", "CH2", "CH3", "CH4"}));
            QCOMPARE(recording.Skipped(), std::vector<std::string>{});
        } else {
            QCOMPARE(recording.Rate(), uint64_t{200000});
            QCOMPARE(recording.Names(), (std::vector<std::string>{"A0", "A1", "A2", "A3"}));
            QCOMPARE(recording.Skipped(), (std::vector<std::string>{"D0", "D1", "A4"}));
        }
        // The number of blocks is rounded up: 1001 samples in blocks of 8 are 126 blocks, 252
        // entries.
        const std::size_t entries =
            decimation == 1 ? samples : 2 * ((samples + decimation - 1) / decimation);
        // Every sample, or blocks in half of held, the detail's share beside.
        QVERIFY(recording.Overview().Size() <= (decimation == 1 ? held : held / 2));
        // A last block of a single sample has one entry, not two, so the ring may be one short of
        // the count: 1001 is 125 x 8 + 1, which gives 251 entries.
        QVERIFY(recording.Overview().Size() + 1 >= entries);
        // Open fills only the overview; the detail stays empty until LoadDetail or For asks for
        // samples.
        QCOMPARE(recording.Detail().Size(), std::size_t{0});
    }

    // The overview: every sample, or each block's least and greatest in the
    // order they come, against a walk over the samples; the last block
    // whole, part of one, or one sample.
    void overview_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("samples");
        QTest::addColumn<quint64>("held");
        QTest::newRow("ours, every sample") << "ours" << quint64{3000} << quint64{3000};
        // Blocks of 512: 195 whole ones and a last one of 160 samples.
        QTest::newRow("ours, blocks, the last part of one")
            << "ours" << quint64{100000} << quint64{1000};
        // 76,801 samples need blocks of 512, as 256 would take more than the 500 entries allowed.
        // 150 blocks are whole and one sample is left over.
        QTest::newRow("ours, blocks, the last of one sample")
            << "ours" << quint64{256 * 300 + 1} << quint64{1000};
        // Exactly 128 blocks of 512, so no part of a block is left at the end.
        QTest::newRow("ours, blocks, the last whole") << "ours" << quint64{65536} << quint64{600};
        QTest::newRow("volts, blocks") << "volts" << quint64{30001} << quint64{4000};
    }
    void overview() {
        QFETCH(QString, kind);
        QFETCH(quint64, samples);
        QFETCH(quint64, held);
        File file;
        Recording recording(held);
        QCOMPARE(Make(file, recording, kind, samples), QString());
        const SampleRing& ring = recording.Overview();
        const uint64_t d = recording.Decimation();
        std::size_t entry = 0;
        for (uint64_t first = 0; first < samples; first += d) {
            const uint64_t length = std::min<uint64_t>(d, samples - first);
            // A block's two entries are timed at its start and its middle, not where the extremes
            // lie, so times rise evenly. A short last block keeps the second time within the file:
            // with 160 samples from 99,840 it is 99,840 + min(256, 159) = 99,999.
            const uint64_t times[2] = {first, first + std::min(d / 2, length - 1)};
            const std::size_t count = length == 1 ? 1 : 2;
            for (int c = 0; c < 4; ++c) {
                const auto& v = file.held[static_cast<std::size_t>(c)];
                const auto begin = v.begin() + static_cast<std::ptrdiff_t>(first);
                const auto end = begin + static_cast<std::ptrdiff_t>(length);
                const auto low = std::min_element(begin, end);
                const auto high = std::max_element(begin, end);
                // The iterators' order tells which extreme comes first. min_element and
                // max_element both give the first of equals, so in a constant block they meet and
                // the value is wanted twice.
                const int32_t want[2] = {low <= high ? *low : *high, low <= high ? *high : *low};
                for (std::size_t k = 0; k < count; ++k) {
                    QCOMPARE(ring.Time(entry + k), times[k]);
                    if (ring.Value(c, entry + k) != want[k])
                        QFAIL(qPrintable(QString("block at %1, CH%2, entry %3: %4, not %5")
                                             .arg(first)
                                             .arg(c + 1)
                                             .arg(k)
                                             .arg(ring.Value(c, entry + k))
                                             .arg(want[k])));
                }
            }
            entry += count;
        }
        // Entries beyond the last block would go unseen by the loop, so the size is compared
        // exactly.
        QCOMPARE(ring.Size(), entry);
    }

    // Sums over stretches at the sum blocks' borders and across them, exact.
    void rangeSums_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("held");
        QTest::newRow("ours, every sample") << "ours" << quint64{100000};
        QTest::newRow("ours, blocks") << "ours" << quint64{1000};
        QTest::newRow("volts, blocks") << "volts" << quint64{1000};
    }
    void rangeSums() {
        QFETCH(QString, kind);
        QFETCH(quint64, held);
        const uint64_t samples = 100000;
        File file;
        Recording recording(held);
        QCOMPARE(Make(file, recording, kind, samples), QString());
        // Ranges are half open. The one running 5 past the end counts only the last 10 samples,
        // while {5, 5} and the one starting at the end must give a count of 0 and no error.
        std::vector<std::pair<uint64_t, uint64_t>> ranges{{0, samples},
                                                          {0, 4096},
                                                          {4095, 4097},
                                                          {4096, 8192},
                                                          {1, 3},
                                                          {100, 9000},
                                                          {samples - 10, samples + 5},
                                                          {5, 5},
                                                          {samples, samples + 1},
                                                          {8191, samples - 1}};
        // A fixed seed, so a failing range comes up again on the next run.
        std::mt19937_64 random(7);
        for (int i = 0; i < 20; ++i) {
            const uint64_t a = random() % samples;
            // The length is 0 to samples - a, so a range can be empty or reach the very end. a is
            // below samples, which keeps the divisor at 2 or more.
            ranges.emplace_back(a, a + random() % (samples - a + 1));
        }
        for (const auto& [first, last] : ranges) {
            for (int c = 0; c < 4; ++c) {
                Sums want;
                for (uint64_t n = first; n < std::min(last, samples); ++n) {
                    const int32_t v = file.held[static_cast<std::size_t>(c)][n];
                    ++want.count;
                    want.sum += v;
                    // The cast comes before the product, as a held 1200010 squared would overflow
                    // an int32_t. For counts the total is at most 12000 squared x 100,000, or
                    // 1.44e13, well within what a double holds exactly.
                    want.squares += static_cast<double>(v) * v;
                }
                std::string error;
                const Sums got = recording.RangeSums(c, first, last, error);
                QCOMPARE(error, std::string());
                const QString where = QString("[%1, %2) CH%3").arg(first).arg(last).arg(c + 1);
                QVERIFY2(got.count == want.count, qPrintable(where));
                QVERIFY2(got.sum == want.sum, qPrintable(where));
                // Exact in a double for counts; volts held x 1e6 square past 2^53.
                QVERIFY2(kind == "ours"
                             ? got.squares == want.squares
                             : std::fabs(got.squares - want.squares) <= 1e-9 * want.squares,
                         qPrintable(where));
            }
        }
    }

    // Detail: the samples asked for, cut to its size about their middle;
    // nothing read again when it holds them.
    void loadDetail_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<quint64>("heldFirst");
        QTest::addColumn<quint64>("heldLast");
        QTest::newRow("ours, a stretch")
            << "ours" << quint64{1000} << quint64{3000} << quint64{1000} << quint64{3000};
        // 100,000 samples are asked for and 5000 fit: 2500 on each side of the middle, 50,000.
        QTest::newRow("ours, the whole, cut about its middle")
            << "ours" << quint64{0} << quint64{100000} << quint64{47500} << quint64{52500};
        QTest::newRow("ours, past the end")
            << "ours" << quint64{99000} << quint64{200000} << quint64{99000} << quint64{100000};
        // 4200 samples fit uncut, and they lie in four chunks, whose borders are at 2048, 4096 and
        // 6144.
        QTest::newRow("volts, across chunks")
            << "volts" << quint64{2000} << quint64{6200} << quint64{2000} << quint64{6200};
    }
    void loadDetail() {
        QFETCH(QString, kind);
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(quint64, heldFirst);
        QFETCH(quint64, heldLast);
        File file;
        // The second argument is the most samples the detail holds.
        Recording recording(1000, 5000);
        QCOMPARE(Make(file, recording, kind, 100000), QString());
        QCOMPARE(recording.LoadDetail(first, last), std::string());
        const SampleRing& detail = recording.Detail();
        QCOMPARE(recording.DetailFirst(), heldFirst);
        QCOMPARE(recording.DetailLast(), heldLast);
        QCOMPARE(detail.Size(), heldLast - heldFirst);
        for (std::size_t i = 0; i < detail.Size(); ++i) {
            QCOMPARE(detail.Time(i), heldFirst + i);
            for (int c = 0; c < 4; ++c)
                if (detail.Value(c, i) != file.held[static_cast<std::size_t>(c)][heldFirst + i])
                    QFAIL(qPrintable(QString("sample %1 CH%2").arg(heldFirst + i).arg(c + 1)));
        }
        // The generation tells whether the ring was filled anew, which its contents alone could
        // not show.
        const uint64_t generation = detail.Generation();
        QCOMPARE(recording.LoadDetail(heldFirst + 1, heldLast), std::string());
        QCOMPARE(detail.Generation(), generation);
        // One sample more than is held forces another read, except where the detail ends at the
        // file's end: there the request is cut to 100,000 and is held already. The comparison
        // below expects each case from heldLast.
        QCOMPARE(recording.LoadDetail(heldFirst + 1, heldLast + 1), std::string());
        QCOMPARE(detail.Generation() == generation, heldLast == 100000);
    }

    // For: the overview for a coarse view or a file held whole, the detail
    // (loaded once, with margins) for a fine one.
    void forView() {
        File file;
        Recording recording(2000, 20000); // blocks of 256
        QCOMPARE(Make(file, recording, "ours", 100000), QString());
        std::string error;
        // For returns a reference to one of the Recording's own two rings, so comparing addresses
        // tells which it picked.
        const SampleRing* overview = &recording.Overview();
        const SampleRing* detail = &recording.Detail();
        QCOMPARE(&recording.For(0, 100000, 100, error), overview);
        // For takes the view's first sample, its width in samples and its columns: 51,200 over 100
        // columns is 512 a column.
        QCOMPARE(&recording.For(0, 51200, 100, error), overview);
        // 512 samples a column: two blocks, still the overview; below, detail.
        QCOMPARE(&recording.For(50000, 51100, 100, error), overview);
        // The view of 51,100 samples has 511 a column, finer than two blocks, but it is wider than
        // the 20,000 samples the detail can hold, so the overview serves it too.
        QCOMPARE(error, std::string());
        QCOMPARE(&recording.For(50000, 10000, 100, error), detail);
        QCOMPARE(error, std::string());
        // The view is 50,000 to 60,000, and more than 2000 samples are loaded on each side, so
        // that small moves need no new read.
        QVERIFY(recording.DetailFirst() < 50000 - 2000);
        QVERIFY(recording.DetailLast() > 60000 + 2000);
        const uint64_t generation = detail->Generation();
        // Moved by 1000.5 samples, the view ends at 61,000.5, still inside the margin, so the
        // generation must stay the same.
        QCOMPARE(&recording.For(51000.5, 10000, 100, error), detail);
        QCOMPARE(detail->Generation(), generation);
        // The detail starts below 48,000 and holds at most 20,000, so it can't reach 90,000 and is
        // loaded again. Its margin on the right is cut at the file's end.
        QCOMPARE(&recording.For(90000, 10000, 100, error), detail);
        QVERIFY(detail->Generation() != generation);
        QCOMPARE(recording.DetailLast(), uint64_t{100000});
        QCOMPARE(detail, &recording.Detail());
        // Wider than the detail holds; no columns; nothing in view.
        QCOMPARE(&recording.For(0, 40000, 100, error), overview);
        QCOMPARE(&recording.For(0, 1000, 0, error), overview);
        QCOMPARE(&recording.For(-5000, 1000, 100, error), overview);
        QCOMPARE(error, std::string());

        // Even at a fifth of a sample a column, a file held whole needs no detail, as its overview
        // has every sample.
        File small;
        Recording whole(1000);
        QCOMPARE(Make(small, whole, "ours", 1000), QString());
        QCOMPARE(&whole.For(10, 20, 100, error), &whole.Overview());
        QCOMPARE(whole.Detail().Size(), std::size_t{0});
    }

    // FindCrossing against the detector run over every sample, from points
    // all over the file and at and about each crossing, both ways; blocks,
    // level blocks, chunks and square edges on one another's borders.
    void findCrossing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("samples");
        QTest::addColumn<quint64>("held");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("hysteresis");
        QTest::addColumn<bool>("rising");
        const quint64 n = 100000;
        QTest::newRow("sine, rising, held whole") << "ours" << n << n << 0 << 0.0 << 100.0 << true;
        QTest::newRow("sine, rising") << "ours" << n << quint64{1000} << 0 << 0.0 << 100.0 << true;
        // Blocks wholly in the band below the level, the detector ready,
        // that rise past it: each holds a crossing.
        QTest::newRow("sine, rising, wide band")
            << "ours" << n << quint64{1000} << 0 << 0.0 << 6000.0 << true;
        QTest::newRow("sine, falling, high level")
            << "ours" << n << quint64{1000} << 0 << 11990.0 << 5.0 << false;
        QTest::newRow("noise, rising") << "ours" << n << quint64{1000} << 1 << 0.0 << 20.0 << true;
        QTest::newRow("noise, falling, wide band")
            << "ours" << n << quint64{1000} << 1 << 500.0 << 400.0 << false;
        // A level of 0.5 lies between the whole counts, so no sample is ever equal to it.
        QTest::newRow("noise, no hysteresis") << "ours" << n << n << 1 << 0.5 << 0.0 << true;
        QTest::newRow("square, edges on blocks' borders")
            << "ours" << n << quint64{1000} << 2 << 0.0 << 60.0 << true;
        QTest::newRow("square, falling")
            << "ours" << n << quint64{1000} << 2 << 0.0 << 60.0 << false;
        // The detector is made ready at 3000 - 5999 = -2999, which the low of -3000 passes by 1,
        // and the high only reaches the level without going above it. Both must be enough for a
        // crossing.
        QTest::newRow("square, level at its top")
            << "ours" << n << quint64{1000} << 2 << 3000.0 << 5999.0 << true;
        QTest::newRow("constant: none") << "ours" << n << quint64{1000} << 3 << 0.0 << 10.0 << true;
        // The sine would have to fall to -13,000 to make the detector ready, but its least is
        // -12,000.
        QTest::newRow("sine: band wider than it, none")
            << "ours" << n << quint64{1000} << 0 << 0.0 << 13000.0 << true;
        // Level and hysteresis are in held units, here volts x 1e5, so 5e4 is half a volt.
        QTest::newRow("volts, square on chunks' borders")
            << "volts" << quint64{30001} << quint64{1000} << 2 << 0.0 << 5e4 << true;
        QTest::newRow("volts, sine, falling")
            << "volts" << quint64{30001} << quint64{1000} << 0 << 5e5 << 1e5 << false;
        // Ours past a chunk's border (2^20 samples), edges on it.
        QTest::newRow("ours, two chunks, square")
            << "ours" << quint64{1100000} << quint64{4096} << 2 << 0.0 << 60.0 << false;
    }
    void findCrossing() {
        QFETCH(QString, kind);
        QFETCH(quint64, samples);
        QFETCH(quint64, held);
        QFETCH(int, channel);
        QFETCH(double, level);
        QFETCH(double, hysteresis);
        QFETCH(bool, rising);
        File file;
        Recording recording(held);
        // With half 65,536 the square wave falls at each multiple of 131,072, and the eighth fall
        // is at 1,048,576, right on the chunk's border.
        QCOMPARE(Make(file, recording, kind, samples, samples > 200000 ? 65536 : 2048), QString());
        TriggerSettings t;
        t.channel = channel;
        t.level = level;
        t.hysteresis = hysteresis;
        t.slope = rising ? Slope::Rising : Slope::Falling;
        const std::vector<double> all = Crossings(file.held[static_cast<std::size_t>(channel)], t);
        // The end of the row's name decides what is expected, so renaming a row can change its
        // test. Asking for at least 5 crossings keeps the other rows from passing with nothing to
        // find.
        if (QString(QTest::currentDataTag()).endsWith("none"))
            QVERIFY(all.empty());
        else
            QVERIFY(all.size() >= 5);

        const auto s = static_cast<double>(samples);
        // Points before the first sample, at both ends, between samples and past the end, where
        // one direction or the other has nothing to find.
        std::vector<double> froms{-1, 0, 0.5, 1, s - 1, s - 0.5, s, s + 10};
        std::mt19937_64 random(11);
        for (int i = 0; i < 60; ++i)
            froms.push_back(std::uniform_real_distribution<double>(0, s)(random));
        // The step takes about 40 crossings spread over the file: 195 crossings give a step of 4.
        // With fewer than 40 the quotient is 0, and the max keeps the loop moving.
        for (std::size_t i = 0; i < all.size(); i += std::max<std::size_t>(1, all.size() / 40))
            for (const double d : {-1.0, -1e-9, 0.0, 1e-9, 0.5})
                froms.push_back(all[i] + d);
        for (const double from : froms) {
            // Both searches are strict: upper_bound gives the first crossing after from, and the
            // one before lower_bound is the last below it. From a point exactly on a crossing,
            // neither direction may return that crossing.
            const auto after = std::upper_bound(all.begin(), all.end(), from);
            const auto before = std::lower_bound(all.begin(), all.end(), from);
            // -1 for none: every crossing lies after sample 0.
            const double wantNext = after == all.end() ? -1 : *after;
            const double wantPrevious = before == all.begin() ? -1 : *(before - 1);
            std::string error;
            const double next = recording.FindCrossing(t, from, true, error).value_or(-1);
            QCOMPARE(error, std::string());
            const double previous = recording.FindCrossing(t, from, false, error).value_or(-1);
            QCOMPARE(error, std::string());
            // The times are compared exactly, so FindCrossing must interpolate between the same
            // two samples as Crossings does, wherever in a block it starts its detector.
            if (next != wantNext || previous != wantPrevious)
                QFAIL(qPrintable(QString("from %1: next %2 (want %3), previous %4 (want %5)")
                                     .arg(from, 0, 'f', 9)
                                     .arg(next, 0, 'f', 9)
                                     .arg(wantNext, 0, 'f', 9)
                                     .arg(previous, 0, 'f', 9)
                                     .arg(wantPrevious, 0, 'f', 9)));
        }
    }

    // Progress counts the samples read; a cancel leaves nothing open. A
    // file of volts is read twice.
    void progress_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint64>("total");
        QTest::newRow("ours") << "ours" << quint64{200000};
        QTest::newRow("volts") << "volts" << quint64{400000};
    }
    void progress() {
        QFETCH(QString, kind);
        QFETCH(quint64, total);
        File file;
        Recording recording(1000);
        QCOMPARE(Make(file, recording, kind, 200000), QString());
        uint64_t last = 0;
        uint64_t calls = 0;
        bool rising = true;
        std::vector<uint64_t> totals;
        // Each call must report more samples than the one before and no more than the total.
        // Returning true lets the opening go on.
        const auto count = [&](uint64_t done, uint64_t all) {
            ++calls;
            rising = rising && done > last && done <= all;
            last = done;
            totals.push_back(all);
            return true;
        };
        // Make has already opened this file in the same Recording, so this also tests opening
        // again over a file that is open.
        QCOMPARE(recording.Open(file.path.toStdString(), count), std::string());
        QVERIFY(rising);
        QCOMPARE(last, total);
        QCOMPARE(totals.back(), total);
        QVERIFY(calls >= 4);

        // Returning false cancels. For volts this comes in the first of the two reads, for ours
        // about halfway through the only one.
        const auto cancel = [&](uint64_t done, uint64_t) { return done < 100000; };
        QCOMPARE(recording.Open(file.path.toStdString(), cancel),
                 file.path.toStdString() + ": opening cancelled");
        // The file opened before is gone as well: a cancelled Open leaves the Recording empty, not
        // with its earlier contents.
        QCOMPARE(recording.Samples(), uint64_t{0});
        QCOMPARE(recording.Overview().Size(), std::size_t{0});
        QCOMPARE(recording.Path(), std::string());
    }

    // A file that is not there, and one cut short after it was opened: each
    // read says so, naming it.
    void faults() {
        QTemporaryDir dir;
        Recording recording(1000);
        const QString missing = dir.filePath("missing.sr");
        QCOMPARE(recording.Open(missing.toStdString()),
                 missing.toStdString() + ": No such file or directory");
        QCOMPARE(recording.Samples(), uint64_t{0});
        std::string error;
        // With no file open the queries have nothing to read: they give no crossing, a count of 0
        // and an empty detail, and LoadDetail doesn't call that an error.
        QCOMPARE(recording.FindCrossing(TriggerSettings{}, 0, true, error), std::nullopt);
        QCOMPARE(recording.RangeSums(0, 0, 10, error).count, uint64_t{0});
        QCOMPARE(recording.LoadDetail(0, 10), std::string());
        QCOMPARE(recording.Detail().Size(), std::size_t{0});

        File file;
        QCOMPARE(Make(file, recording, "ours", 100000), QString());
        // The overview is already in memory, but single samples are not, so what follows must go
        // back to a file that now has only 1000 bytes.
        QVERIFY(QFile::resize(file.path, 1000));
        const std::string prefix = file.path.toStdString() + ": ";
        const std::string detail = recording.LoadDetail(50000, 51000);
        QVERIFY2(detail.starts_with(prefix), detail.c_str());
        // A load that fails leaves the detail empty, so no part of a stretch can be taken for the
        // whole.
        QCOMPARE(recording.Detail().Size(), std::size_t{0});
        // The range starts and ends inside sum blocks, so the kept sums aren't enough and samples
        // must be read at its ends.
        recording.RangeSums(0, 10, 90000, error);
        QVERIFY2(error.starts_with(prefix), error.c_str());
        TriggerSettings t;
        t.channel = 2;
        QCOMPARE(recording.FindCrossing(t, 0, true, error), std::nullopt);
        QVERIFY2(error.starts_with(prefix), error.c_str());
    }
};

// No application object is made: the tests need only files and values, no event loop or window.
QTEST_APPLESS_MAIN(TestScopeRecording)
#include "tst_scope_recording.moc"
