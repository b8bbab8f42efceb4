// The live view's pure parts: the envelope per pixel column, the ring of
// samples, the axes' steps and labels, and the command line.
#include "Axes.h"
#include "Envelope.h"
#include "Options.h"
#include "SampleRing.h"
#include "TracePlot.h"

#include <QTest>

namespace {

// A sample at time stamp t with CH1 = v (the others -v, 0, t's low word).
Sample At(uint64_t t, int32_t v) {
    // The 64-bit stamp is split as the device words carry it, low half first: 0x100000001 becomes
    // 1 and 1. The negated channel means v must stay above the lowest int32, whose negation
    // overflows.
    return {static_cast<int32_t>(t & 0xffffffffU), static_cast<int32_t>(t >> 32), v, -v, 0,
            static_cast<int32_t>(t & 0xffff)};
}

// Columns as text: "." empty, "min:max" filled, with "~" before a joined one.
QString Describe(const std::vector<Column>& columns) {
    // Minimum and maximum are printed even when equal, so a lone sample of 5 reads "5:5". No
    // columns at all give an empty string, which the "no width" row relies on.
    QStringList parts;
    for (const Column& c : columns)
        parts << (!c.filled
                      ? QStringLiteral(".")
                      : QStringLiteral("%1%2:%3").arg(c.joined ? "~" : "").arg(c.min).arg(c.max));
    return parts.join(QLatin1Char(' '));
}

} // namespace

using Points = QList<QPair<qulonglong, int>>;

// Qt Test runs a slot once for each row that its _data partner adds, and fetches the cells by
// column name and type. A name in QFETCH must therefore match addColumn exactly. Slots without a
// partner run once with their samples written inline.
class TestScopeTables : public QObject {
    Q_OBJECT

private slots:
    void envelope_data() {
        QTest::addColumn<Points>("samples");
        QTest::addColumn<qulonglong>("end");
        QTest::addColumn<qulonglong>("span");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("columns");
        // Stamps 0 to 7 without a gap, so a break in the trace can come from the view alone and
        // not from the samples.
        const Points eight{{0, 5}, {1, -3}, {2, 7}, {3, 0}, {4, 1}, {5, 2}, {6, -9}, {7, 4}};
        // A span of 8 over 4 columns gives 2 stamps a column: 5 and -3 make "-3:5", 7 and 0 make
        // "0:7". Each column after the first is joined, because its first stamp follows directly
        // on the last one before it.
        QTest::newRow("two samples a column")
            << eight << 8ULL << 8ULL << 4 << "-3:5 ~0:7 ~1:2 ~-9:4";
        QTest::newRow("one a column")
            << eight << 8ULL << 8ULL << 8 << "5:5 ~-3:-3 ~7:7 ~0:0 ~1:1 ~2:2 ~-9:-9 ~4:4";
        QTest::newRow("all in one") << eight << 8ULL << 8ULL << 1 << "-9:7";
        // Stamp 1 falls in column 1 * 6 / 2 = 3. It is still joined across the two empty columns,
        // since joining depends on consecutive stamps and not on neighbouring columns.
        QTest::newRow("fewer samples than columns")
            << Points{{0, 1}, {1, 2}} << 2ULL << 2ULL << 6 << "1:1 . . ~2:2 . .";
        // The view starts at 2 - 8 = -6, before any stamp can exist. Stamps 0 and 1 lie 6 and 7
        // into the span, and at 2 a column both land in column 3.
        QTest::newRow("span longer than the record")
            << Points{{0, 1}, {1, 2}} << 2ULL << 8ULL << 4 << ". . . 1:2";
        // The view covers stamps 4 to 7. Its first column is not joined although the ring still
        // holds stamp 3, because that sample lies outside the view.
        QTest::newRow("older samples scrolled out") << eight << 8ULL << 4ULL << 2 << "1:2 ~-9:4";
        // Stamp 6 does not follow on 1, so the last column carries no "~" and no line may be drawn
        // over the missing stretch.
        QTest::newRow("a gap in the time stamps breaks the trace")
            << Points{{0, 1}, {1, 2}, {6, 3}, {7, 4}} << 8ULL << 8ULL << 4 << "1:2 . . 3:4";
        // Stamps 0 and 2 share the single column, and the missing stamp 1 between them neither
        // splits it nor empties it.
        QTest::newRow("gap within a column is still one column")
            << Points{{0, 1}, {2, 9}} << 4ULL << 4ULL << 1 << "1:9";
        QTest::newRow("no samples") << Points{} << 8ULL << 8ULL << 3 << ". . .";
        QTest::newRow("no width") << eight << 8ULL << 8ULL << 0 << "";
        // The limits of 16 bits on CH1. The second channel gets the negated values, so it also
        // sees 32768, one past what 16 bits hold.
        QTest::newRow("extremes") << Points{{0, -32768}, {1, 32767}} << 2ULL << 2ULL << 1
                                  << "-32768:32767";
    }
    void envelope() {
        QFETCH(Points, samples);
        QFETCH(qulonglong, end);
        QFETCH(qulonglong, span);
        QFETCH(int, width);
        QFETCH(QString, columns);
        // Larger than the longest row's eight samples, so nothing is overwritten and a missing
        // sample can be blamed on the envelope.
        SampleRing ring(64);
        for (const auto& [t, v] : samples)
            ring.Append(At(t, v));
        // End and span are converted to double before the subtraction. As unsigned numbers 2 - 8
        // would wrap to a huge start, and the view reaching back before zero could not be tested.
        QCOMPARE(Describe(Envelope(ring, 0,
                                   View{static_cast<double>(end) - static_cast<double>(span),
                                        static_cast<double>(span), width})),
                 columns);
    }

