// The live view's instrument, as tables: the ring's block summaries against
// a walk over every sample, the trigger, the measurements and the vertical
// ranges.
#include "Axes.h"
#include "Envelope.h"
#include "Measure.h"
#include "Ranges.h"
#include "SampleRing.h"
#include "Trigger.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <random>

namespace {

// Packs the 64-bit stamp into the first two fields, low half then high half, so t = 0x100000005 is
// stored as 5 and 1. CH2 mirrors CH1 with the opposite sign, CH3 stays at 0 and CH4 counts through
// the low 16 bits of the stamp, so a mix-up of channels shows in the values. v must not be
// INT32_MIN, whose negation does not fit an int32; full-range values go through At4.
Sample At(uint64_t t, int32_t v) {
    return {static_cast<int32_t>(t & 0xffffffffU), static_cast<int32_t>(t >> 32), v, -v, 0,
            static_cast<int32_t>(t & 0xffff)};
}

// The same, with CH1 to CH4 given.
Sample At4(uint64_t t, const std::array<int32_t, Channels>& v) {
    // The stamp is split as in At, but no channel is derived from another, so the whole int32
    // range is allowed here, INT32_MIN included.
    return {static_cast<int32_t>(t & 0xffffffffU),
            static_cast<int32_t>(t >> 32),
            v[0],
            v[1],
            v[2],
            v[3]};
}

// Covers the half-open range [first, last). An empty range returns a default MinMax with any still
// false, and callers compare against exactly that.
MinMax WalkExtremes(const SampleRing& ring, int channel, std::size_t first, std::size_t last) {
    MinMax e;
    for (std::size_t i = first; i < last; ++i) {
        const int32_t v = ring.Value(channel, i);
        // The first sample replaces min and max instead of being compared with them, so their
        // initial values never take part. any is set only after both lines have read it.
        e.min = e.any ? std::min(e.min, v) : v;
        e.max = e.any ? std::max(e.max, v) : v;
        e.any = true;
    }
    return e;
}

// The envelope sample by sample, as it was drawn before the summaries.
std::vector<Column> WalkEnvelope(const SampleRing& ring, int channel, const View& view) {
    // A negative width counts as 0 and gives an empty result instead of a huge size after the
    // conversion to size_t.
    std::vector<Column> columns(static_cast<std::size_t>(std::max(view.width, 0)));
    // These two remember the last sample that fell inside the view, not the last one in the ring;
    // samples outside are skipped before the update below.
    bool any = false;
    uint64_t previousTime = 0;
    for (std::size_t i = 0; i < ring.Size(); ++i) {
        // A negative column means that the stamp lies outside the view.
        const int c = ColumnOf(ring.Time(i), view);
        if (c < 0)
            continue;
        const int32_t v = ring.Value(channel, i);
        Column& column = columns[static_cast<std::size_t>(c)];
        if (!column.filled) {
            // The column's first sample fixes first, and decides joined: true only if the sample
            // before it in the view is exactly one time stamp older. With stamps 10, 11 and 14 in
            // three columns, the second column is joined and the third is not. The first sample in
            // view has no predecessor, so its column is not joined.
            column = Column{true, any && ring.Time(i) == previousTime + 1, v, v, v, v};
        } else {
            column.min = std::min(column.min, v);
            column.max = std::max(column.max, v);
            // Samples come in time order, so overwriting leaves the newest value of the column,
            // while first keeps the oldest.
            column.last = v;
        }
        any = true;
        previousTime = ring.Time(i);
    }
    return columns;
}

// Two unfilled columns are equal whatever their other fields hold; those fields only count once a
// sample has been put in.
bool Same(const Column& a, const Column& b) {
    return a.filled == b.filled &&
           (!a.filled || (a.joined == b.joined && a.min == b.min && a.max == b.max &&
                          a.first == b.first && a.last == b.last));
}

constexpr double Pi = 3.14159265358979323846;

// A ring of channel 0 = f(n) for the time stamps from..from + count.
SampleRing Ring(const std::function<double(uint64_t)>& f, uint64_t count, uint64_t from = 0) {
    // One place more than is needed, so the ring does not wrap and a count of 0 still gives a
    // capacity of 1.
    SampleRing ring(static_cast<std::size_t>(count) + 1);
    for (uint64_t n = from; n < from + count; ++n)
        ring.Append(At(n, static_cast<int32_t>(std::lround(f(n)))));
    return ring;
}

// The trigger fed samples 50 at a time; every new triggered frame.
struct Run {
    // Copies of the frames, taken as each one appears, since the trigger itself hands out only its
    // current frame.
    std::vector<TriggerFrame> frames;
    // One entry for each Update, whether or not it brought a frame.
    std::vector<TriggerState> states;
};
// Updates fall on stamps 49, 99, 149 and so on, whatever from is. Samples after the last such
// stamp are in the ring but not yet looked at: feeding 0 to 4999 makes the last Update at 4949,
// and 4950 to 4998 wait for the next Feed. Consecutive calls on the same trigger and ring
// therefore continue one recording, provided that to of one is from of the next.
Run Feed(Trigger& trigger, SampleRing& ring, const std::function<double(uint64_t)>& f,
         uint64_t from, uint64_t to, double span, double rate = 1000) {
    Run run;
    for (uint64_t n = from; n < to; ++n) {
        ring.Append(At(n, static_cast<int32_t>(std::lround(f(n)))));
        if ((n + 1) % 50 == 0) {
            // Update also returns true when a frame is dropped, as triggerRestart shows, so the
            // frame has to be tested before it is copied.
            if (trigger.Update(ring, span, rate) && trigger.Frame())
                run.frames.push_back(*trigger.Frame());
            run.states.push_back(trigger.State());
        }
    }
    return run;
}

} // namespace

