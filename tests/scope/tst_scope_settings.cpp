// tarvik-scope's settings kept between runs, on the recording double: each
// setting a window closes with is the next one's, the command line wins over
// them, --reset starts from the defaults, and a value the window cannot take
// is left out, never taken wrong. The gains and the LED are never kept.
#include "Options.h"
#include "RecordingDevice.h"
#include "ScopeWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Everything a window keeps, in words, to compare two windows by.
QString Describe(ScopeWindow& window) {
    // The order of the parts is fixed, as tests pick them out by number: 0 the span, 1 the
    // channels shown, 2 to 5 the lanes CH1 to CH4, 6 the trigger, 7 the cursors, 8 the size. A
    // part put in between shifts the sections that optionsWin and keptOnlyByRestored read.
    QStringList parts;
    parts << QStringLiteral("span %1").arg(window.plot->Span());
    QString shown;
    for (int c = 0; c < Channels; ++c)
        shown += window.plot->Shown(c) ? QLatin1Char('1') : QLatin1Char('0');
    parts << QStringLiteral("shown %1").arg(shown);
    // An automatic lane gives its mode alone, so its bounds of the moment do not enter the
    // comparison; a manual one gives both, as "CH3 -100:900".
    for (int c = 0; c < Channels; ++c) {
        const ChannelRange& range = window.LaneRange(c);
        parts << (range.GetMode() == ChannelRange::Mode::Auto
                      ? QStringLiteral("CH%1 auto").arg(c + 1)
                      : QStringLiteral("CH%1 %2:%3")
                            .arg(c + 1)
                            .arg(range.Range().min)
                            .arg(range.Range().max));
    }
    // Channel, slope, level and position come from the trigger engine, so a widget that changed
    // without reaching it would show here; mode and hysteresis are read from their widgets. The
    // engine counts channels from 0 and holds the position as a fraction: 25 in the box reads "at
    // 0.25".
    const TriggerSettings& trigger = window.TriggerEngine().Settings();
    parts << QStringLiteral("trigger %1 CH%2 %3 level %4 at %5 hysteresis %6")
                 .arg(window.triggerMode->currentText())
                 .arg(trigger.channel + 1)
                 .arg(trigger.slope == Slope::Rising ? "rising" : "falling")
                 .arg(trigger.level)
                 .arg(trigger.position)
                 .arg(window.triggerHysteresis->value());
    parts << QStringLiteral("cursors %1 %2 %3")
                 .arg(window.plot->CursorsShown() ? "on" : "off")
                 .arg(window.plot->CursorA())
                 .arg(window.plot->CursorB());
    parts << QStringLiteral("size %1x%2").arg(window.width()).arg(window.height());
    return parts.join(QStringLiteral("; "));
}

// Makes one named change, mostly through the widgets a user would work. The names are
// keptAtClose's rows, and each change must lead away from the defaults, or that test fails before
// it closes the window.
void Change(ScopeWindow& window, const QString& setting) {
    if (setting == QLatin1String("span")) {
        // Looked up by the entry's data, so the order of the list does not matter. A span not in
        // the list would give -1 and select nothing.
        window.span->setCurrentIndex(window.span->findData(0.2));
    } else if (setting == QLatin1String("channels shown")) {
        window.show2->setChecked(false);
        window.show4->setChecked(false);
    } else if (setting == QLatin1String("a manual range")) {
        // Only the bounds are set, no automatic box: this alone is to make CH3 manual, as
        // optionsWin expects of it later.
        window.rangeMin3->setValue(-100);
        window.rangeMax3->setValue(900);
    } else if (setting == QLatin1String("trigger")) {
        window.triggerMode->setCurrentIndex(2);
        window.triggerSource->setCurrentIndex(1);
        window.triggerSlope->setCurrentIndex(1);
        window.triggerLevel->setValue(1234);
        window.triggerPosition->setValue(25);
        window.triggerHysteresis->setValue(50);
    } else if (setting == QLatin1String("cursors")) {
        window.cursors->setChecked(true);
        // Both places lie between 0 and 1; badValuesLeftOut expects 1.5 and -0.1 to be refused.
        window.plot->SetCursors(0.1, 0.6);
    } else if (setting == QLatin1String("window size")) {
        window.resize(window.size() + QSize(150, 90));
    } else {
        // QFAIL returns from this function only: the test is marked failed, but its caller runs on
        // with an unchanged window.
        QFAIL(qPrintable(setting));
    }
}