    // The view used below is start 100, span 100 and width 10, so a column covers 10 stamps. The
    // view is half open: 199 gives 99 * 10 / 100 = 9.9, column 9, while 200 is already outside and
    // gives -1, as does 99.
    void columnOf_data() {
        QTest::addColumn<qulonglong>("time");
        QTest::addColumn<int>("column");
        QTest::newRow("first of the view") << 100ULL << 0;
        QTest::newRow("last of the view") << 199ULL << 9;
        QTest::newRow("before the view") << 99ULL << -1;
        QTest::newRow("at the end, not in it") << 200ULL << -1;
        QTest::newRow("middle") << 150ULL << 5;
    }
    void columnOf() {
        QFETCH(qulonglong, time);
        QFETCH(int, column);
        QCOMPARE(ColumnOf(static_cast<uint64_t>(time), View{100, 100, 10}), column);
    }

    void extremes() {
        SampleRing ring(16);
        for (const auto& [t, v] : Points{{0, 50}, {1, -4}, {2, 8}, {3, 3}})
            ring.Append(At(t, v));
        const Extremes all = SpanExtremes(ring, 0, View{0, 4, 1});
        QVERIFY(all.any);
        QCOMPARE(all.min, -4);
        QCOMPARE(all.max, 50);
        // Channel index 1 holds the negated values, and the view from 2 takes in stamps 2 and 3.
        // The extremes are therefore -8 and -3, which also shows that the larger values at stamps
        // 0 and 1 are left out.
        const Extremes last2 = SpanExtremes(ring, 1, View{2, 2, 1});
        QCOMPARE(last2.min, -8);
        QCOMPARE(last2.max, -3);
        // A view wholly past the newest sample has no extremes. The flag says so, and min and max
        // are not looked at.
        QVERIFY(!SpanExtremes(ring, 0, View{36, 4, 1}).any);
    }

