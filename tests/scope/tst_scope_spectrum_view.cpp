// The window's spectrum: the View menu's and keys' switch between the time
// view, the spectrum and both; the live spectrum made of exactly the
// samples in view (or between the cursors); a recording's spectrum equal,
// to the CSV's digits, to what tarvik-scope --export --spectrum writes of
// the same view; its settings kept, strictly read and forgotten; the
// converter figures' accessible names. On the recording double, offscreen.
#include "Options.h"
#include "RecordingDevice.h"
#include "ScopeWindow.h"
#include "SessionFile.h"
#include "FrequencyPanel.h"
#include "SpectrumPlot.h"
#include "TracePlot.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr double Pi = 3.14159265358979323846;

// count samples at 1 kHz: CH1 a 50.3 Hz sine of 20000 with a small third
// harmonic and a dither of ±1, CH2 a 123 Hz sine of 3000, CH3 constant,
// CH4 the sample's number modulo 1000.
QString Write(const QString& path, int count) {
    SessionFile file(1000);
    if (const SessionFile::Opened opened = file.Open(path.toStdString()); !opened.error.empty())
        return QString::fromStdString(opened.error);
    uint32_t noise = 12345;
    for (int n = 0; n < count; ++n) {
        noise = noise * 1664525U + 1013904223U;
        const double t = n / 1000.0;
        const double ch1 = 20000 * std::sin(2 * Pi * 50.3 * t) + 20 * std::sin(2 * Pi * 150.9 * t) +
                           static_cast<double>(noise >> 30) - 1.5;
        const std::array<int32_t, 6> s{
            n,
            0,
            static_cast<int32_t>(std::lround(ch1)),
            static_cast<int32_t>(std::lround(3000 * std::sin(2 * Pi * 123 * t))),
            12,
            n % 1000};
        if (!file.Append(s.data()))
            return QString::fromStdString(file.Error());
    }
    return QString::fromStdString(file.Commit());
}

FrequencyPanel* Panel(ScopeWindow& window) {
    return window.findChild<FrequencyPanel*>();
}

// The panel's next spectrum shown, within 30 s.
bool Analysed(FrequencyPanel& panel, const std::function<void()>& start) {
    QSignalSpy analysed(&panel, &FrequencyPanel::analysed);
    start();
    return !analysed.isEmpty() || analysed.wait(30000);
}

QString Open(ScopeWindow& window, const QString& path) {
    QSignalSpy opened(&window, &ScopeWindow::recordingOpened);
    window.OpenRecording(path, ScopeWindow::OnError::Say);
    if (opened.isEmpty() && !opened.wait(30000))
        return QStringLiteral("not opened in 30 s");
    return opened.first().first().toString();
}

