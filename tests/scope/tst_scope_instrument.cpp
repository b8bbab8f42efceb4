// The live view's instrument, as tables: the ring's block summaries against
// a walk over every sample, the trigger, the measurements and the vertical
// ranges.
#include "Envelope.h"
#include "SampleRing.h"

#include <QTest>

#include <random>

namespace {

Sample At(uint64_t t, int32_t v) {
    return {static_cast<int32_t>(t & 0xffffffffU), static_cast<int32_t>(t >> 32), v, -v, 0,
            static_cast<int32_t>(t & 0xffff)};
}

// The same, with CH1 to CH4 given.
Sample At4(uint64_t t, const std::array<int32_t, Channels>& v) {
    return {static_cast<int32_t>(t & 0xffffffffU),
            static_cast<int32_t>(t >> 32),
            v[0],
            v[1],
            v[2],
            v[3]};
}

MinMax WalkExtremes(const SampleRing& ring, int channel, std::size_t first, std::size_t last) {
    MinMax e;
    for (std::size_t i = first; i < last; ++i) {
        const int32_t v = ring.Value(channel, i);
        e.min = e.any ? std::min(e.min, v) : v;
        e.max = e.any ? std::max(e.max, v) : v;
        e.any = true;
    }
    return e;
}

// The envelope sample by sample, as it was drawn before the summaries.
std::vector<Column> WalkEnvelope(const SampleRing& ring, int channel, const View& view) {
    std::vector<Column> columns(static_cast<std::size_t>(std::max(view.width, 0)));
    bool any = false;
    uint64_t previousTime = 0;
    for (std::size_t i = 0; i < ring.Size(); ++i) {
        const int c = ColumnOf(ring.Time(i), view);
        if (c < 0)
            continue;
        const int32_t v = ring.Value(channel, i);
        Column& column = columns[static_cast<std::size_t>(c)];
        if (!column.filled) {
            column = Column{true, any && ring.Time(i) == previousTime + 1, v, v, v, v};
        } else {
            column.min = std::min(column.min, v);
            column.max = std::max(column.max, v);
            column.last = v;
        }
        any = true;
        previousTime = ring.Time(i);
    }
    return columns;
}

bool Same(const Column& a, const Column& b) {
    return a.filled == b.filled &&
           (!a.filled || (a.joined == b.joined && a.min == b.min && a.max == b.max &&
                          a.first == b.first && a.last == b.last));
}

} // namespace

class TestScopeInstrument : public QObject {
    Q_OBJECT

private slots:
    // Random values over the whole int32 range, a gap in the time stamps
    // now and then; the ring short of full, just full, and wrapped many
    // times past every block size (the oldest blocks partly overwritten).
    void summaries_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("appended");
        QTest::addColumn<int>("seed");
        QTest::newRow("a few") << 100 << 37 << 1;
        QTest::newRow("short of full") << 5000 << 3001 << 2;
        QTest::newRow("just full") << 4096 << 4096 << 3;
        QTest::newRow("wrapped, odd capacity") << 1001 << 20003 << 4;
        QTest::newRow("wrapped past 65536-blocks") << 150000 << 400017 << 5;
        QTest::newRow("smaller than a block") << 7 << 1000 << 6;
    }
    void summaries() {
        QFETCH(int, capacity);
        QFETCH(int, appended);
        QFETCH(int, seed);
        std::mt19937_64 random(static_cast<uint64_t>(seed));
        std::uniform_int_distribution<int32_t> value(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int> small(-50, 50);
        SampleRing ring(static_cast<std::size_t>(capacity));
        uint64_t t = 1000;
        for (int n = 0; n < appended; ++n) {
            t += random() % 97 == 0 ? 2 + random() % 5 : 1;
            // Mostly small values, so that an extreme lies in few blocks.
            const auto v = [&] { return random() % 64 == 0 ? value(random) : small(random); };
            ring.Append(At4(t, {v(), v(), v(), v()}));
        }
        QCOMPARE(ring.Size(), static_cast<std::size_t>(std::min(capacity, appended)));
        std::uniform_int_distribution<std::size_t> index(0, ring.Size());
        for (int k = 0; k < 300; ++k) {
            std::size_t a = index(random);
            std::size_t b = index(random);
            if (a > b)
                std::swap(a, b);
            const int c = k % Channels;
            const MinMax got = ring.Extremes(c, a, b);
            const MinMax want = WalkExtremes(ring, c, a, b);
            QVERIFY2(got.any == want.any && got.min == want.min && got.max == want.max,
                     qPrintable(QStringLiteral("[%1, %2): %3..%4, walked %5..%6")
                                    .arg(a)
                                    .arg(b)
                                    .arg(got.min)
                                    .arg(got.max)
                                    .arg(want.min)
                                    .arg(want.max)));
            const Sums sums = ring.RangeSums(c, a, b);
            int64_t sum = 0;
            double squares = 0;
            for (std::size_t i = a; i < b; ++i) {
                sum += ring.Value(c, i);
                squares += static_cast<double>(ring.Value(c, i)) * ring.Value(c, i);
            }
            QCOMPARE(sums.count, static_cast<uint64_t>(b - a));
            QCOMPARE(sums.sum, sum);
            QVERIFY(std::abs(sums.squares - squares) <= 1e-9 * squares);
        }
        // Views with fractional edges, wider and narrower than the record.
        const double first = static_cast<double>(ring.Time(0));
        const double length = static_cast<double>(ring.Time(ring.Size() - 1)) - first + 1;
        std::uniform_real_distribution<double> fraction(-0.2, 1.0);
        for (int k = 0; k < 12; ++k) {
            const View view{first + fraction(random) * length, length * (0.01 + fraction(random)),
                            1 + static_cast<int>(random() % 900)};
            if (!(view.span > 0))
                continue;
            const int c = k % Channels;
            const std::vector<Column> got = Envelope(ring, c, view);
            const std::vector<Column> want = WalkEnvelope(ring, c, view);
            QCOMPARE(got.size(), want.size());
            for (std::size_t x = 0; x < got.size(); ++x)
                QVERIFY2(Same(got[x], want[x]),
                         qPrintable(QStringLiteral("view %1+%2 / %3, column %4")
                                        .arg(view.start)
                                        .arg(view.span)
                                        .arg(view.width)
                                        .arg(x)));
            const MinMax span = SpanExtremes(ring, c, view);
            const MinMax walked = WalkExtremes(ring, c, ring.FirstAtOrAfter(view.start),
                                               ring.FirstAtOrAfter(view.End()));
            QVERIFY(span.any == walked.any && span.min == walked.min && span.max == walked.max);
        }
    }

    // A restart clears the summaries with the samples: none of the old
    // picture's extremes survive in the new.
    void summariesAfterRestart() {
        SampleRing ring(1000);
        for (uint64_t t = 100; t < 3000; ++t)
            ring.Append(At(t, t == 2990 ? 1000000 : 1));
        const uint64_t generation = ring.Generation();
        for (uint64_t t = 0; t < 40; ++t)
            ring.Append(At(t, 2));
        QVERIFY(ring.Generation() != generation);
        QCOMPARE(ring.Count(), uint64_t{40});
        const MinMax e = ring.Extremes(0, 0, ring.Size());
        QCOMPARE(e.min, 2);
        QCOMPARE(e.max, 2);
    }
};

QTEST_GUILESS_MAIN(TestScopeInstrument)
#include "tst_scope_instrument.moc"