// A window as the program makes one: its settings restored.
std::unique_ptr<ScopeWindow> Restored() {
    auto window = std::make_unique<ScopeWindow>(1000);
    // Restored before it is shown, so the window first appears with its kept size. This call also
    // makes it a window that writes its settings when it closes.
    window->RestoreSettings();
    window->show();
    return window;
}

// A window without RestoreSettings: it shows the defaults whatever the file holds, and closing it
// must leave the file alone, which keptOnlyByRestored checks.
std::unique_ptr<ScopeWindow> Fresh() {
    auto window = std::make_unique<ScopeWindow>(1000);
    window->show();
    return window;
}

// Closed as the user closes it, and ended.
bool Close(ScopeWindow& window) {
    // The spy stands before close(), as finished may come within that call; wait() counts only
    // signals that arrive after it starts, hence the look at the count first. False if nothing
    // came in 10 s.
    QSignalSpy finished(&window, &ScopeWindow::finished);
    window.close();
    return finished.count() > 0 || finished.wait(10000);
}

// Puts values in the settings as plain strings, good or bad, past the window's own checks.
// QSettings finds the file by the organization and application names, so initTestCase must have
// set them.
void Write(const QList<std::pair<QString, QString>>& values) {
    QSettings settings;
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
    settings.sync();
}

} // namespace