    // Each row must leave at least one sample held, and the oldest held stamp must be above 0. The
    // loop in ring() starts one below that stamp, and from 0 it would wrap to the largest 64-bit
    // value and check nothing.
    void ring_data() {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<Points>("samples");
        QTest::addColumn<QString>("held");
        QTest::newRow("under capacity") << 4 << Points{{1, 10}, {2, 20}} << "1:10 2:20";
        QTest::newRow("wrapped, oldest lost")
            << 3 << Points{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}} << "3:3 4:4 5:5";
        // Going from 6 back to 2 drops everything held before, so the stamps in the ring always
        // rise. The binary search behind a lower bound needs that order.
        QTest::newRow("a step back starts again")
            << 4 << Points{{5, 1}, {6, 2}, {2, 3}, {3, 4}} << "2:3 3:4";
        // An equal stamp counts as a step back too: the first sample at 5 is dropped and the
        // second kept, so no stamp occurs twice.
        QTest::newRow("a repeated stamp starts again") << 4 << Points{{5, 1}, {5, 2}} << "5:2";
        // Both words must be put together again: 0x100000000 has a low word of 0, and its high
        // word of 1 makes it 4294967296.
        QTest::newRow("64-bit stamps")
            << 2 << Points{{0x100000000ULL, 7}, {0x100000001ULL, 8}} << "4294967296:7 4294967297:8";
        // Consecutive stamps form the runs 1-2, 5-7, 9, 11 and 20. Reading back by index must give
        // each stamp exactly, whatever run it falls in.
        QTest::newRow("gaps and uneven steps")
            << 8 << Points{{1, 1}, {2, 2}, {5, 3}, {6, 4}, {7, 5}, {9, 6}, {11, 7}, {20, 8}}
            << "1:1 2:2 5:3 6:4 7:5 9:6 11:7 20:8";
        // With room for three, four of the seven samples are lost. The loss ends inside the run
        // 10-12, so 10 goes while 11 and 12 keep their own stamps.
        QTest::newRow("wrapped through runs")
            << 3 << Points{{1, 1}, {3, 2}, {4, 3}, {10, 4}, {11, 5}, {12, 6}, {14, 7}}
            << "11:5 12:6 14:7";
        // Held in 16 bits until a value needs more: those before keep theirs.
        QTest::newRow("a value past 16 bits")
            << 4 << Points{{1, 5}, {2, -32768}, {3, 70000}, {4, -40000}}
            << "1:5 2:-32768 3:70000 4:-40000";
        // 32768 is the first value above the 16-bit maximum. It has itself been overwritten by the
        // end, and the three samples left must still read correctly.
        QTest::newRow("past 16 bits, wrapped")
            << 3 << Points{{1, 32767}, {2, 32768}, {3, 1}, {4, -2}, {5, 3}} << "3:1 4:-2 5:3";
        // The steps are 2, 4 and 8, so no two stamps are consecutive and each overwritten sample
        // takes a whole run with it.
        QTest::newRow("one sample a run, wrapped")
            << 2 << Points{{1, 1}, {3, 2}, {7, 3}, {15, 4}} << "7:3 15:4";
    }
    void ring() {
        QFETCH(int, capacity);
        QFETCH(Points, samples);
        QFETCH(QString, held);
        SampleRing ring(static_cast<std::size_t>(capacity));
        for (const auto& [t, v] : samples)
            ring.Append(At(t, v));
        QStringList got;
        // Index 0 is the oldest sample held, not the first slot written, so a wrapped ring still
        // reads in order of time.
        for (std::size_t i = 0; i < ring.Size(); ++i)
            got << QStringLiteral("%1:%2").arg(ring.Time(i)).arg(ring.Value(0, i));
        QCOMPARE(got.join(QLatin1Char(' ')), held);
        QCOMPARE(ring.LowerBound(0), std::size_t{0});
        // The largest 64-bit time lies above every stamp in the rows. The answer is then Size(),
        // one past the last valid index, which a caller must not read without a check.
        QCOMPARE(ring.LowerBound(~0ULL), ring.Size());
        // Every time from before the oldest held to past the newest, against
        // a walk.
        for (uint64_t t = ring.Time(0) - 1; t <= samples.back().first + 1; ++t) {
            // The count of held samples earlier than t is by definition the index of the first one
            // at or after t. Times inside gaps are checked this way as well.
            std::size_t walk = 0;
            while (walk < ring.Size() && ring.Time(walk) < t)
                ++walk;
            QCOMPARE(ring.LowerBound(t), walk);
        }
    }

    void spanSteps_data() {
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");
        QTest::addColumn<QString>("steps");
        // The steps go 1, 2, 5 in each decade. 60 is not in that series, but the upper limit is
        // offered all the same as the last choice.
        QTest::newRow("the scope's")
            << 0.1 << 60.0 << "0.1 s,0.2 s,0.5 s,1 s,2 s,5 s,10 s,20 s,50 s,60 s";
        // 10 is both a step and the upper limit, and it must appear once.
        QTest::newRow("ending on a step") << 1.0 << 10.0 << "1 s,2 s,5 s,10 s";
        QTest::newRow("milliseconds") << 0.001 << 0.01 << "0.001 s,0.002 s,0.005 s,0.01 s";
        // No step of the series lies between 3 and 4, so the upper limit is the sole choice. The
        // list is not empty even then.
        QTest::newRow("between steps") << 3.0 << 4.0 << "4 s";
    }
    void spanSteps() {
        QFETCH(double, least);
        QFETCH(double, most);
        QFETCH(QString, steps);
        QStringList got;
        // Comparing the labels rather than the numbers keeps rounding in a value such as 0.1 from
        // failing the test, and checks the text along with it.
        for (const double s : SpanSteps(least, most))
            got << SpanText(s);
        QCOMPARE(got.join(QLatin1Char(',')), steps);
    }

    // A span has ten divisions, and ticks stand on whole multiples of a division rather than at
    // the view's start. firstAt is the first tick's place as a share of the span, 0 at the left
    // edge and 1 at the right.
    void timeTicks_data() {
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("span");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<double>("firstAt");
        QTest::newRow("5 s on the division")
            << 10.0 << 5.0 << "5.0 5.5 6.0 6.5 7.0 7.5 8.0 8.5 9.0 9.5 10.0" << 0.0;
        // The view runs from 5.2 to 10.2 with divisions of 0.5. The first multiple inside is 5.5,
        // at (5.5 - 5.2) / 5 = 0.06, and ten ticks fit instead of eleven.
        QTest::newRow("5 s between divisions")
            << 10.2 << 5.0 << "5.5 6.0 6.5 7.0 7.5 8.0 8.5 9.0 9.5 10.0" << 0.06;
        // The division is 0.01, so the labels need two decimals. The 60 s row has a division of 6
        // and needs none.
        QTest::newRow("0.1 s") << 1.0 << 0.1
                               << "0.90 0.91 0.92 0.93 0.94 0.95 0.96 0.97 0.98 0.99 1.00" << 0.0;
        QTest::newRow("60 s") << 60.0 << 60.0 << "0 6 12 18 24 30 36 42 48 54 60" << 0.0;
        // The view starts at -1.0, before time zero. The tick at zero must read "0.0", without the
        // minus sign that a tiny negative rounding error would give it.
        QTest::newRow("before the start")
            << 1.0 << 2.0 << "-1.0 -0.8 -0.6 -0.4 -0.2 0.0 0.2 0.4 0.6 0.8 1.0" << 0.0;
    }
    void timeTicks() {
        QFETCH(double, end);
        QFETCH(double, span);
        QFETCH(QString, labels);
        QFETCH(double, firstAt);
        const std::vector<Tick> ticks = TimeTicks(end, span);
        QStringList got;
        for (const Tick& t : ticks)
            got << t.label;
        QCOMPARE(got.join(QLatin1Char(' ')), labels);
        // front() needs a tick to be there. The label comparison above ends the test on a
        // mismatch, and no row expects an empty list.
        QVERIFY2(std::abs(ticks.front().at - firstAt) < 1e-9,
                 qPrintable(QString::number(ticks.front().at)));
        for (const Tick& t : ticks)
            QVERIFY(t.at >= -1e-9 && t.at <= 1 + 1e-9);
    }

    // Far from zero a double's steps are coarser than a division: the
    // divisions are still at most eleven, on the axis.
    void timeTicksFarFromZero() {
        // Above 2^53, about 9e15, doubles cannot hold every whole number. Near 1.8e16 neighbours
        // are 2 apart while a division is 0.5, so adding a division to a time may not change it,
        // and the number of ticks must be bounded some other way.
        const std::vector<Tick> ticks = TimeTicks(1.8e16, 5);
        QVERIFY(!ticks.empty() && ticks.size() <= 11);
        for (const Tick& t : ticks)
            QVERIFY(t.at >= -1e-9 && t.at <= 1 + 1e-9);
    }

    // The rate in a row that expects an error is a filler, because options() compares rate and
    // rest just where no error is expected.
    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("rest");
        QTest::newRow("none") << QStringList{} << 1000 << "" << QStringList{};
        QTest::newRow("--rate HZ") << QStringList{"--rate", "250"} << 250 << "" << QStringList{};
        QTest::newRow("--rate=HZ") << QStringList{"--rate=2000"} << 2000 << "" << QStringList{};
        QTest::newRow("zero") << QStringList{"--rate", "0"} << 1000
                              << "--rate: '0' is not a whole number of Hz from 1 to 100000"
                              << QStringList{};
        // One above the highest rate allowed. The message quotes the value as typed, without the
        // option's name and "=".
        QTest::newRow("too high") << QStringList{"--rate=100001"} << 1000
                                  << "--rate: '100001' is not a whole number of Hz from 1 to 100000"
                                  << QStringList{};
        QTest::newRow("not a number")
            << QStringList{"--rate", "1k"} << 1000
            << "--rate: '1k' is not a whole number of Hz from 1 to 100000" << QStringList{};
        QTest::newRow("missing value") << QStringList{"--rate"} << 1000
                                       << "option '--rate' needs a value, in Hz" << QStringList{};
        // The value "xcb" has to stay with its option in rest. Taken alone it would look like a
        // recording's file name.
        QTest::newRow("Qt's left to Qt") << QStringList{"-platform", "xcb", "--rate", "5"} << 5
                                         << "" << QStringList{"-platform", "xcb"};
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(int, rate);
        QFETCH(QString, error);
        QFETCH(QStringList, rest);
        // The list starts with the program's name, as a command line does. The parser leaves it
        // out of rest, which the "none" row shows by expecting an empty list.
        const ScopeOptions o = ParseScopeOptions(QStringList{"tarvik-scope"} + args);
        QCOMPARE(o.error, error);
        if (error.isEmpty()) {
            QCOMPARE(o.rate, rate);
            QCOMPARE(o.rest, rest);
        }
    }

    // The view's options: each value and each error, the error naming it.
    void viewOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << ""
                              << "";
        QTest::newRow("span") << QStringList{"--span", "0.1"} << "span 0.1"
                              << "";
        QTest::newRow("span=") << QStringList{"--span=60"} << "span 60"
                               << "";
        QTest::newRow("span between the steps") << QStringList{"--span", "3"} << "span 3"
                                                << "";
        QTest::newRow("span of a recording") << QStringList{"--span=0.0125"} << "span 0.0125"
                                             << "";
        // "inf" needs its own refusal, since Qt's number parsing accepts it and it is above 0.
        // "-1" shows that the argument after --span is taken as its value even with a leading
        // dash.
        for (const char* bad : {"5s", "0", "-1", "inf", ""})
            QTest::addRow("span %s", bad)
                << QStringList{"--span", bad} << ""
                << QStringLiteral("--span: '%1' is not a time in seconds above 0").arg(bad);
        // Live, from ten samples' time at the rate to the history kept.
        QTest::newRow("span, ten samples") << QStringList{"--span", "0.01"} << "span 0.01"
                                           << "";
        // 3600 is the history kept when --keep is absent, and a span of exactly that length is
        // allowed. The option itself stays unset, so the expected text has no "keep".
        QTest::newRow("span, the history kept") << QStringList{"--span", "3600"} << "span 3600"
                                                << "";
        // Ten samples at 100000 Hz take 10 / 100000 = 0.0001 s. The rate comes after the span
        // here, so the limits can be checked only once all arguments are read.
        QTest::newRow("span, ten samples at --rate given after it")
            << QStringList{"--span", "0.0001", "--rate", "100000"} << "span 0.0001"
            << "";
        QTest::newRow("span, a day kept")
            << QStringList{"--keep", "86400", "--span=86400"} << "span 86400 keep 86400"
            << "";
        // The placeholders are the span as typed, the time of ten samples at the rate, and the
        // history kept. At the default 1000 Hz the lower limit is 10 / 1000 = 0.01.
        const QString undrawn = "--span: '%1' is not a time in seconds from %2 to %3 (ten samples "
                                "at --rate to --keep)";
        // 1e308 is still a finite double, so it passes the test for a number above 0 and is
        // stopped by the upper limit.
        QTest::newRow("span 1e308")
            << QStringList{"--span", "1e308"} << "" << undrawn.arg("1e308", "0.01", "3600");
        QTest::newRow("span, past the history kept")
            << QStringList{"--span", "3600.5"} << "" << undrawn.arg("3600.5", "0.01", "3600");
        QTest::newRow("span, past --keep given after it")
            << QStringList{"--span=61", "--keep", "60"} << "" << undrawn.arg("61", "0.01", "60");
        QTest::newRow("span, under ten samples")
            << QStringList{"--span", "0.009"} << "" << undrawn.arg("0.009", "0.01", "3600");
        // At 10 Hz ten samples take 1 s, so half a second is too short although it would do at the
        // default rate.
        QTest::newRow("span, under ten samples at --rate")
            << QStringList{"--rate", "10", "--span", "0.5"} << ""
            << undrawn.arg("0.5", "1", "3600");
        // With a recording named, neither live limit applies, even though the file comes after the
        // span. "1e+308" is merely how Qt prints the number back.
        QTest::newRow("span of a recording, any above 0")
            << QStringList{"--span", "1e308", "run.sr"} << "span 1e+308 file run.sr"
            << "";
        QTest::newRow("keep") << QStringList{"--keep", "600"} << "keep 600"
                              << "";
        QTest::newRow("keep a day") << QStringList{"--keep=86400"} << "keep 86400"
                                    << "";
        for (const char* bad : {"0", "86401", "-5", "1h"})
            QTest::addRow("keep %s", bad)
                << QStringList{"--keep", bad} << ""
                << QStringLiteral("--keep: '%1' is not a time in seconds above 0, at most 86400")
                       .arg(bad);
        QTest::newRow("a recording") << QStringList{"run.sr"} << "file run.sr"
                                     << "";
        // 0 is a valid start and must differ from no --from at all, which is why the field is an
        // optional and not a plain number.
        QTest::newRow("a recording, from")
            << QStringList{"--from", "0", "run.sr"} << "from 0 file run.sr"
            << "";
        QTest::newRow("from, after the recording")
            << QStringList{"run.sr", "--from=12.5"} << "from 12.5 file run.sr"
            << "";
        for (const char* bad : {"-0.5", "x"})
            QTest::addRow("from %s", bad)
                << QStringList{"--from", bad, "run.sr"} << ""
                << QStringLiteral("--from: '%1' is not a time in seconds from 0").arg(bad);
        QTest::newRow("from without a recording")
            << QStringList{"--from", "3"} << ""
            << "--from needs FILE, a recording: the live view starts at the newest sample";
        QTest::newRow("a second recording") << QStringList{"a.sr", "b.sr"} << ""
                                            << "unexpected argument 'b.sr'";
        // A mistyped option is named, not left to Qt with its value taken as FILE.
        QTest::newRow("unknown option") << QStringList{"--spann", "1", "run.sr"} << ""
                                        << "unknown option '--spann'";
        QTest::newRow("unknown option with its value") << QStringList{"run.sr", "--spann=1"} << ""
                                                       << "unknown option '--spann=1'";
        QTest::newRow("unknown short option") << QStringList{"-x"} << ""
                                              << "unknown option '-x'";
        // An option written with "=" carries its value with it and the flags take none, so none of
        // them may swallow the argument that follows. Otherwise run.sr would be lost as the
        // recording.
        QTest::newRow("Qt's flags and options with '='")
            << QStringList{"-reverse", "--style=fusion", "-nograb", "run.sr"}
            << "file run.sr rest -reverse --style=fusion -nograb"
            << "";
        // These two take the next argument as their value, with one dash or two. Both parts go to
        // rest in their order, and the first free argument after them is the recording.
        QTest::newRow("Qt's option's value is not the recording")
            << QStringList{"-platform", "offscreen", "--qwindowtitle", "t", "run.sr"}
            << "file run.sr rest -platform offscreen --qwindowtitle t"
            << "";
        // The ending is matched whatever its case, while the path is kept as typed, directory
        // included.
        for (const char* out : {"view.png", "view.SVG", "dir/data.Csv"})
            QTest::addRow("export %s", out)
                << QStringList{"run.sr", "--export", out}
                << QStringLiteral("file run.sr export %1").arg(out) << "";
        // ".png" has an ending but no name before it, and "png" is a name without an ending. Both
        // are refused like an unknown format.
        for (const char* bad : {"view.jpg", "view", ".png", "png"})
            QTest::addRow("export %s", bad)
                << QStringList{"run.sr", "--export", bad} << ""
                << QStringLiteral("--export: '%1' is not a file name ending in .png, .svg or .csv")
                       .arg(bad);
        QTest::newRow("export without a recording")
            << QStringList{"--export", "view.png"} << ""
            << "--export needs FILE, the recording to draw or write";
        QTest::newRow("reset") << QStringList{"--reset"} << "reset"
                               << "";
        // The text has one digit per channel, CH1 first, so "1,3" gives 1010.
        QTest::newRow("show") << QStringList{"--show", "1,3"} << "show 1010"
                              << "";
        QTest::newRow("show one") << QStringList{"--show=4"} << "show 0001"
                                  << "";
        const QString badShow = "--show: '%1' is not a list of channels 1 to 4, as in 1,3";
        QTest::newRow("show 5") << QStringList{"--show", "1,5"} << "" << badShow.arg("1,5");
        QTest::newRow("show empty") << QStringList{"--show", ""} << "" << badShow.arg("");
        QTest::newRow("show trailing comma")
            << QStringList{"--show", "2,"} << "" << badShow.arg("2,");
        QTest::newRow("range auto") << QStringList{"--range", "2=auto"} << "range2 auto"
                                    << "";
        // The first "=" in "--range=4=0:1.5" ends the option and the second ends the channel. A
        // repeated --range adds to the earlier ones, and CH1 keeps its range when CH4 gets one.
        QTest::newRow("range manual, repeated")
            << QStringList{"--range", "1=-8388608:8388607", "--range=4=0:1.5"}
            << "range1 -8388608:8388607 range4 0:1.5"
            << "";
        const QString badRange = "--range: '%1' is not CH=auto or CH=MIN:MAX, as in "
                                 "2=-8000000:8000000 (CH 1 to 4, MIN below MAX)";
        // Equal limits are refused like reversed ones, since a range of no height cannot be mapped
        // to a lane. "1=:5" shows that neither limit may be left out.
        for (const char* bad : {"5=auto", "1=10:10", "1=10:-10", "1=a:b", "1", "1=-5", "1=:5"})
            QTest::addRow("range %s", bad)
                << QStringList{"--range", bad} << "" << badRange.arg(bad);
        QTest::newRow("trigger") << QStringList{"--trigger", "2,falling,-1000.5"}
                                 << "trigger 2 falling -1000.5"
                                 << "";
        const QString badTrigger =
            "--trigger: '%1' is not CH,rising|falling,LEVEL, as in 1,rising,0";
        for (const char* bad : {"0,rising,0", "1,up,0", "1,rising", "1,rising,x", "1,rising,0,0"})
            QTest::addRow("trigger %s", bad)
                << QStringList{"--trigger", bad} << "" << badTrigger.arg(bad);
        QTest::newRow("trigger mode")
            << QStringList{"--trigger", "1,rising,0", "--trigger-mode", "single"}
            << "trigger 1 rising 0 mode single"
            << "";
        QTest::newRow("trigger mode, bad")
            << QStringList{"--trigger", "1,rising,0", "--trigger-mode", "roll"} << ""
            << "--trigger-mode: 'roll' is not auto, normal or single";
        // The mode itself is valid here. What is refused is the combination, so the message names
        // the option that is lacking and not the value.
        QTest::newRow("trigger mode without a trigger")
            << QStringList{"--trigger-mode", "normal"} << ""
            << "--trigger-mode needs --trigger CH,rising|falling,LEVEL: without a trigger the "
               "view rolls";
        QTest::newRow("position") << QStringList{"--trigger", "1,rising,0", "--position", "10"}
                                  << "trigger 1 rising 0 position 10"
                                  << "";
        // 9.9 and 90.5 lie just outside the limits. The texts go in through "%s" because a "%" in
        // the row name's own format would be read as a conversion.
        for (const char* bad : {"9.9", "90.5", "50%"})
            QTest::addRow("position %s", bad)
                << QStringList{"--trigger", "1,rising,0", "--position", bad} << ""
                << QStringLiteral("--position: '%1' is not a share of the span from 10 to 90 (per "
                                  "cent)")
                       .arg(bad);
        QTest::newRow("position without a trigger")
            << QStringList{"--position", "50"} << ""
            << "--position needs --trigger CH,rising|falling,LEVEL: without a trigger the view "
               "rolls";
        QTest::newRow("a value missing") << QStringList{"--show"} << ""
                                         << "option '--show' needs a value, a list of channels";
    }
    void viewOptions() {
        QFETCH(QStringList, args);
        QFETCH(QString, view);
        QFETCH(QString, error);
        const ScopeOptions o = ParseScopeOptions(QStringList{"tarvik-scope"} + args);
        QCOMPARE(o.error, error);
        // Once an error is reported the other fields are not checked, so the rows with errors
        // leave the view text empty.
        if (!error.isEmpty())
            return;
        // Only what was set is written, so an option set by mistake shows up as an extra word and
        // fails the comparison. The order is that of the lines below, not that of the arguments,
        // and the rows must follow it.
        QStringList got;
        if (o.span)
            got << QStringLiteral("span %1").arg(*o.span);
        if (o.shown) {
            QString bits;
            for (const bool s : *o.shown)
                bits += s ? '1' : '0';
            got << QStringLiteral("show %1").arg(bits);
        }
        for (int c = 0; c < 4; ++c) {
            // ranges counts channels from 0, so 1 is added for the text, while the trigger's
            // channel below already counts from 1. Twelve digits are asked for because the default
            // six would turn 8388607 into 8.38861e+06.
            if (const auto& r = o.ranges.at(static_cast<std::size_t>(c)))
                got << QStringLiteral("range%1 %2")
                           .arg(c + 1)
                           .arg(r->automatic ? QStringLiteral("auto")
                                             : QStringLiteral("%1:%2").arg(
                                                   QString::number(r->min, 'g', 12),
                                                   QString::number(r->max, 'g', 12)));
        }
        if (o.trigger)
            got << QStringLiteral("trigger %1 %2 %3")
                       .arg(o.trigger->channel)
                       .arg(o.trigger->rising ? "rising" : "falling")
                       .arg(o.trigger->level);
        if (o.triggerMode)
            got << QStringLiteral("mode %1").arg(
                *o.triggerMode == TriggerModeOption::Single   ? "single"
                : *o.triggerMode == TriggerModeOption::Normal ? "normal"
                                                              : "auto");
        if (o.position)
            got << QStringLiteral("position %1").arg(*o.position);
        if (o.keep)
            got << QStringLiteral("keep %1").arg(*o.keep);
        if (o.from)
            got << QStringLiteral("from %1").arg(*o.from);
        if (!o.file.isEmpty())
            got << QStringLiteral("file %1").arg(o.file);
        if (!o.exportPath.isEmpty())
            got << QStringLiteral("export %1").arg(o.exportPath);
        if (o.reset)
            got << QStringLiteral("reset");
        if (!o.rest.isEmpty())
            got << QStringLiteral("rest %1").arg(o.rest.join(QLatin1Char(' ')));
        QCOMPARE(got.join(QLatin1Char(' ')), view);
    }

    void hoverText() {
        SampleRing ring(8);
        for (const auto& [t, v] : Points{{1000, 1}, {1001, 2}, {1005, 3}})
            ring.Append(At(t, v));
        // The time is the stamp divided by the rate, 1001 / 1000 = 1.001 s. CH4 shows 1001 because
        // At() puts the stamp's low word there.
        QCOMPARE(HoverText(ring, 1001, 1000),
                 QStringLiteral("1.001 s   CH1 2   CH2 -2   CH3 0   CH4 1001"));
        // No sample has stamp 1004, so the text gives the next one, at 1005, with that sample's
        // own time and not the time asked for.
        QCOMPARE(HoverText(ring, 1004, 1000),
                 QStringLiteral("1.005 s   CH1 3   CH2 -3   CH3 0   CH4 1005"));
        // A time before the oldest sample gives the oldest, while an empty ring, in the last
        // check, gives no text at all.
        QCOMPARE(HoverText(ring, 0, 1000),
                 QStringLiteral("1.000 s   CH1 1   CH2 -1   CH3 0   CH4 1000"));
        QCOMPARE(HoverText(SampleRing(4), 0, 1000), QString());
    }
};

// This main makes a QCoreApplication, so the tests run without a display, but no widget may be
// created in them. The moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestScopeTables)
#include "tst_scope_tables.moc"