QAction* ViewAction(ScopeWindow& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Every accessible name under iface.
void Names(QAccessibleInterface* iface, QStringList& out, int depth = 0) {
    if (iface == nullptr || depth > 4)
        return;
    out << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        Names(iface->child(i), out, depth + 1);
}

QString Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return QString::fromLatin1(text);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The window answers while the thread works: a tick within 50 ms (three
// times as long under the sanitizers, as tst_scope_review allows).
constexpr qint64 LongestTickGapMs = Sanitized ? 150 : 50;

} // namespace

class TestScopeSpectrumView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("tarvik"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvik-scope-spectrum-test"));
        recording_ = dir_.filePath(QStringLiteral("tones.sr"));
        QCOMPARE(Write(recording_, 20000), QString());
    }
    void init() {
        recording::Reset();
        ScopeWindow::ForgetSettings();
    }

    // Each way to switch shows what it names, and only that.
    void viewSwitch_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("views");
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("spectrum");
        QTest::newRow("menu: spectrum") << "&Spectrum" << 1 << false << true;
        QTest::newRow("menu: both") << "Time &and spectrum" << 2 << true << true;
        QTest::newRow("menu: time") << "&Time" << 0 << true << false;
        QTest::newRow("key: Ctrl+2") << "Ctrl+2" << 1 << false << true;
        QTest::newRow("key: Ctrl+3") << "Ctrl+3" << 2 << true << true;
        QTest::newRow("key: Ctrl+1") << "Ctrl+1" << 0 << true << false;
    }
    void viewSwitch() {
        QFETCH(QString, how);
        QFETCH(int, views);
        QFETCH(bool, time);
        QFETCH(bool, spectrum);
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FrequencyPanel* panel = Panel(window);
        QVERIFY(panel != nullptr);
        // From the other state than the one asked for.
        panel->SetViews(views == 0 ? FrequencyPanel::Views::Both : FrequencyPanel::Views::Time);
        if (how.startsWith(QLatin1String("Ctrl"))) {
            QTest::keySequence(&window, QKeySequence(how));
        } else {
            QAction* action = ViewAction(window, how);
            QVERIFY2(action != nullptr, qPrintable(how));
            action->trigger();
            QVERIFY(action->isChecked());
        }
        QCOMPARE(static_cast<int>(panel->Shown()), views);
        QCOMPARE(window.plot->isVisible(), time);
        QCOMPARE(panel->Plot()->isVisible(), spectrum);
        QCOMPARE(panel->Figures()->isVisible(), spectrum);
    }

    // Live: the spectrum is made of the ring's samples in view, or of
    // those between the cursors when they are shown.
    void liveSamplesInView_data() {
        QTest::addColumn<bool>("cursors");
        QTest::newRow("the view") << false;
        QTest::newRow("between the cursors") << true;
    }
    void liveSamplesInView() {
        QFETCH(bool, cursors);
        std::vector<recording::Sample> samples;
        samples.reserve(20000);
        for (int n = 0; n < 20000; ++n)
            samples.push_back({{0, n}, {1, 0}, {2, n % 97}, {3, n % 13}, {4, 0}, {5, n % 2}});
        recording::QueueSamples(samples);
        ScopeWindow window(1000);
        window.show();
        FrequencyPanel& panel = *Panel(window);
        // Held: the ring no longer moves under the check.
        QTRY_VERIFY_WITH_TIMEOUT(window.Ring().Size() >= 3000, 20000);
        QTest::mouseClick(window.run, Qt::LeftButton);
        QTRY_VERIFY(window.run->text() == QStringLiteral("&Run"));
        window.plot->PlaceView(static_cast<double>(window.Ring().Time(0)) + 100, 2000);
        window.plot->SetCursorsShown(cursors);
        window.plot->SetCursors(0.2, 0.7);
        QVERIFY(Analysed(panel, [&] { panel.SetViews(FrequencyPanel::Views::Both); }));
        const View view = window.plot->CurrentView(1);
        const double a = cursors ? view.start + 0.2 * view.span : view.start;
        const double b = cursors ? view.start + 0.7 * view.span : view.End();
        const std::size_t expected =
            window.Ring().FirstAtOrAfter(b) - window.Ring().FirstAtOrAfter(a);
        QCOMPARE(panel.Latest().size(), std::size_t{4});
        for (const ChannelAnalysis& c : panel.Latest()) {
            QCOMPARE(c.error, std::string());
            QCOMPARE(c.spectrum.samples, expected);
        }
        QCOMPARE(expected, std::size_t{cursors ? 1000U : 2000U});
    }

    // The window's spectrum of a recording's view is --export --spectrum's
    // of the same view (--from, --span, --fft, --window), to the CSV's
    // nine digits.
    void recordingEqualsExport_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("span");
        QTest::addColumn<int>("fft");
        QTest::addColumn<QString>("window");
        QTest::newRow("whole, auto, Hann") << -1.0 << -1.0 << 0 << "hann";
        QTest::newRow("zoomed, 1024, Blackman-Harris 4")
            << 3.25 << 4.1 << 1024 << "blackman-harris-4";
        QTest::newRow("short, zero-padded, flat-top") << 12.0 << 0.3 << 4096 << "flat-top";
        QTest::newRow("past the end, held") << 19.5 << 2.0 << 256 << "rectangular";
    }
    void recordingEqualsExport() {
        QFETCH(double, from);
        QFETCH(double, span);
        QFETCH(int, fft);
        QFETCH(QString, window);
        const QString csv = dir_.filePath(QStringLiteral("spectrum.csv"));
        QStringList args{QStringLiteral("--export"), csv, QStringLiteral("--spectrum"),
                         QStringLiteral("--window"), window};
        ScopeOptions options;
        if (from >= 0) {
            args << QStringLiteral("--from") << QString::number(from);
            options.from = from;
        }
        if (span > 0) {
            args << QStringLiteral("--span") << QString::number(span);
            options.span = span;
        }
        if (fft > 0)
            args << QStringLiteral("--fft") << QString::number(fft);
        QProcess scope;
        scope.start(QStringLiteral(TARVIK_SCOPE), args << recording_);
        QVERIFY(scope.waitForFinished(60000));
        QCOMPARE(scope.exitCode(), 0);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

        ScopeWindow w(ScopeWindow::ReviewMode{});
        w.show();
        QCOMPARE(Open(w, recording_), QString());
        FrequencyPanel& panel = *Panel(w);
        auto* size = w.findChild<QComboBox*>(QStringLiteral("spectrumSize"));
        auto* windows = w.findChild<QComboBox*>(QStringLiteral("spectrumWindow"));
        size->setCurrentIndex(size->findData(static_cast<qulonglong>(fft)));
        windows->setCurrentIndex(windows->findData(window));
        QCOMPARE(w.ApplyReviewOptions(options), QString());
        QVERIFY(Analysed(panel, [&] { panel.SetViews(FrequencyPanel::Views::Spectrum); }));
        // Placed after the view moved: the last spectrum is of the view.
        QTRY_VERIFY(!panel.Busy());
        const std::vector<ChannelAnalysis>& latest = panel.Latest();
        QCOMPARE(latest.size(), std::size_t{4});
        QCOMPARE(static_cast<std::size_t>(lines.size()), latest.front().spectrum.power.size() + 1);
        for (qsizetype k = 1; k < lines.size(); k += std::max<qsizetype>(1, lines.size() / 97)) {
            const QStringList fields = lines.at(k).split(QLatin1Char(','));
            QCOMPARE(fields.size(), 5);
            const Spectrum& s = latest.front().spectrum;
            QCOMPARE(fields.at(0), Number(s.Frequency(static_cast<double>(k - 1))));
            for (std::size_t c = 0; c < latest.size(); ++c) {
                const Spectrum& sc = latest[c].spectrum;
                const double db = PowerIn(sc.power.at(static_cast<std::size_t>(k - 1)),
                                          SpectrumUnit::Db, sc.EnbwHz(), latest[c].fullScale);
                QCOMPARE(fields.at(static_cast<qsizetype>(c) + 1), Number(db));
            }
        }
    }

    // The marker: placed at CH1's tone, its read-out says the tone's level
    // within the Hann window's scalloping; moved by the keyboard, the
    // read-out follows; Esc removes it.
    void markerReadout() {
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QCOMPARE(Open(window, recording_), QString());
        FrequencyPanel& panel = *Panel(window);
        QVERIFY(Analysed(panel, [&] { panel.SetViews(FrequencyPanel::Views::Spectrum); }));
        QTRY_VERIFY(!panel.Busy());
        auto* readout = window.findChild<QLabel*>(QStringLiteral("spectrumReadout"));
        QVERIFY(readout != nullptr);
        SpectrumPlot* plot = panel.Plot();
        plot->SetMarker(50.3);
        const QString text = readout->text();
        QVERIFY2(text.startsWith(QLatin1String("50.3 Hz")), qPrintable(text));
        const qsizetype at = text.indexOf(QLatin1String("CH1 "));
        QVERIFY2(at > 0, qPrintable(text));
        bool ok = false;
        const double level = text.mid(at + 4).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        QVERIFY2(ok, qPrintable(text));
        // 20000 peak: 14142 RMS, 83.01 dB re 1 count RMS, read at most the
        // window's worst scalloping low.
        const double tone = 20 * std::log10(20000 / std::sqrt(2.0));
        QVERIFY2(level <= tone + 0.05 && level >= tone - FactsOf(SpectrumWindow::Hann).scallopingDb,
                 qPrintable(text));
        plot->setFocus();
        QTest::keyClick(plot, Qt::Key_Period, Qt::ShiftModifier);
        QVERIFY(plot->Marker().has_value() && *plot->Marker() > 50.3);
        QCOMPARE(readout->text(), plot->ReadoutAt(*plot->Marker()));
        QTest::keyClick(plot, Qt::Key_Escape);
        QVERIFY(!plot->Marker().has_value());
    }

    // A long recording's spectrum is worked out in a thread: the window's
    // ticks keep coming meanwhile, and what is shown is of every sample.
    void answersWhileWorking() {
        const QString path = dir_.filePath(QStringLiteral("long.sr"));
        constexpr int Samples = 1 << 21;
        QCOMPARE(Write(path, Samples), QString());
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QCOMPARE(Open(window, path), QString());
        FrequencyPanel& panel = *Panel(window);
        QTimer tick;
        tick.setInterval(10);
        QElapsedTimer since;
        qint64 longest = 0;
        int ticks = 0;
        connect(&tick, &QTimer::timeout, &window, [&] {
            if (!panel.Busy())
                return;
            ++ticks;
            longest = std::max(longest, since.restart());
        });
        QSignalSpy analysed(&panel, &FrequencyPanel::analysed);
        since.start();
        tick.start();
        panel.SetViews(FrequencyPanel::Views::Spectrum);
        // Not worked out at once, in the window's thread.
        QVERIFY(panel.Busy());
        QVERIFY(analysed.wait(120000));
        tick.stop();
        // Long enough to judge by.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY2(longest < LongestTickGapMs,
                 qPrintable(QStringLiteral("%1 ms between ticks").arg(longest)));
        QCOMPARE(panel.Latest().size(), std::size_t{4});
        QCOMPARE(panel.Latest().front().spectrum.samples, std::size_t{Samples});
        QCOMPARE(panel.Latest().front().spectrum.fftSize, MostFft);

        // Closed while at work: the thread is told to stop and joined, and
        // what it would have shown goes nowhere.
        auto other = std::make_unique<ScopeWindow>(ScopeWindow::ReviewMode{});
        other->show();
        QCOMPARE(Open(*other, path), QString());
        Panel(*other)->SetViews(FrequencyPanel::Views::Spectrum);
        QVERIFY(Panel(*other)->Busy());
        QElapsedTimer closing;
        closing.start();
        other.reset();
        QCoreApplication::processEvents();
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    }

    // The view's choice and the controls, kept by a window that saves them,
    // are the next one's; --reset (ForgetSettings) forgets them.
    void settingsKeptAndForgotten() {
        QString kept;
        {
            ScopeWindow window(ScopeWindow::ReviewMode{});
            window.RestoreSettings();
            Panel(window)->SetViews(FrequencyPanel::Views::Both);
            window.findChild<QComboBox*>(QStringLiteral("spectrumSize"))->setCurrentIndex(3);
            window.findChild<QComboBox*>(QStringLiteral("spectrumWindow"))->setCurrentIndex(5);
            window.findChild<QComboBox*>(QStringLiteral("spectrumAveraging"))->setCurrentIndex(2);
            window.findChild<QSpinBox*>(QStringLiteral("spectrumFrames"))->setValue(33);
            window.findChild<QComboBox*>(QStringLiteral("spectrumUnit"))->setCurrentIndex(1);
            window.findChild<QCheckBox*>(QStringLiteral("spectrumLogFrequency"))->setChecked(true);
            kept = Describe(window);
            window.SaveSettings();
        }
        ScopeWindow again(ScopeWindow::ReviewMode{});
        again.RestoreSettings();
        QCOMPARE(Describe(again), kept);
        ScopeWindow::ForgetSettings();
        ScopeWindow fresh(ScopeWindow::ReviewMode{});
        fresh.RestoreSettings();
        ScopeWindow defaults(ScopeWindow::ReviewMode{});
        QCOMPARE(Describe(fresh), Describe(defaults));
        QVERIFY(Describe(fresh) != kept);
    }

    // A value the controls cannot take is left out, the control at its
    // default; the others are still taken.
    void settingsReadStrictly_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("size not a power of two") << "spectrum/size"
                                                 << "1000";
        QTest::newRow("size too large") << "spectrum/size"
                                        << "2097152";
        QTest::newRow("unknown window") << "spectrum/window"
                                        << "kaiser";
        QTest::newRow("unknown averaging") << "spectrum/averaging"
                                           << "median";
        QTest::newRow("no frames") << "spectrum/frames"
                                   << "0";
        QTest::newRow("too many frames") << "spectrum/frames"
                                         << "1025";
        QTest::newRow("frames not a number") << "spectrum/frames"
                                             << "8x";
        QTest::newRow("unknown unit") << "spectrum/unit"
                                      << "volts";
        QTest::newRow("log not a flag") << "spectrum/logFrequency"
                                        << "yes";
        QTest::newRow("unknown view") << "spectrum/view"
                                      << "sideways";
    }
    void settingsReadStrictly() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        {
            QSettings settings;
            settings.setValue(QStringLiteral("spectrum/unit"), QStringLiteral("dbfs"));
            settings.setValue(key, value);
        }
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.RestoreSettings();
        ScopeWindow defaults(ScopeWindow::ReviewMode{});
        QString expected = Describe(defaults);
        if (key != QLatin1String("spectrum/unit"))
            expected.replace(QStringLiteral("unit 0"), QStringLiteral("unit 1"));
        QCOMPARE(Describe(window), expected);
    }

    // Each figure has an accessible name that says the channel, the figure
    // and its value, or why it was not had; keyboard reachable, at any scale.
    void figuresAccessible() {
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QCOMPARE(Open(window, recording_), QString());
        FrequencyPanel& panel = *Panel(window);
        QVERIFY(Analysed(panel, [&] { panel.SetViews(FrequencyPanel::Views::Both); }));
        QTRY_VERIFY(!panel.Busy());
        QTableWidget* table = panel.Figures();
        QVERIFY(table->focusPolicy() & Qt::TabFocus);
        QStringList names;
        Names(QAccessible::queryAccessibleInterface(table), names);
        const ConverterFigures& f = panel.Latest().front().figures;
        QCOMPARE(f.reason, std::string());
        QVERIFY2(std::abs(f.frequency - 50.3) < 0.01, qPrintable(QString::number(f.frequency)));
        const QString sinad = QStringLiteral("CH1 SINAD %1 dB").arg(f.sinad, 0, 'f', 1);
        QVERIFY2(names.contains(sinad), qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY(names.contains(QStringLiteral("CH1 THD %1 dB").arg(f.thd, 0, 'f', 1)));
        // Full scale said with ENOB.
        QVERIFY(names.contains(
            QStringLiteral("CH1 ENOB %1 bits (full scale ±32768 count)").arg(f.enob, 0, 'f', 2)));
        // CH3 is constant: no tone, said with the reason, also as the tooltip.
        const QString none = QStringLiteral("CH3 SINAD not had: ");
        const auto found = std::find_if(names.begin(), names.end(),
                                        [&](const QString& n) { return n.startsWith(none); });
        QVERIFY2(found != names.end(), qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY(table->item(2, 4) != nullptr);
        QCOMPARE(table->item(2, 4)->text(), QStringLiteral("—"));
        QVERIFY(found->endsWith(table->item(2, 4)->toolTip()));
        QVERIFY(!table->item(2, 4)->toolTip().isEmpty());
    }

private:
    // The spectrum's settings as the controls show them.
    static QString Describe(ScopeWindow& window) {
        QStringList parts;
        parts << QStringLiteral("views %1").arg(static_cast<int>(Panel(window)->Shown()));
        for (const char* name :
             {"spectrumSize", "spectrumWindow", "spectrumAveraging", "spectrumUnit"})
            parts << QStringLiteral("%1 %2")
                         .arg(QString::fromLatin1(name).mid(8).toLower())
                         .arg(window.findChild<QComboBox*>(QLatin1String(name))->currentIndex());
        parts << QStringLiteral("frames %1")
                     .arg(window.findChild<QSpinBox*>(QStringLiteral("spectrumFrames"))->value());
        parts << QStringLiteral("log %1").arg(
            window.findChild<QCheckBox*>(QStringLiteral("spectrumLogFrequency"))->isChecked());
        return parts.join(QStringLiteral("; "));
    }

    QTemporaryDir dir_;
    QString recording_;
};

QTEST_MAIN(TestScopeSpectrumView)
#include "tst_scope_spectrum_view.moc"
