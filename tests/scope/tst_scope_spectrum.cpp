// The spectrum's parts that the accuracy table (test_spectrum.py) does not
// reach: averaging across frames, the sizes and names taken, the units, and
// spectra made on several threads at once, their plans made meanwhile.
#include "Spectrum.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Built by hand with no transform run, so the averaging tests know each bin exactly. The number of
// bins need not match fft: Frame({1.0}) has one bin yet says 256.
Spectrum Frame(std::vector<double> power, std::size_t fft = 256, double rate = 1000) {
    Spectrum s;
    s.rate = rate;
    s.fftSize = fft;
    s.segment = fft;
    s.segments = 1;
    s.window = SpectrumWindow::Hann;
    s.enbw = 1.5;
    s.power = std::move(power);
    return s;
}

// cycles counts over the whole of n, so the frequency is cycles * rate / n: Tone(5000, 10) taken
// at 1000 Hz is a 2 Hz sine of peak 1000.
std::vector<double> Tone(std::size_t n, double cycles) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 1000 * std::sin(2 * std::numbers::pi * cycles * static_cast<double>(i) /
                               static_cast<double>(n));
    return v;
}

} // namespace

// Qt Test runs each slot ending in _data first, then its namesake once per row. The class has no
// fields, so every row builds what it needs and none depends on another having run.
class TestSpectrum : public QObject {
    Q_OBJECT

private slots:
    // Frames of one bin each, 1, 3, 2, 6 added in turn: what each mode
    // holds after them, and how many it counts.
    void averaging_data() {
        // The mode travels as an int, which needs no metatype declared for the enum; averaging()
        // casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("off: the last") << int(Averaging::Off) << 4 << 6.0 << 1;
        QTest::newRow("linear over 4: the mean") << int(Averaging::Linear) << 4 << 3.0 << 4;
        // Complete at the 2nd (mean 2); the 3rd and 4th not taken.
        QTest::newRow("linear over 2: held once complete")
            << int(Averaging::Linear) << 2 << 2.0 << 2;
        // 1, then (1+3)/2 = 2, then weight 1/2: 2, then 4.
        QTest::newRow("exponential over 2") << int(Averaging::Exponential) << 2 << 4.0 << 4;
        // The largest frame is also the last, so the power is 6 as with averaging off; the count,
        // 4 against 1, tells the two apart.
        QTest::newRow("peak hold") << int(Averaging::PeakHold) << 4 << 6.0 << 4;
    }
    void averaging() {
        QFETCH(int, mode);
        QFETCH(int, frames);
        QFETCH(double, expected);
        QFETCH(int, count);
        SpectrumAverage average;
        average.Set(static_cast<Averaging>(mode), frames);
        for (const double p : {1.0, 3.0, 2.0, 6.0})
            average.Add(Frame({p}));
        QCOMPARE(average.Result().power.at(0), expected);
        QCOMPARE(average.Count(), count);
        // After a reset the next frame stands alone in every mode: 5 is neither weighed against
        // the old exponential 4 nor turned away by a linear average that was already complete.
        average.Reset();
        QCOMPARE(average.Count(), 0);
        QVERIFY(average.Result().power.empty());
        average.Add(Frame({5.0}));
        QCOMPARE(average.Result().power.at(0), 5.0);
    }