// Every test shares one settings file and one description of the defaults. Qt Test runs
// initTestCase once and init before each test and each data row, so no row sees what another kept.
class TestScopeSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Set before the first QSettings or window is made, so that the tests read and write in
        // the temporary directory and not in the user's own settings. With the two names below,
        // the file is tarvik/tarvik-scope.conf under it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("tarvik"));
        QCoreApplication::setApplicationName(QStringLiteral("tarvik-scope"));
        // Taken from a window that restores nothing, so the defaults are the program's own and
        // need no copy here. The window is gone at the end of the statement.
        defaults_ = Describe(*Fresh());
    }
    // Clears the double's record of calls and the kept settings; the second lets each test compare
    // its first restored window with the defaults.
    void init() {
        recording::Reset();
        ScopeWindow::ForgetSettings();
    }

    // Each setting, changed in a window that then closes, is the next
    // window's; in the file where the program keeps it.
    void keptAtClose_data() {
        QTest::addColumn<QString>("setting");
        for (const char* setting :
             {"span", "channels shown", "a manual range", "trigger", "cursors", "window size"})
            QTest::newRow(setting) << setting;
    }
    void keptAtClose() {
        QFETCH(QString, setting);
        QString closed;
        {
            // The block ends the first window before another restores, as two runs of the program
            // would follow each other.
            const std::unique_ptr<ScopeWindow> first = Restored();
            QCOMPARE(Describe(*first), defaults_);
            Change(*first, setting);
            closed = Describe(*first);
            // Without this, a change that did nothing would pass: defaults kept and defaults
            // restored look the same.
            QVERIFY(closed != defaults_);
            QVERIFY(Close(*first));
        }
        QVERIFY(QFile::exists(config_.filePath(QStringLiteral("tarvik/tarvik-scope.conf"))));
        QCOMPARE(Describe(*Restored()), closed);
    }

    // A window that did not restore its settings (a test's, a recording's
    // export) leaves them alone.
    void keptOnlyByRestored() {
        {
            const std::unique_ptr<ScopeWindow> first = Restored();
            Change(*first, QStringLiteral("span"));
            QVERIFY(Close(*first));
        }
        // Had this window written at its close, it would have put the default span of 5 over the
        // kept 0.2, and cursors on; the two checks below look for one each.
        const std::unique_ptr<ScopeWindow> other = Fresh();
        Change(*other, QStringLiteral("cursors"));
        QVERIFY(Close(*other));
        QCOMPARE(Describe(*Restored()).section(QStringLiteral("; "), 0, 0),
                 QStringLiteral("span 0.2"));
        QVERIFY(Describe(*Restored()).contains(QStringLiteral("cursors off")));
    }

    // What the command line gives wins for that run; the rest is as kept.
    void optionsWin() {
        {
            const std::unique_ptr<ScopeWindow> first = Restored();
            for (const char* setting : {"span", "trigger", "cursors", "a manual range"})
                Change(*first, QLatin1String(setting));
            QVERIFY(Close(*first));
        }
        // The first string is the program's name, as in argv. Span, channels shown and the
        // trigger's source, slope and level are given here.
        const ScopeOptions options = ParseScopeOptions(
            {"tarvik-scope", "--span", "1", "--show", "1", "--trigger", "3,rising,-50"});
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        const std::unique_ptr<ScopeWindow> window = Restored();
        // Applied after the restore; the other way round, the kept values would overwrite the
        // given ones.
        window->ApplyOptions(options);
        // Sections 0 to 7 leave out the size. Span 1, shown 1000 and CH3 rising at -50 come from
        // the options; the position 0.25, the hysteresis 50, CH3's range and the cursors come from
        // the file, so a trigger option replaces only part of the kept trigger.
        QCOMPARE(Describe(*window).section(QStringLiteral("; "), 0, 7),
                 QStringLiteral("span 1; shown 1000; CH1 auto; CH2 auto; CH3 -100:900; CH4 auto; "
                                "trigger Auto CH3 rising level -50 at 0.25 hysteresis 50; "
                                "cursors on 0.1 0.6"));
    }

    // --reset: the program forgets before it restores, so the run starts
    // from the defaults, and what it closes with is kept.
    void reset() {
        {
            const std::unique_ptr<ScopeWindow> first = Restored();
            Change(*first, QStringLiteral("trigger"));
            QVERIFY(Close(*first));
        }
        ScopeWindow::ForgetSettings();
        QString closed;
        {
            const std::unique_ptr<ScopeWindow> second = Restored();
            QCOMPARE(Describe(*second), defaults_);
            Change(*second, QStringLiteral("cursors"));
            closed = Describe(*second);
            QVERIFY(Close(*second));
        }
        // The cursors changed after the reset are back, and the trigger changed before it is not,
        // as closed holds the defaults but for the cursors.
        QCOMPARE(Describe(*Restored()), closed);
    }

    // The scope sends the device nothing it was not asked to: a gain and
    // the LED set in one run are not sent in the next.
    void gainsAndLedNotKept() {
        {
            const std::unique_ptr<ScopeWindow> first = Restored();
            first->gain1->setCurrentIndex(2);
            // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so
            // it is emitted by hand.
            emit first->gain1->activated(2);
            first->led->click();
            // Waited for before closing: this shows that both calls did reach the double in the
            // first run, without which their absence in the second would prove nothing.
            QTRY_VERIFY(recording::CallCount("SetGain") == 1 && recording::CallCount("LEDon") == 1);
            QVERIFY(Close(*first));
        }
        // Clears the counts only; the settings kept by the first run stay for the next window to
        // restore.
        recording::Reset();
        const std::unique_ptr<ScopeWindow> window = Restored();
        // Twenty reads give the second window time to send whatever it would send; a count of 0
        // taken at once would say little.
        QTRY_VERIFY(recording::CallCount("ReadData") >= 20);
        QCOMPARE(window->gain1->currentIndex(), 0);
        QVERIFY(!window->led->isChecked());
        QCOMPARE(recording::CallCount("SetGain"), 0);
        QCOMPARE(recording::CallCount("LEDon") + recording::CallCount("LEDoff"), 0);
    }

    // Each value the window cannot take as it is, alone in the file: the
    // defaults, whole.
    void badValuesLeftOut_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Text where a number belongs, numbers out of range, and near misses such as a position of
        // 50.5 or a mode given as a number. The position is in percent here: 95 is refused, while
        // badBesideGood has 25 taken as 0.25.
        const QList<std::pair<const char*, const char*>> bad{{"view/span", "-3"},
                                                             {"view/span", "five"},
                                                             {"view/span", "0"},
                                                             {"view/span", "1e308"},
                                                             {"view/span", "3601"},
                                                             {"view/span", "0.009"},
                                                             {"CH1/shown", "yes"},
                                                             {"CH1/shown", ""},
                                                             {"CH3/auto", "maybe"},
                                                             {"trigger/mode", "roll!"},
                                                             {"trigger/mode", "2"},
                                                             {"trigger/source", "5"},
                                                             {"trigger/source", "one"},
                                                             {"trigger/slope", "up"},
                                                             {"trigger/level", "nan"},
                                                             {"trigger/level", "1e20"},
                                                             {"trigger/position", "95"},
                                                             {"trigger/position", "50.5"},
                                                             {"trigger/hysteresis", "-1"},
                                                             {"cursors/a", "1.5"},
                                                             {"cursors/b", "-0.1"},
                                                             {"cursors/shown", "2"},
                                                             {"window/geometry", "not a geometry"}};
        for (const auto& [key, value] : bad)
            QTest::addRow("%s = %s", key, value) << key << value;
    }
    void badValuesLeftOut() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Write({{key, value}});
        // The whole description is compared, so a bad value that disturbs some other setting fails
        // too.
        QCOMPARE(Describe(*Restored()), defaults_);
    }

    // A manual range the boxes cannot hold, or upside down, is left out.
    void badRangesLeftOut_data() {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::newRow("min above max") << "10"
                                       << "5";
        // Equal bounds are refused as well as reversed ones: 10 to 10 leaves the lane no height.
        QTest::newRow("no height") << "10"
                                   << "10";
        QTest::newRow("beyond the boxes") << "-1e300"
                                          << "5";
        QTest::newRow("not a number") << "low"
                                      << "5";
        // The key is written with an empty value, not left out of the file.
        QTest::newRow("one missing") << "10"
                                     << "";
    }
    void badRangesLeftOut() {
        QFETCH(QString, min);
        QFETCH(QString, max);
        // The false for automatic is good by itself, yet CH2 must stay automatic: the three keys
        // stand or fall together, so that one good bound is never paired with a bad one.
        Write({{QStringLiteral("CH2/auto"), QStringLiteral("false")},
               {QStringLiteral("CH2/min"), min},
               {QStringLiteral("CH2/max"), max}});
        QCOMPARE(Describe(*Restored()), defaults_);
    }

    // A bad value leaves out its own setting only.
    void badBesideGood() {
        // Two bad values among three good ones; CH1/shown and CH2/shown differ only in channel, so
        // one being refused must not take the other with it.
        Write({{QStringLiteral("trigger/level"), QStringLiteral("high")},
               {QStringLiteral("trigger/position"), QStringLiteral("25")},
               {QStringLiteral("view/span"), QStringLiteral("0.2")},
               {QStringLiteral("CH1/shown"), QStringLiteral("yes")},
               {QStringLiteral("CH2/shown"), QStringLiteral("false")}});
        QString expected = defaults_;
        // Each replacement relies on the default's wording: if a default changes, nothing is
        // replaced and the comparison fails. The spaces around "at 0.5" keep it to the trigger's
        // position.
        expected.replace(QStringLiteral("span 5"), QStringLiteral("span 0.2"));
        expected.replace(QStringLiteral("shown 1111"), QStringLiteral("shown 1011"));
        expected.replace(QStringLiteral(" at 0.5 "), QStringLiteral(" at 0.25 "));
        QCOMPARE(Describe(*Restored()), expected);
    }

    // A file that is not one QSettings wrote: the defaults, and the next
    // close writes it anew.
    void unreadableFile() {
        const QString path = QSettings().fileName();
        // The directory may not exist yet when this test runs alone, and QFile does not make one.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 7919 is odd, so the product modulo 256 goes through all 256 byte values before it
            // repeats, 16 times in 4096 bytes: 0, 239, 222 and so on. It is the same junk in each
            // run.
            QByteArray junk;
            for (int i = 0; i < 4096; ++i)
                junk.append(static_cast<char>((i * 7919) % 256));
            QVERIFY(file.write(junk) == junk.size());
        }
        QString closed;
        {
            const std::unique_ptr<ScopeWindow> window = Restored();
            QCOMPARE(Describe(*window), defaults_);
            Change(*window, QStringLiteral("span"));
            closed = Describe(*window);
            QVERIFY(Close(*window));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // QSettings writes its groups in sorted order, so a file written anew starts with [CH1]
        // and none of the junk before it; span must be the first key under [view].
        QVERIFY2(written.startsWith("[CH1]") && written.contains("\n[view]\nspan=0.2\n"),
                 written.left(200).constData());
        QCOMPARE(Describe(*Restored()), closed);
    }

private:
    // Holds the settings file for all tests and is removed with the test object.
    QTemporaryDir config_;
    QString defaults_;
};

QTEST_MAIN(TestScopeSettings)
#include "tst_scope_settings.moc"