// Qt Test runs each private slot as a test; a slot named like another with _data added fills the
// table from which that test fetches its row. Every test builds its own ring, trigger or range, so
// none depends on the order or the result of another. The random generators have fixed seeds, so a
// failing row fails again on the next run.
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
        // With 37 of 100 places used, index 0 is the first sample appended. In the wrapped rows
        // index 0 moves on with each sample appended.
        QTest::newRow("a few") << 100 << 37 << 1;
        QTest::newRow("short of full") << 5000 << 3001 << 2;
        QTest::newRow("just full") << 4096 << 4096 << 3;
        // The ring is overwritten nearly twenty times, and 1001 is odd, so the wrap does not fall
        // on an even boundary.
        QTest::newRow("wrapped, odd capacity") << 1001 << 20003 << 4;
        QTest::newRow("wrapped past 65536-blocks") << 150000 << 400017 << 5;
        // Seven samples are kept of 1000.
        QTest::newRow("smaller than a block") << 7 << 1000 << 6;
    }
    void summaries() {
        QFETCH(int, capacity);
        QFETCH(int, appended);
        QFETCH(int, seed);
        // The seed comes from the row, so each row has its own fixed sequence, shared by the
        // samples, the ranges and the views below.
        std::mt19937_64 random(static_cast<uint64_t>(seed));
        std::uniform_int_distribution<int32_t> value(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int> small(-50, 50);
        SampleRing ring(static_cast<std::size_t>(capacity));
        uint64_t t = 1000;
        for (int n = 0; n < appended; ++n) {
            // About one step in 97 jumps by 2 to 6 instead of 1. Those gaps are what makes joined
            // false in the envelopes compared further down.
            t += random() % 97 == 0 ? 2 + random() % 5 : 1;
            // Mostly small values, so that an extreme lies in few blocks.
            const auto v = [&] { return random() % 64 == 0 ? value(random) : small(random); };
            // The braces fix the order in which the four calls of v are made, so the random
            // sequence is dealt to the channels in the same way each time.
            ring.Append(At4(t, {v(), v(), v(), v()}));
        }
        QCOMPARE(ring.Size(), static_cast<std::size_t>(std::min(capacity, appended)));
        // The upper end is included on purpose: ring.Size() is a valid end of a half-open range,
        // though not a valid sample index.
        std::uniform_int_distribution<std::size_t> index(0, ring.Size());
        for (int k = 0; k < 300; ++k) {
            std::size_t a = index(random);
            std::size_t b = index(random);
            // Puts the two in order. Equal indices are left in, as the empty range is a case to be
            // tested too.
            if (a > b)
                std::swap(a, b);
            const int c = k % Channels;
            const MinMax got = ring.Extremes(c, a, b);
            const MinMax want = WalkExtremes(ring, c, a, b);
            // min and max are compared even when the range is empty, so Extremes must then return
            // the values of a default MinMax, as the walk does.
            QVERIFY2(got.any == want.any && got.min == want.min && got.max == want.max,
                     qPrintable(QStringLiteral("[%1, %2): %3..%4, walked %5..%6")
                                    .arg(a)
                                    .arg(b)
                                    .arg(got.min)
                                    .arg(got.max)
                                    .arg(want.min)
                                    .arg(want.max)));
            const Sums sums = ring.RangeSums(c, a, b);
            // 64 bits are needed: up to 150000 samples of up to 2^31 come to about 3.2e14, far
            // beyond an int32 but well within an int64, so the sum can be compared exactly.
            int64_t sum = 0;
            double squares = 0;
            for (std::size_t i = a; i < b; ++i) {
                sum += ring.Value(c, i);
                // The cast makes the product a double; as an int32 product it would overflow from
                // 46341 squared on.
                squares += static_cast<double>(ring.Value(c, i)) * ring.Value(c, i);
            }
            QCOMPARE(sums.count, static_cast<uint64_t>(b - a));
            QCOMPARE(sums.sum, sum);
            // The squares are added up in another order than in the walk, so rounding may differ
            // and a relative error is allowed. For an empty range both sides are 0, which is why
            // the comparison has to be <= and not <.
            QVERIFY(std::abs(sums.squares - squares) <= 1e-9 * squares);
        }
        // Views with fractional edges, wider and narrower than the record.
        const double first = static_cast<double>(ring.Time(0));
        // The 1 added gives the last sample its own time step, so that a view of this length from
        // the first stamp includes it.
        const double length = static_cast<double>(ring.Time(ring.Size() - 1)) - first + 1;
        std::uniform_real_distribution<double> fraction(-0.2, 1.0);
        for (int k = 0; k < 12; ++k) {
            // The start lies from a fifth of the record before its first sample up to its end, and
            // the span reaches up to 1.01 times the record, so views hang over at both ends and
            // some hold few samples or none.
            const View view{first + fraction(random) * length, length * (0.01 + fraction(random)),
                            1 + static_cast<int>(random() % 900)};
            // A fraction of -0.01 or less makes the span zero or negative, which happens in
            // roughly one draw of six. Such a view has no columns to speak of and is passed over.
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
            // The form that yields all channels at once, from column starts found a single time,
            // has to agree with the same walk as the form for one channel.
            const std::vector<Column> together =
                Envelopes(ring, ColumnStarts(ring, view)).at(static_cast<std::size_t>(c));
            for (std::size_t x = 0; x < got.size(); ++x)
                QVERIFY(Same(together[x], want[x]));
            // The view as a time span is half-open too: a sample exactly at view.End() is left
            // out, as FirstAtOrAfter gives its index as the end of the range.
            const MinMax span = SpanExtremes(ring, c, view);
            const MinMax walked = WalkExtremes(ring, c, ring.FirstAtOrAfter(view.start),
                                               ring.FirstAtOrAfter(view.End()));
            QVERIFY(span.any == walked.any && span.min == walked.min && span.max == walked.max);
        }
    }

    // A restart clears the summaries with the samples: none of the old
    // picture's extremes survive in the new.
    void summariesAfterRestart() {
        // 2900 samples go through 1000 places, so the ring has wrapped before the restart, and the
        // outlier at 2990 is among the last ten samples, still held when it comes.
        SampleRing ring(1000);
        for (uint64_t t = 100; t < 3000; ++t)
            ring.Append(At(t, t == 2990 ? 1000000 : 1));
        // The ring takes a time stamp that goes backwards, here from 2999 to 0, as a restart. A
        // reader that keeps indices or times across appends can notice this only by the changed
        // generation.
        const uint64_t generation = ring.Generation();
        for (uint64_t t = 0; t < 40; ++t)
            ring.Append(At(t, 2));
        QVERIFY(ring.Generation() != generation);
        // Count begins anew with the restart: 40, not 2940.
        QCOMPARE(ring.Count(), uint64_t{40});
        const MinMax e = ring.Extremes(0, 0, ring.Size());
        QCOMPARE(e.min, 2);
        QCOMPARE(e.max, 2);
    }

    // Sines of whole and fractional periods at 1 kHz, both slopes, the
    // trigger point at 10, 50 and 90 %: in every frame the trace crosses the
    // level in the same device pixel column, at position × width.
    void triggerStands_data() {
        QTest::addColumn<double>("hz");
        // 0 stands for rising and 1 for falling; triggerStands maps them to Slope.
        QTest::addColumn<int>("slope");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("level");
        QTest::newRow("7 Hz rising 50 %") << 7.0 << 0 << 0.5 << 0.0;
        QTest::newRow("7.3 Hz rising 50 %") << 7.3 << 0 << 0.5 << 0.0;
        QTest::newRow("7.3 Hz falling 50 %") << 7.3 << 1 << 0.5 << 0.0;
        QTest::newRow("7.3 Hz rising 10 %, level 5000") << 7.3 << 0 << 0.1 << 5000.0;
        QTest::newRow("7 Hz falling 90 %, level -12000") << 7.0 << 1 << 0.9 << -12000.0;
        QTest::newRow("31.7 Hz rising 50 %") << 31.7 << 0 << 0.5 << 1000.0;
    }
    void triggerStands() {
        QFETCH(double, hz);
        QFETCH(int, slope);
        QFETCH(double, position);
        QFETCH(double, level);
        // The phase of 0.3 keeps the zero crossings off whole sample stamps, so the trigger has to
        // find a point between two samples. The tests below solve this same formula for the time
        // of the crossing.
        const auto f = [hz](uint64_t n) {
            return 20000 * std::sin(2 * Pi * hz * static_cast<double>(n) / 1000 + 0.3);
        };
        Trigger trigger;
        TriggerSettings settings;
        settings.mode = TriggerMode::Normal;
        settings.slope = slope == 0 ? Slope::Rising : Slope::Falling;
        settings.level = level;
        settings.position = position;
        trigger.Configure(settings);
        SampleRing ring(20000);
        const double span = 500;
        const int width = 800;
        // The ring holds more than the 15000 samples fed, so the frames collected can still be
        // drawn from it after the run.
        const Run run = Feed(trigger, ring, f, 0, 15000, span);
        QVERIFY2(run.frames.size() >= 10, qPrintable(QString::number(run.frames.size())));
        std::vector<int> xs;
        // Before any possible crossing, so the first frame passes the holdoff check.
        double previousEnd = -1;
        for (const TriggerFrame& frame : run.frames) {
            QVERIFY(frame.triggered);
            // The frame is laid around its crossing: with a span of 500 and a position of 0.1 it
            // begins 50 samples before it.
            QVERIFY(std::abs(frame.start + position * span - frame.crossing) < 1e-6);
            // Holdoff: no frame begins its trigger before the last one ended.
            QVERIFY(frame.crossing >= previousEnd);
            previousEnd = frame.End();
            // The sine's own crossing nearest the trigger's, in device pixels
            // from the frame's left: at the trigger point, to the pixel.
            const double phase =
                slope == 0 ? std::asin(level / 20000) : Pi - std::asin(level / 20000);
            const double period = 1000 / hz;
            // Solving the sine for the level gives one crossing per period, and the rounding picks
            // the one nearest to the trigger's. For 7 Hz rising through 0 the period is 142.857
            // samples and the phase 0, so the crossings lie at -6.82, 136.04, 278.89 and so on.
            const double cycles =
                std::round((frame.crossing - (phase - 0.3) / (2 * Pi) * period) / period);
            const double exact = (phase - 0.3) / (2 * Pi) * period + cycles * period;
            const double exactX = (exact - frame.start) * width / span;
            // One sample step is 800 / 500 = 1.6 pixels, so half a pixel is less than a third of a
            // sample. A trigger that took the time of the nearest sample, without interpolating,
            // could miss this.
            QVERIFY2(std::abs(exactX - position * width) <= 0.5,
                     qPrintable(QStringLiteral("the sine crosses at x = %1").arg(exactX)));
            const std::vector<Column> columns =
                Envelope(ring, 0, View{frame.start, frame.span, width});
            // The first column from a little before the trigger point where
            // the trace is on the level's far side.
            const int from = static_cast<int>(position * width) - 4;
            int x = -1;
            // Looks at nine columns, from four before the trigger point to four after it. With
            // positions of 0.1 to 0.9 and 800 columns these are within 76 to 724, so the index
            // stays inside the vector.
            for (int c = from; c < from + 9 && x < 0; ++c) {
                const Column& col = columns[static_cast<std::size_t>(c)];
                // 500 samples cannot fill 800 columns, so the empty ones in between must be
                // skipped.
                if (col.filled && (slope == 0 ? col.max >= level : col.min <= level))
                    x = c;
            }
            QVERIFY2(x >= 0, "no crossing near the trigger point");
            xs.push_back(x);
        }
        // Needs at least one entry, which the check for ten frames above guarantees.
        const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
        QVERIFY2(*hi - *lo <= 1, qPrintable(QStringLiteral("x from %1 to %2").arg(*lo).arg(*hi)));
        // The column found belongs to the first sample past the level, which may come up to 1.6
        // columns after the crossing itself. Hence the wider tolerance than for the computed
        // crossing.
        QVERIFY(std::abs(*lo - position * width) <= 1.5);
        QCOMPARE(trigger.State(), TriggerState::Triggered);
    }

    // A level above the peak: Normal waits, Auto runs free once a span (but
    // at least 100 ms) has passed with no trigger.
    void triggerWaits_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("span");
        // The latest time stamp at which the first frame may appear; -1 means that no frame may
        // come at all.
        QTest::addColumn<int>("firstFrameBy");
        QTest::newRow("Normal waits") << int(TriggerMode::Normal) << 500.0 << -1;
        QTest::newRow("Auto after a span") << int(TriggerMode::Auto) << 500.0 << 550;
        QTest::newRow("Auto after 100 ms at a short span") << int(TriggerMode::Auto) << 20.0 << 150;
    }
    void triggerWaits() {
        QFETCH(int, mode);
        QFETCH(double, span);
        QFETCH(int, firstFrameBy);
        Trigger trigger;
        TriggerSettings settings;
        settings.mode = static_cast<TriggerMode>(mode);
        // The sine below peaks at 20000, so this level is out of its reach in every row.
        settings.level = 25000;
        trigger.Configure(settings);
        SampleRing ring(5000);
        const auto f = [](uint64_t n) {
            return 20000 * std::sin(2 * Pi * 7 * static_cast<double>(n) / 1000);
        };
        ring.Append(At(0, 0));
        // An Update at the very start, so that the wait is counted from stamp 0.
        trigger.Update(ring, span, 1000);
        int first = -1;
        for (uint64_t n = 1; n < 3000; ++n) {
            ring.Append(At(n, static_cast<int32_t>(std::lround(f(n)))));
            // The order of the conditions matters: Update has to run every ten samples to the end,
            // also once first is set, since the frame checked below is the one from the last
            // Update.
            if (n % 10 == 0 && trigger.Update(ring, span, 1000) && first < 0)
                first = static_cast<int>(n);
        }
        if (firstFrameBy < 0) {
            QVERIFY(!trigger.Frame());
            QCOMPARE(trigger.State(), TriggerState::Armed);
            return;
        }
        // Allows for the steps in which Update is called. With a span of 500 the first frame must
        // come between 490 and 550, and with a span of 20 between 90 and 150, which shows the
        // lower limit of 100 ms at work.
        QVERIFY2(first >= firstFrameBy - 60 && first <= firstFrameBy,
                 qPrintable(QString::number(first)));
        QVERIFY(trigger.Frame() && !trigger.Frame()->triggered);
        // The end of a frame is one past its newest sample. The samples 2991 to 2999 are appended
        // after the last Update and do not count.
        QCOMPARE(trigger.Frame()->End(), 2991.0); // the last Update, at 2990
        QCOMPARE(trigger.State(), TriggerState::Auto);
        QCOMPARE(TriggerStateText(trigger.State()), std::string("Auto"));
    }

    // Noise of ± half the hysteresis around the level never triggers; a
    // step through the band then does.
    void triggerNoise() {
        Trigger trigger;
        TriggerSettings settings;
        settings.mode = TriggerMode::Normal;
        settings.level = 1000;
        settings.hysteresis = 400;
        trigger.Configure(settings);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-200, 200);
        SampleRing ring(10000);
        const auto f = [&](uint64_t n) {
            // Noise up to 4999, then 100 samples at 0, well below the level, which make the
            // trigger ready, then 2000 from 5100 on.
            return n < 5000 ? 1000 + noise(random) : n < 5100 ? 0 : 2000;
        };
        const Run run = Feed(trigger, ring, f, 0, 4999, 200);
        QVERIFY(run.frames.empty());
        // Goes on with the same trigger and ring, so its first Update also takes in the noise
        // samples that the call before left waiting.
        const Run step = Feed(trigger, ring, f, 4999, 6000, 200);
        QCOMPARE(step.frames.size(), std::size_t{1});
        // Interpolated between 0 at 5099 and 2000 at 5100: the level of 1000 lies halfway, at
        // 5099.5.
        QVERIFY(std::abs(step.frames[0].crossing - 5099.5) < 1e-9);
    }

    // Single gives one frame, then Stopped; armed again, one more.
    void triggerSingle() {
        Trigger trigger;
        TriggerSettings settings;
        settings.mode = TriggerMode::Single;
        trigger.Configure(settings);
        SampleRing ring(20000);
        const auto f = [](uint64_t n) {
            return 20000 * std::sin(2 * Pi * 7 * static_cast<double>(n) / 1000);
        };
        const Run run = Feed(trigger, ring, f, 0, 3000, 500);
        // Three seconds of 7 Hz hold about 21 rising crossings, so a single frame shows that the
        // trigger did stop after the first.
        QCOMPARE(run.frames.size(), std::size_t{1});
        QCOMPARE(trigger.State(), TriggerState::Stopped);
        trigger.Arm();
        const Run again = Feed(trigger, ring, f, 3000, 6000, 500);
        QCOMPARE(again.frames.size(), std::size_t{1});
        // Arming starts from new samples; the crossings that are still in the ring from the first
        // run are not used.
        QVERIFY(again.frames[0].crossing > 3000);
        QCOMPARE(trigger.State(), TriggerState::Stopped);
        // Force in Normal: the latest span at once, with no crossing.
        settings.mode = TriggerMode::Normal;
        // Far above the sine, so that a frame can only come from Force.
        settings.level = 99999;
        trigger.Configure(settings);
        trigger.Update(ring, 500, 1000);
        // Force only makes the request; the frame is built by the Update that follows.
        trigger.Force();
        QVERIFY(trigger.Update(ring, 500, 1000));
        QVERIFY(!trigger.Frame()->triggered);
        // The newest stamp is 5999, and the end is one past it.
        QCOMPARE(trigger.Frame()->End(), 6000.0);
    }

    // A restart (time stamps from 0 again) drops the frame and the search;
    // the next trigger is found in the new picture.
    void triggerRestart() {
        Trigger trigger;
        TriggerSettings settings;
        settings.mode = TriggerMode::Normal;
        trigger.Configure(settings);
        SampleRing ring(20000);
        const auto f = [](uint64_t n) {
            return 20000 * std::sin(2 * Pi * 7 * static_cast<double>(n) / 1000);
        };
        // Confirms that there is a frame to be dropped; otherwise the checks after the restart
        // would show nothing.
        QVERIFY(!Feed(trigger, ring, f, 100000, 102000, 500).frames.empty());
        ring.Append(At(0, 0));
        // Losing the frame counts as a change: Update returns true although Frame() is empty
        // afterwards, so that a display knows to clear the old one.
        QVERIFY(trigger.Update(ring, 500, 1000));
        QVERIFY(!trigger.Frame());
        // Starts at 1, because stamp 0 is already in the ring.
        const Run run = Feed(trigger, ring, f, 1, 2000, 500);
        QVERIFY(!run.frames.empty());
        // A crossing kept from before the restart would lie above 100000.
        QVERIFY(run.frames[0].crossing < 2000);
    }

    void measure_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<double>("expected"); // NaN: none
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<QString>("reason");
        const double none = std::nan("");
        QTest::newRow("sine frequency") << "sine"
                                        << "frequency" << 7.3 << 0.01 << "";
        QTest::newRow("sine period") << "sine"
                                     << "period" << 1 / 7.3 << 0.0002 << "";
        // The view holds 5 s, which is 36.5 periods of 7.3 Hz, hence the wide tolerances for RMS
        // and mean. Averaged over all samples, the half period left over shifts the mean by about
        // 2 × 20000 / π × 0.5 / 36.5 = 174, within the 200 allowed.
        QTest::newRow("sine RMS") << "sine"
                                  << "RMS" << 20000 / std::sqrt(2) << 150.0 << "";
        QTest::newRow("sine peak-to-peak") << "sine"
                                           << "peak-to-peak" << 40000.0 << 2.0 << "";
        QTest::newRow("sine mean") << "sine"
                                   << "mean" << 0.0 << 200.0 << "";
        QTest::newRow("offset sine mean") << "offset"
                                          << "mean" << 5000.0 << 200.0 << "";
        QTest::newRow("offset sine frequency") << "offset"
                                               << "frequency" << 7.3 << 0.01 << "";
        QTest::newRow("offset sine minimum") << "offset"
                                             << "minimum" << -15000.0 << 1.0 << "";
        QTest::newRow("square frequency") << "square"
                                          << "frequency" << 50.0 << 0.01 << "";
        QTest::newRow("square RMS") << "square"
                                    << "RMS" << 1000.0 << 0.001 << "";
        QTest::newRow("ramp maximum") << "ramp"
                                      << "maximum" << 99.0 << 0.0 << "";
        // The ramp repeats every 100 samples at 1 kHz, giving 10 Hz. It only reaches from 0 to 99,
        // much less than the hysteresis that measure passes, so these rows rely on the band being
        // narrowed to the signal, as worked out in measureCrossings.
        QTest::newRow("ramp frequency") << "ramp"
                                        << "frequency" << 10.0 << 0.001 << "";
        QTest::newRow("constant frequency")
            << "constant"
            << "frequency" << none << 0.0 << "no crossing of the mean";
        QTest::newRow("constant peak-to-peak") << "constant"
                                               << "peak-to-peak" << 0.0 << 0.0 << "";
        QTest::newRow("less than one period")
            << "short"
            << "period" << none << 0.0 << "less than one period in view";
        QTest::newRow("single sample mean") << "single"
                                            << "mean" << -123.0 << 0.0 << "";
        // The RMS is taken about zero, not about the mean: one sample of -123 gives 123 and not 0.
        QTest::newRow("single sample RMS") << "single"
                                           << "RMS" << 123.0 << 0.0 << "";
        QTest::newRow("single sample frequency")
            << "single"
            << "frequency" << none << 0.0 << "no crossing of the mean";
        QTest::newRow("nothing in view") << "empty"
                                         << "maximum" << none << 0.0 << "no samples in view";
        QTest::newRow("wide view, 100 kHz") << "wide"
                                            << "frequency" << 1234.5 << 0.05 << "";
    }
    void measure() {
        QFETCH(QString, signal);
        QFETCH(QString, quantity);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        QFETCH(QString, reason);
        double rate = 1000;
        uint64_t count = 5000;
        std::function<double(uint64_t)> f;
        if (signal == "sine")
            f = [](uint64_t n) {
                return 20000 * std::sin(2 * Pi * 7.3 * static_cast<double>(n) / 1000);
            };
        else if (signal == "offset")
            f = [](uint64_t n) {
                return 5000 + 20000 * std::sin(2 * Pi * 7.3 * static_cast<double>(n) / 1000);
            };
        else if (signal == "square")
            f = [](uint64_t n) { return n % 20 < 10 ? 1000 : -1000; };
        else if (signal == "ramp")
            f = [](uint64_t n) { return static_cast<double>(n % 100); };
        else if (signal == "constant")
            f = [](uint64_t) { return 77; };
        else if (signal == "short") {
            f = [](uint64_t n) {
                return 20000 * std::sin(2 * Pi * 7.3 * static_cast<double>(n) / 1000);
            };
            // The period is 1000 / 7.3 = 137 samples, so 150 samples hold one whole period but not
            // the two crossings that are needed to time it.
            count = 150; // one rising crossing, at 0 only the start
        } else if (signal == "single") {
            f = [](uint64_t) { return -123; };
            count = 1;
        } else if (signal == "empty") {
            f = [](uint64_t) { return 0; };
            count = 0;
        } else {
            // Every other name, in the table only "wide", is a 20 s record of two million samples
            // at 100 kHz, with about 81 samples to a period.
            rate = 100000;
            count = 2000000;
            f = [](uint64_t n) {
                return 1e6 * std::sin(2 * Pi * 1234.5 * static_cast<double>(n) / 100000);
            };
        }
        const SampleRing ring = Ring(f, count, 1);
        // The samples have the stamps 1 to count, so a view from 0 to count + 1 holds them all,
        // with room at the left. For "empty" it is a valid view of length 1 without any sample.
        const Measurements m = Measure(ring, 0, 0, static_cast<double>(count) + 1, rate, 655.35);
        const auto q = [&] {
            for (int k = 0; k < Quantities; ++k) {
                if (QString::fromStdString(QuantityName(static_cast<Quantity>(k))) == quantity)
                    return static_cast<Quantity>(k);
            }
            // Reached only if no quantity has the name in the row, so a new row must spell it
            // exactly as QuantityName does.
            return Quantity::Minimum;
        }();
        const Measurement& got = m[q];
        // A missing value must come with its reason and be shown as a dash; a number such as 0
        // would look like a result.
        if (std::isnan(expected)) {
            QVERIFY(!got.value);
            QCOMPARE(QString::fromStdString(got.reason), reason);
            QCOMPARE(QString::fromStdString(MeasurementText(q, got)), QStringLiteral("—"));
            return;
        }
        QVERIFY(got.value);
        QVERIFY2(std::abs(*got.value - expected) <= tolerance,
                 qPrintable(QString::number(*got.value, 'g', 10)));
    }

    // The frequency's crossings walked over the ring's blocks against the
    // detector run over every sample, exactly: slow and fast sines, steps
    // and ramps, with noise of a quarter, half and twice the band, from
    // several first samples (the blocks cut differently), the ring whole
    // and wrapped. A block that sits in the band below the mean, the
    // detector ready, and then rises past it, holds a crossing.
    void measureCrossings_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<double>("period"); // in samples
        QTest::addColumn<double>("noise");  // ± this, evenly spread
        QTest::addColumn<double>("hysteresis");
        QTest::addColumn<quint64>("count");
        QTest::addColumn<quint64>("capacity");
        const quint64 n = 150000;
        const double slow = 1000 / 0.7; // 0.7 Hz at 1 kHz
        // The noise is given as a plus-or-minus amplitude and compared with the hysteresis: 500
        // against 2000 is a quarter of the band.
        QTest::newRow("0.7 Hz sine, noise ±50, hysteresis 2000")
            << "sine" << slow << 50.0 << 2000.0 << n << n;
        QTest::newRow("slow sine, noise ±¼ band") << "sine" << slow << 500.0 << 2000.0 << n << n;
        QTest::newRow("slow sine, noise ±½ band") << "sine" << slow << 1000.0 << 2000.0 << n << n;
        QTest::newRow("slow sine, noise ±2 bands") << "sine" << slow << 4000.0 << 2000.0 << n << n;
        // A period of 142857 samples is longer than two blocks of 65536. The count is raised to
        // 600000 so that at least three crossings fit.
        QTest::newRow("slower sine, noise ±½ band")
            << "sine" << 142857.0 << 1000.0 << 2000.0 << quint64{600000} << quint64{600000};
        // 150000 samples into 100003 places: the oldest 49997 are gone, and index 0 no longer has
        // time stamp 0.
        QTest::newRow("slow sine, wrapped ring")
            << "sine" << slow << 500.0 << 2000.0 << n << quint64{100003};
        QTest::newRow("fast sine, noise ±¼ band") << "sine" << 7.3 << 500.0 << 2000.0 << n << n;
        QTest::newRow("fast sine, no hysteresis") << "sine" << 7.3 << 50.0 << 0.0 << n << n;
        // A hysteresis of 1e6 is far more than the signal's height, so the limit of a quarter of
        // peak-to-peak applies: about 42000 / 4 = 10500 with the noise included.
        QTest::newRow("fast sine, band past a quarter of it")
            << "sine" << 13.7 << 1000.0 << 1e6 << n << n;
        QTest::newRow("steps through the band") << "steps" << 4000.0 << 0.0 << 2000.0 << n << n;
        QTest::newRow("steps, noise ±¼ band") << "steps" << 4000.0 << 500.0 << 2000.0 << n << n;
        QTest::newRow("long steps, noise ±½ band")
            << "steps" << 300000.0 << 1000.0 << 2000.0 << quint64{700000} << quint64{700000};
        QTest::newRow("ramp, noise ±½ band") << "ramp" << 1000.0 << 250.0 << 500.0 << n << n;
        QTest::newRow("ramp, noise ±2 bands") << "ramp" << 1000.0 << 1000.0 << 500.0 << n << n;
        QTest::newRow("slow ramp, noise ±¼ band")
            << "ramp" << 200000.0 << 1250.0 << 5000.0 << quint64{700000} << quint64{700000};
    }
    void measureCrossings() {
        QFETCH(QString, signal);
        QFETCH(double, period);
        QFETCH(double, noise);
        QFETCH(double, hysteresis);
        QFETCH(quint64, count);
        QFETCH(quint64, capacity);
        std::mt19937 random(3);
        // A row with noise 0 gives the empty interval from 0 to 0, which the distribution permits;
        // it then adds nothing.
        std::uniform_real_distribution<double> spread(-noise, noise);
        const auto f = [&](uint64_t n) {
            // The phase lies in [0, 1), so phase * 4 below gives an index from 0 to 3.
            const double phase = std::fmod(static_cast<double>(n), period) / period;
            double v = 0;
            if (signal == "sine") {
                v = 20000 * std::sin(2 * Pi * phase);
            } else if (signal == "ramp") {
                v = -20000 + 40000 * phase;
            } else {
                // Low, just below the mean (in the band), high, just above.
                const std::array<double, 4> steps{-20000, -hysteresis / 2, 20000, hysteresis / 2};
                v = steps.at(static_cast<std::size_t>(phase * 4));
            }
            return v + spread(random);
        };
        SampleRing ring(static_cast<std::size_t>(capacity));
        // f draws new noise at each call, so it is run once per sample, and everything after this
        // reads the values back from the ring.
        for (uint64_t n = 0; n < count; ++n)
            ring.Append(At(n, static_cast<int32_t>(std::lround(f(n)))));
        const double rate = 1000;
        const std::size_t size = ring.Size();
        // The starts lie at 0 and 1, just before 16 and 4096, and just after 65536. The smallest
        // ring holds 100003 samples, so even the last start leaves a range with samples in it.
        for (const std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{15},
                                        std::size_t{4095}, std::size_t{65537}}) {
            // The second end stops 17 samples short, so that the range also ends somewhere other
            // than at the newest sample.
            for (const std::size_t last : {size, size - 17}) {
                // Measure's mean and band, and the detector over every sample.
                int64_t sum = 0;
                // Starting from a real sample needs no limit value, but the range must not be
                // empty. Sum and extremes are taken anew for each pair of ends, since mean and
                // band depend on the range.
                int32_t least = ring.Value(0, first);
                int32_t most = least;
                for (std::size_t i = first; i < last; ++i) {
                    sum += ring.Value(0, i);
                    least = std::min(least, ring.Value(0, i));
                    most = std::max(most, ring.Value(0, i));
                }
                const double mean = static_cast<double>(sum) / static_cast<double>(last - first);
                // The hysteresis, but at most a quarter of peak-to-peak and not below 0. most is
                // converted first, because the difference of two int32 values may not fit an
                // int32.
                const double band =
                    std::max(0.0, std::min(hysteresis, (static_cast<double>(most) - least) / 4));
                Crossings want;
                CrossingDetector detector(mean, band, Slope::Rising);
                for (std::size_t i = first; i < last; ++i) {
                    if (!detector.Next(ring.Value(0, i)))
                        continue;
                    // The crossing lies on the straight line between sample i - 1 and sample i,
                    // where it meets the mean. This requires that Next does not report a crossing
                    // for the first sample it is given, as there is none before it in the range.
                    const double at =
                        CrossingTime(static_cast<double>(ring.Time(i - 1)), ring.Value(0, i - 1),
                                     static_cast<double>(ring.Time(i)), ring.Value(0, i), mean);
                    // Has to come before the count goes up: only while count is 0 is the time
                    // taken as the first.
                    want.first = want.count == 0 ? at : want.first;
                    want.last = at;
                    ++want.count;
                }
                // Makes sure that a row tests something, and keeps count - 1 from being 0 in the
                // period below.
                QVERIFY(want.count >= 3);

                const Crossings got = RisingCrossings(ring, 0, first, last, mean, band);
                // Exact equality of the doubles is intended: the block walk must arrive at the
                // same pairs of samples and compute the time from them in the same way, not merely
                // come close.
                QVERIFY2(got.count == want.count && got.first == want.first &&
                             got.last == want.last,
                         qPrintable(QString("from %1 to %2: %3 crossings, %4 to %5; want %6, %7 "
                                            "to %8")
                                        .arg(first)
                                        .arg(last)
                                        .arg(got.count)
                                        .arg(got.first, 0, 'f', 6)
                                        .arg(got.last, 0, 'f', 6)
                                        .arg(want.count)
                                        .arg(want.first, 0, 'f', 6)
                                        .arg(want.last, 0, 'f', 6)));
                // Measure takes times where RisingCrossings takes indices. The end is exclusive,
                // so it is the stamp of the first sample left out or, at the end of the ring, one
                // past the newest.
                const double end = last < size ? static_cast<double>(ring.Time(last))
                                               : static_cast<double>(ring.Time(size - 1)) + 1;
                const Measurements m =
                    Measure(ring, 0, static_cast<double>(ring.Time(first)), end, rate, hysteresis);
                // count crossings enclose count - 1 periods. The distance is in samples, and
                // dividing by the rate gives seconds: 1428.57 samples at 1000 per second are
                // 1.42857 s. The divisions must keep this order, since the result is compared
                // without a tolerance.
                const double wantPeriod = (want.last - want.first) / (want.count - 1) / rate;
                QVERIFY(m[Quantity::Period].value == wantPeriod);
                QVERIFY(m[Quantity::Frequency].value == 1 / wantPeriod);
            }
        }
    }

    void formatValue_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("Hz") << 7.0 << "Hz"
                            << "7.00 Hz";
        // Three significant digits with a prefix to suit: 0.1429 s is 142.9 ms, rounded to 143.
        QTest::newRow("ms") << 0.1429 << "s"
                            << "143 ms";
        // Without a unit the prefix follows the number directly, with no space.
        QTest::newRow("counts, k") << 12345.0 << ""
                                   << "12.3k";
        QTest::newRow("counts, small") << 143.0 << ""
                                       << "143";
        // The sign is the typographic minus, not the hyphen of the keyboard; the tick labels below
        // use it too.
        QTest::newRow("negative") << -2.5e-6 << "s"
                                  << "−2.50 µs";
        // 999.7 rounds to 1000 at three digits, so the prefix must be chosen after the rounding,
        // or the text would be "1000 Hz".
        QTest::newRow("rounds up a prefix") << 999.7 << "Hz"
                                            << "1.00 kHz";
        QTest::newRow("counts below one") << 0.5 << ""
                                          << "0.500";
        QTest::newRow("zero") << 0.0 << ""
                              << "0.00";
        QTest::newRow("int32") << -2147483648.0 << ""
                               << "−2.15G";
    }
    void formatValue() {
        QFETCH(double, value);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FormatValue(value, unit.toStdString())), text);
    }

    void accessibleText() {
        // Channels are numbered from 0 in the code and from 1 in the text. A value that is missing
        // is replaced in the text by its reason.
        QCOMPARE(AccessibleText(0, Quantity::Frequency, {7.0, {}}),
                 std::string("CH1 frequency 7.00 Hz"));
        QCOMPARE(
            AccessibleText(3, Quantity::Period, {std::nullopt, "less than one period in view"}),
            std::string("CH4 period not measured: less than one period in view"));
    }

    // 16-bit, 24-bit and full int32 values: Auto widens at once, so that
    // nothing is drawn outside its lane.
    void autoRange_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<double>("top");
        QTest::newRow("16-bit") << -32768 << 32767 << 32767.0;
        // One count above the 16-bit range moves on to a range 16 times as wide, with a top of
        // 2^19 - 1.
        QTest::newRow("just beyond 16 bits") << -100 << 32768 << 524287.0;
        QTest::newRow("24-bit") << -8388608 << 8388607 << 8388607.0;
        QTest::newRow("full int32") << INT32_MIN << INT32_MAX << 2147483647.0;
        // The ranges are symmetric about zero, so a low value alone raises the top as well.
        QTest::newRow("int32 low only") << INT32_MIN << 0 << 2147483647.0;
    }
    void autoRange() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(double, top);
        ChannelRange range;
        QCOMPARE(range.Range(), (ValueRange{-32768, 32767}));
        range.See({true, min, max});
        QCOMPARE(range.Range().max, top);
        // The lane begins at 100 and is 50 high, so its pixel rows are 100 to 149; both extremes
        // and zero must fall on them without being clipped.
        for (const int v : {min, max, 0}) {
            const LaneY y = MapToLane(v, range.Range(), 100, 50);
            QVERIFY(!y.clipped);
            QVERIFY2(y.y >= 100 && y.y <= 149, qPrintable(QString::number(y.y)));
        }
        // Says something only in the rows where max is the very top of the range: the value then
        // lies on the lane's first row, 100. In the other rows the value is compared with itself.
        QCOMPARE(MapToLane(max, range.Range(), 100, 50).y,
                 max == range.Range().max ? 100.0 : MapToLane(max, range.Range(), 100, 50).y);
        // Narrowing is asked for, with what is in view.
        range.See({true, -5, 5});
        // See only ever widens here: a small range in view leaves the wide one standing until
        // Narrow is called, so the scale does not jump about with the signal.
        QCOMPARE(range.Range().max, top);
        range.Narrow({true, -5, 5});
        QCOMPARE(range.Range(), (ValueRange{-32768, 32767}));
    }

    void manualRange() {
        ChannelRange range;
        // SetManual returns the reason for refusing, or an empty string when it has taken the
        // range. Equal ends are refused, as a range without height cannot be mapped to a lane.
        QCOMPARE(range.SetManual(10, 10),
                 std::string("the range's least value must be below its greatest"));
        QCOMPARE(range.SetManual(std::nan(""), 10),
                 std::string("the range's ends must be numbers"));
        // A refused range leaves the mode as it was.
        QVERIFY(range.GetMode() == ChannelRange::Mode::Auto);
        QCOMPARE(range.SetManual(-1000, 1000), std::string());
        // In Manual the range stays where it was set, so See reports no change even for the widest
        // values; they are clipped when drawn.
        QVERIFY(!range.See({true, INT32_MIN, INT32_MAX}));
        const LaneY high = MapToLane(INT32_MAX, range.Range(), 0, 101);
        const LaneY low = MapToLane(INT32_MIN, range.Range(), 0, 101);
        const LaneY mid = MapToLane(500, range.Range(), 0, 101);
        // Clipped values are held at the edge rows, here 0 and 100 of a lane 101 high, and
        // flagged. 500 lies a quarter of the way down from 1000 to -1000, so it falls on row 25.
        QVERIFY(high.clipped && high.y == 0);
        QVERIFY(low.clipped && low.y == 100);
        QVERIFY(!mid.clipped && mid.y == 25);
    }

    void fitRange_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("fitMin");
        QTest::addColumn<double>("fitMax");
        // The ends go outward to a round step, here 5000: 20001 is just past 20000 and so needs
        // 25000, while -19987 fits in -20000.
        QTest::newRow("a sine") << -19987.0 << 20001.0 << -20000.0 << 25000.0;
        QTest::newRow("small") << 3.0 << 47.0 << 0.0 << 50.0;
        // A constant has no height to fit, so room is made around it: 1 % of its value to each
        // side, or 1 if the value is zero.
        QTest::newRow("constant") << 1000.0 << 1000.0 << 990.0 << 1010.0;
        QTest::newRow("constant zero") << 0.0 << 0.0 << -1.0 << 1.0;
        // The fitted ends may lie beyond the int32 range, which is why a ValueRange holds doubles.
        QTest::newRow("full int32") << -2147483648.0 << 2147483647.0 << -2.5e9 << 2.5e9;
    }
    void fitRange() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, fitMin);
        QFETCH(double, fitMax);
        ChannelRange range;
        QVERIFY(range.Fit({true, static_cast<int32_t>(min), static_cast<int32_t>(max)}));
        QCOMPARE(range.Range(), (ValueRange{fitMin, fitMax}));
        // Fitting switches to Manual, so the fitted range is not changed by the samples that come
        // after it.
        QVERIFY(range.GetMode() == ChannelRange::Mode::Manual);
        QVERIFY(!MapToLane(min, range.Range(), 0, 80).clipped);
        QVERIFY(!MapToLane(max, range.Range(), 0, 80).clipped);
    }

    void valueTicks_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("labels");
        // The step is the smallest round one that keeps ticks at least 28 pixels apart: 20k is 43
        // pixels in this lane, while 10k would be 21.
        QTest::newRow("16-bit") << -32768.0 << 32767.0 << 140.0 << "−20k 0 20k";
        // A step of 2000 is exactly 28 pixels here and is still accepted. The ends at 5000 get no
        // tick, as they are not multiples of the step.
        QTest::newRow("below 10,000 plain")
            << -5000.0 << 5000.0 << 140.0 << "−4000 −2000 0 2000 4000";
        QTest::newRow("24-bit") << -8388608.0 << 8388607.0 << 140.0 << "−5M 0 5M";
        QTest::newRow("24-bit, tall")
            << -8388608.0 << 8388607.0 << 600.0
            << "−8M −7M −6M −5M −4M −3M −2M −1M 0 1M 2M 3M 4M 5M 6M 7M 8M";
        // Each label picks its own prefix, so M and G stand side by side on one axis.
        QTest::newRow("int32") << -2147483648.0 << 2147483647.0 << 300.0
                               << "−2G −1.5G −1G −500M 0 500M 1G 1.5G 2G";
        QTest::newRow("k") << -1000000.0 << 1000000.0 << 400.0
                           << "−1M −800k −600k −400k −200k 0 200k 400k 600k 800k 1M";
        QTest::newRow("small fitted") << 990.0 << 1010.0 << 140.0 << "990 995 1000 1005 1010";
        // With only 30 pixels, steps of 20k and 50k would be too close, and of the next step only
        // 0 falls inside the range.
        QTest::newRow("short lane") << -32768.0 << 32767.0 << 30.0 << "0";
    }
    void valueTicks() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, height);
        QFETCH(QString, labels);
        QStringList got;
        double previous = -1;
        for (const Tick& t : ValueTicks(min, max, height, 28)) {
            got << t.label;
            // Positions are fractions of the lane and must rise strictly with the value, so two
            // ticks cannot share a place and none lies beyond the end at 1.
            QVERIFY(t.at > previous && t.at <= 1);
            previous = t.at;
        }
        QCOMPARE(got.join(QLatin1Char(' ')), labels);
    }
};

QTEST_GUILESS_MAIN(TestScopeInstrument)
#include "tst_scope_instrument.moc"