    // A frame of another size, rate or window starts the average afresh; a
    // change of mode or count resets it.
    void averagingRestarts_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("size") << 0;
        QTest::newRow("rate") << 1;
        QTest::newRow("window") << 2;
        QTest::newRow("mode") << 3;
    }
    void averagingRestarts() {
        QFETCH(int, change);
        SpectrumAverage average;
        // Eight is more than the frames added here, so the average is still incomplete when the
        // differing frame comes.
        average.Set(Averaging::Linear, 8);
        average.Add(Frame({1.0, 1.0}));
        average.Add(Frame({3.0, 3.0}));
        QCOMPARE(average.Count(), 2);
        Spectrum other = Frame({10.0, 10.0});
        // Only fftSize changes, the power still has two bins: a differing size has to be seen from
        // the field, not from the number of bins.
        if (change == 0)
            other.fftSize = 512;
        if (change == 1)
            other.rate = 2000;
        if (change == 2)
            other.window = SpectrumWindow::FlatTop;
        if (change == 3)
            average.Set(Averaging::PeakHold, 8);
        average.Add(other);
        // The count is needed beside the power: under peak hold 10 would be the result even if the
        // earlier 1 and 3 had been kept. A linear mean carried on would give 14 / 3 and a count of
        // 3.
        QCOMPARE(average.Count(), 1);
        QCOMPARE(average.Result().power.at(0), 10.0);
    }

    void averagingCounts() {
        SpectrumAverage average;
        average.Set(Averaging::Linear, 0);
        QCOMPARE(average.Frames(), LeastAveraged);
        average.Set(Averaging::Linear, 5000);
        QCOMPARE(average.Frames(), MostAveraged);
    }

    void sizes_data() {
        QTest::addColumn<qulonglong>("asked");
        QTest::addColumn<qulonglong>("samples");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<bool>("valid");
        // Asked 0 means automatic: the largest power of two not above the samples, here 4096 as
        // 8192 exceeds 5000.
        QTest::newRow("auto, 5000 samples") << 0ULL << 5000ULL << 4096ULL << true;
        QTest::newRow("auto, a power of two") << 0ULL << 8192ULL << 8192ULL << true;
        QTest::newRow("auto, fewer than 256") << 0ULL << 100ULL << 256ULL << true;
        // An hour at 1000 Hz. The largest power of two that fits is 2097152, so this row shows the
        // upper limit of 1048576 taking over.
        QTest::newRow("auto, an hour") << 0ULL << 3600000ULL << 1048576ULL << true;
        QTest::newRow("asked, more than the span") << 4096ULL << 1000ULL << 4096ULL << true;
        // FftSizeFor hands an asked size back unchanged even when it is invalid; refusing it is
        // left to CheckSettings and ComputeSpectrum.
        QTest::newRow("not a power of two") << 1000ULL << 5000ULL << 1000ULL << false;
        QTest::newRow("below 256") << 128ULL << 5000ULL << 128ULL << false;
        QTest::newRow("above 1 Mi") << 2097152ULL << 5000ULL << 2097152ULL << false;
    }
    void sizes() {
        QFETCH(qulonglong, asked);
        QFETCH(qulonglong, samples);
        QFETCH(qulonglong, size);
        QFETCH(bool, valid);
        const SpectrumSettings settings{asked, SpectrumWindow::Hann};
        QCOMPARE(CheckSettings(settings).empty(), valid);
        QCOMPARE(FftSizeFor(settings, samples), size);
        if (!valid) {
            Spectrum s;
            // The samples and the rate are acceptable in themselves, so an error can only come
            // from the size.
            const std::vector<double> v = Tone(5000, 10);
            QVERIFY(!ComputeSpectrum(std::span<const double>(v), 1000, settings, s).empty());
        }
    }

    void refused_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("said");
        QTest::newRow("fewer than 16 samples") << 15 << 1000.0 << "fewer than 16 samples";
        QTest::newRow("rate 0") << 1000 << 0.0 << "is not above 0";
        // NaN compares false with everything, so a plain test for rate <= 0 would let it through;
        // it must be refused with the same words as 0.
        QTest::newRow("rate NaN") << 1000 << std::nan("") << "is not above 0";
    }
    void refused() {
        QFETCH(int, samples);
        QFETCH(double, rate);
        QFETCH(QString, said);
        const std::vector<double> v = Tone(static_cast<std::size_t>(samples), 3);
        Spectrum s;
        const std::string error = ComputeSpectrum(std::span<const double>(v), rate, {}, s);
        QVERIFY2(QString::fromStdString(error).contains(said), error.c_str());
    }

    void names() {
        // The cast relies on the windows being numbered from 0 without gaps up to SpectrumWindows.
        for (int w = 0; w < SpectrumWindows; ++w) {
            const auto window = static_cast<SpectrumWindow>(w);
            QCOMPARE(WindowFromName(WindowName(window)), std::optional(window));
        }
        // Names match by exact case, and an unknown or empty one gives no value rather than a
        // default.
        QVERIFY(!WindowFromName("Hann"));
        QVERIFY(!WindowFromName(""));
        // Units are listed by hand, so a new one is covered only once it is added here.
        for (const SpectrumUnit u : {SpectrumUnit::Db, SpectrumUnit::Dbfs, SpectrumUnit::Linear,
                                     SpectrumUnit::Density, SpectrumUnit::DensityDb})
            QCOMPARE(UnitFromKey(UnitKey(u)), std::optional(u));
        QVERIFY(!UnitFromKey("dB"));
    }

    // A power of 2e6 counts² (a 2000-count sine), ENBW 4 Hz, full scale 4000.
    void units_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("expected");
        QTest::newRow("dB re 1 count RMS") << int(SpectrumUnit::Db) << 10 * std::log10(2e6);
        // The sine's peak against full scale, 2000 / 4000 = 0.5, gives about -6.02 dB.
        QTest::newRow("dBFS") << int(SpectrumUnit::Dbfs) << 20 * std::log10(0.5);
        QTest::newRow("counts RMS") << int(SpectrumUnit::Linear) << std::sqrt(2e6);
        // Power is divided by the ENBW before the root: 2e6 / 4 = 500000, about 707.1.
        QTest::newRow("counts/√Hz") << int(SpectrumUnit::Density) << std::sqrt(2e6 / 4);
        QTest::newRow("dB re 1 count/√Hz")
            << int(SpectrumUnit::DensityDb) << 10 * std::log10(2e6 / 4);
    }
    void units() {
        QFETCH(int, unit);
        QFETCH(double, expected);
        const double got = PowerIn(2e6, static_cast<SpectrumUnit>(unit), 4, 4000);
        // The tolerance is relative for values above 1 in size and absolute below, so it never
        // shrinks towards nothing near 0.
        QVERIFY2(std::abs(got - expected) < 1e-9 * std::max(1.0, std::abs(expected)),
                 qPrintable(QString::number(got, 'g', 17)));
        // The logarithm of no power would be minus infinity; a finite floor of -400 dB is given
        // instead.
        QCOMPARE(PowerIn(0, SpectrumUnit::Db, 4, 4000), -400.0);
    }

    // Four threads, each its own sizes, their plans made while the others
    // run theirs: every spectrum as the same made alone.
    void threads() {
        const std::vector<double> v = Tone(1 << 16, 1234.5);
        const std::size_t sizes[] = {512, 2048, 8192, 32768};
        std::vector<Spectrum> alone(4);
        // Sized before the threads start: each writes only its own element and nothing
        // reallocates, so no lock is needed.
        std::vector<Spectrum> together(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // The sizes rotate, so in a given round the four threads differ: thread 1 takes
                // 2048, 8192, 32768, 512, then 2048 again. Each round overwrites together[t],
                // leaving the fifth to be compared.
                for (int r = 0; r < 5; ++r)
                    ComputeSpectrum(std::span<const double>(v), 1000,
                                    {sizes[(t + static_cast<std::size_t>(r)) % 4],
                                     SpectrumWindow::BlackmanHarris4},
                                    together[t]);
            });
        // All are joined before any check, since a failing QCOMPARE returns from the slot and
        // destroying a joinable std::thread ends the program.
        for (std::thread& t : threads)
            t.join();
        for (std::size_t t = 0; t < 4; ++t) {
            // t + 4 repeats the index of the last round, r = 4, so both spectra have the same
            // size.
            ComputeSpectrum(std::span<const double>(v), 1000,
                            {sizes[(t + 4) % 4], SpectrumWindow::BlackmanHarris4}, alone[t]);
            QCOMPARE(together[t].fftSize, alone[t].fftSize);
            // Compared exactly, with no tolerance: running beside other threads may not change
            // even the last bit.
            QVERIFY(together[t].power == alone[t].power);
        }
    }
};

QTEST_GUILESS_MAIN(TestSpectrum)
#include "tst_scope_spectrum.moc"
