// tarvik-scope's window on the recording double: which library calls it
// makes, from which thread, how it paces them, what it does with each
// function's fault, and how it stays usable while a call does not return.
#include "FaultReport.h"
#include "RecordingDevice.h"
#include "ScopeBatches.h"
#include "ScopeWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The calls as runs: "ReadData x12" for twelve in a row.
QStringList Runs(const std::vector<std::string>& calls) {
    QStringList runs;
    QString last;
    int count = 0;
    const auto flush = [&] {
        if (count > 0)
            runs << (count == 1 ? last : QStringLiteral("%1 x%2").arg(last).arg(count));
    };
    for (const std::string& c : calls) {
        const QString call = QString::fromStdString(c);
        if (call == last && call == QLatin1String("ReadData")) {
            ++count;
            continue;
        }
        flush();
        last = call;
        count = 1;
    }
    flush();
    return runs;
}

// Waits until the double has had at least n calls of function.
bool WaitCalls(const char* function, int n, int ms = 10000) {
    return QTest::qWaitFor([&] { return recording::CallCount(function) >= n; }, ms);
}

// The size of one entry of a zip archive, or -1 where the archive or the
// entry cannot be read.
qint64 EntrySize(const QString& archive, const char* entry) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return -1;
    zip_stat_t st;
    const bool found = zip_stat(zip, entry, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0;
    zip_discard(zip);
    return found ? static_cast<qint64>(st.size) : -1;
}

// The batches the device thread hands the window, kept as the window takes
// them, in the GUI thread: a QSignalSpy on the device would append to its
// list in the device's thread while the test reads it. Gone with this
// object, so that none arrives after.
class Batches : public QObject {
public:
    explicit Batches(Acquisition* device) {
        connect(device, &Acquisition::samplesRead, this,
                [this](const SampleBatch& batch) { list << batch; });
    }

    QList<SampleBatch> list;
};

// Clicks a check box on its box: a wide one's middle may be past its text.
void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// Files of this process grow no larger than bytes while it lives, so that a
// recording meets a write error (EFBIG) as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : oldSignal_(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    FileSizeLimit(FileSizeLimit&&) = delete;
    FileSizeLimit& operator=(FileSizeLimit&&) = delete;

private:
    void (*oldSignal_)(int);
    rlimit old_{};
};

} // namespace

class TestScopeDevice : public QObject {
    Q_OBJECT

private slots:
    void init() {
        recording::Reset();
        reports_.clear();
        SetFaultPresenter([this](const QString&, const QString& text) { reports_ << text; });
    }
    void cleanup() { SetFaultPresenter({}); }

    // Start, reads, a gain once per change, the LED, a stop once: all from
    // one thread, not the GUI's.
    void callSequence() {
        auto window = std::make_unique<ScopeWindow>(1000);
        window->show();
        QVERIFY(WaitCalls("ReadData", 20));
        window->gain2->setFocus();
        QTest::keyClick(window->gain2, Qt::Key_Down); // 1 -> 2
        QVERIFY(WaitCalls("SetGain", 1));
        const int readsAtGain = recording::CallCount("ReadData");
        QVERIFY(WaitCalls("ReadData", readsAtGain + 20));
        // The same item chosen again is no change.
        emit window->gain2->activated(window->gain2->currentIndex());
        window->controlsScroll->ensureWidgetVisible(window->led);
        ClickBox(window->led);
        QVERIFY(WaitCalls("LEDon", 1));
        QVERIFY(WaitCalls("ReadData", recording::CallCount("ReadData") + 20));
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        window->close();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().at(0).toInt(), 0);
        window.reset();

        const QStringList runs = Runs(recording::Calls());
        qInfo("calls: %s", qPrintable(runs.join(QStringLiteral(", "))));
        QCOMPARE(runs.size(), 7);
        QCOMPARE(runs.at(0), QStringLiteral("StartDevice"));
        QVERIFY(runs.at(1).startsWith(QLatin1String("ReadData x")));
        QCOMPARE(runs.at(2), QStringLiteral("SetGain(2, 2)"));
        QVERIFY(runs.at(3).startsWith(QLatin1String("ReadData x")));
        QCOMPARE(runs.at(4), QStringLiteral("LEDon"));
        QVERIFY(runs.at(5).startsWith(QLatin1String("ReadData x")));
        QCOMPARE(runs.at(6), QStringLiteral("StopDevice"));
        const std::set<std::thread::id> threads = recording::CallThreads();
        QCOMPARE(threads.size(), std::size_t{1});
        QVERIFY(*threads.begin() != std::this_thread::get_id());
        QVERIFY(reports_.isEmpty());
    }

    // A new gain shows from the first sample read after SetGain returned.
    // Counted from a pause, so that no batch was handed over before they
    // are: the device thread reads from the window's start on, whenever the
    // test gets a core.
    void gainFromTheNextSample() {
        ScopeWindow window(1000);
        window.show();
        QVERIFY(PauseReading(window));
        const Batches batches(window.Device());
        const auto paused = static_cast<long long>(recording::CallCount("ReadData"));
        QTest::mouseClick(window.run, Qt::LeftButton);
        QVERIFY(WaitCalls("ReadData", static_cast<int>(paused) + 10));
        window.gain3->setCurrentIndex(3);
        emit window.gain3->activated(3); // 10
        QVERIFY(WaitCalls("SetGain", 1));
        const auto changed = [&batches] {
            return std::any_of(batches.list.begin(), batches.list.end(),
                               [](const SampleBatch& batch) { return batch.gains[2] == 10; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(changed(), 5000);
        std::vector<std::string> calls = recording::Calls();
        const auto set = std::find(calls.begin(), calls.end(), "SetGain(3, 10)");
        QVERIFY(set != calls.end());
        const auto readsBefore = std::count(calls.begin(), set, "ReadData") - paused;
        long long samplesBefore = 0;
        for (const SampleBatch& batch : batches.list) {
            if (batch.gains[2] == 10)
                break;
            QCOMPARE(batch.gains[2], 1);
            samplesBefore += batch.samples.size();
        }
        QCOMPARE(samplesBefore, static_cast<long long>(readsBefore));
    }

    // Against a library that does not wait, the clock paces the reads.
    void pacedByTheClock() {
        // Started before the window, whose device thread may start reading
        // before the test's next line gets a core.
        QElapsedTimer clock;
        clock.start();
        ScopeWindow window(1000);
        QTest::qWait(2000);
        const int reads = recording::CallCount("ReadData");
        const qint64 elapsed = clock.elapsed();
        qInfo("%d reads in %lld ms at --rate 1000", reads, elapsed);
        // Never more than rate x elapsed; a loaded machine may fall behind.
        QVERIFY2(reads <= elapsed + 1, qPrintable(QString::number(reads)));
        QVERIFY2(reads >= 1000, qPrintable(QString::number(reads)));
    }

    void faults_data() {
        QTest::addColumn<QString>("function");
        // 0 a message, 1 an empty message, 2 not a std::exception, 3 a message
        // that names the function first
        QTest::addColumn<int>("kind");
        const char* functions[] = {"StartDevice", "ReadData", "SetGain",
                                   "LEDon",       "LEDoff",   "StopDevice"};
        const char* kinds[] = {"message", "empty", "non-std", "named"};
        for (const char* f : functions)
            for (int k = 0; k < 4; ++k)
                QTest::addRow("%s %s", f, kinds[k]) << QString::fromLatin1(f) << k;
    }
    // Each function's fault is reported once, with a text that names the
    // function; a start or a read stops reading until Run, the others let it
    // go on.
    void faults() {
        QFETCH(QString, function);
        QFETCH(int, kind);
        const std::string f = function.toStdString();
        // LEDoff comes after an LEDon; ReadData's fault after some reads.
        const int nth = f == "ReadData" ? 5 : 1;
        recording::InjectFault(f, nth,
                               kind == 2 ? recording::FaultKind::NonStd : recording::FaultKind::Std,
                               kind == 0   ? "Device unplugged"
                               : kind == 3 ? f + ": device unplugged"
                                           : "");
        const QStringList texts{
            function + QStringLiteral(": Device unplugged."), function + QStringLiteral(" failed."),
            function + QStringLiteral(": The device library raised a fault it did not describe."),
            function + QStringLiteral(": device unplugged.")};
        const QString& shown = texts.at(kind);
        auto window = std::make_unique<ScopeWindow>(1000);
        window->show();
        if (f == "SetGain") {
            emit window->gain1->activated(2);
        } else if (f == "LEDon" || f == "LEDoff") {
            ClickBox(window->led);
            if (f == "LEDoff")
                ClickBox(window->led);
        }
        if (f != "StopDevice") {
            QTRY_COMPARE_WITH_TIMEOUT(reports_.size(), 1, 5000);
            QCOMPARE(reports_.first(), shown);
            QCOMPARE(window->statusText->text(), shown.simplified());
        }
        const bool stopsReading = f == "StartDevice" || f == "ReadData";
        if (stopsReading) {
            QTRY_COMPARE(window->run->text(), QStringLiteral("&Run"));
            const int reads = recording::CallCount("ReadData");
            QTest::qWait(100);
            QCOMPARE(recording::CallCount("ReadData"), reads);
            QTest::mouseClick(window->run, Qt::LeftButton); // tries again
            QTRY_COMPARE(window->run->text(), QStringLiteral("&Stop"));
            QCOMPARE(recording::CallCount("StartDevice"), f == "StartDevice" ? 2 : 1);
        }
        const int reads = recording::CallCount("ReadData");
        QVERIFY(WaitCalls("ReadData", reads + 20));

        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        window->close();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().at(0).toInt(), f == "StopDevice" ? 1 : 0);
        window.reset();
        QCOMPARE(reports_.size(), 1);
        QCOMPARE(reports_.first(), shown);
        QCOMPARE(recording::CallCount("StopDevice"), 1);
    }

    // A ReadData that takes 3 s: the GUI thread still answers at once, and
    // the status line names the call after a second.
    void blockedReadLeavesTheWindowResponsive() {
        recording::DelayCall("ReadData", 50, 3000);
        ScopeWindow window(1000);
        window.show();
        QVERIFY(WaitCalls("ReadData", 50));
        QElapsedTimer clock;
        clock.start();
        qint64 worst = 0;
        bool said = false;
        // A round trip through the GUI thread's event loop: a timer of 0 ms.
        QTimer ping;
        ping.setSingleShot(true);
        bool answered = false;
        connect(&ping, &QTimer::timeout, this, [&answered] { answered = true; });
        while (clock.elapsed() < 2500) {
            QElapsedTimer answer;
            answer.start();
            answered = false;
            ping.start(0);
            QVERIFY(QTest::qWaitFor([&] { return answered; }, 5000));
            worst = std::max(worst, answer.elapsed());
            said = said || window.statusText->text().startsWith(
                               QLatin1String("ReadData has not returned for"));
            QTest::qWait(20);
        }
        qInfo("slowest answer of the GUI thread while ReadData blocked: %lld ms", worst);
        // 100 ms is the aim; the bound leaves room for a loaded machine under
        // the sanitizers.
        QVERIFY2(worst < 1000, qPrintable(QString::number(worst)));
        QVERIFY(said);
        // Once it returns, reading goes on and the note goes.
        QVERIFY(WaitCalls("ReadData", 80, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!window.statusText->text().contains(QLatin1String("not returned")),
                                 2000);
    }

    // Closing while a call does not return: the window ends after its
    // deadline, naming the call, instead of hanging.
    void closeWhileACallHangs() {
        recording::DelayCall("ReadData", 30, 4000);
        auto window = std::make_unique<ScopeWindow>(1000);
        window->SetCloseDeadline(500);
        window->show();
        QVERIFY(WaitCalls("ReadData", 30));
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        QElapsedTimer clock;
        clock.start();
        window->close();
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().at(0).toInt(), 1);
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("ReadData"));
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!window->isVisible());
        QCOMPARE(recording::CallCount("StopDevice"), 0);
        // When the call comes back at last, the device is still stopped once.
        window.reset();
        QCOMPARE(recording::CallCount("StopDevice"), 1);
    }

    // Every control is reached by Tab and has a name a screen reader says.
    // A recording is at its name only once whole: after Stop recording, and
    // after the window closed while it ran. The double's time stamps (its
    // high word negative, falling by 100 a read) step back at every read,
    // and that is said once, as tarvikd-read says it.
    void recordingWhole_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("stopped") << false;
        QTest::newRow("window closed while recording") << true;
    }
    void recordingWhole() {
        QFETCH(bool, byClosing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        auto window = std::make_unique<ScopeWindow>(1000);
        QStringList said;
        connect(window.get(), &ScopeWindow::statusChanged, this,
                [&said](const QString& text) { said << text; });
        QVERIFY(WaitCalls("ReadData", 5));
        QVERIFY(window->StartRecording(path));
        QVERIFY(WaitCalls("ReadData", recording::CallCount("ReadData") + 300));
        QVERIFY(!QFile::exists(path));                              // not before it is whole
        QVERIFY(QFileInfo(path + QStringLiteral(".part")).isDir()); // spooled beside it meanwhile
        if (byClosing) {
            QSignalSpy finished(window.get(), &ScopeWindow::finished);
            window->close();
            QVERIFY(finished.wait(5000));
        } else {
            window->StopRecording();
            // Written in the recording's own thread; said when whole.
            QTRY_VERIFY_WITH_TIMEOUT(!said.filter(QStringLiteral("Recorded ")).isEmpty(), 10000);
        }
        QVERIFY(!window->IsRecording());
        const QStringList irregular = said.filter(QStringLiteral("time stamp"));
        QCOMPARE(irregular.size(), 1);
        QVERIFY2(irregular.first().contains(QLatin1String("a step back")),
                 qPrintable(irregular.first()));
        const QStringList recorded = said.filter(QStringLiteral("Recorded "));
        QCOMPARE(recorded.size(), 1);
        const qint64 samples = recorded.first().section(QLatin1Char(' '), 1, 1).toLongLong();
        QVERIFY2(samples >= 300, qPrintable(recorded.first()));
        for (const char* entry : {"analog-1-1-1", "analog-1-4-1"})
            QCOMPARE(EntrySize(path, entry), samples * 4);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no spool left
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
        window.reset();
        QCOMPARE(recording::CallCount("StopDevice"), 1);
    }

    // Closed while a recording is written (the recorder's thread held, as a
    // slow disk would hold it): the device thread ends and the window stays
    // for "Writing…". Every control that reaches the device or starts a
    // recording is off, and none of them, clicked or its signal sent, touches
    // the ended device or opens a dialog. Force in Single, still armed,
    // stops reading: the path that reached the ended device.
    void controlsOffWhileClosingWrites() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        auto window = std::make_unique<ScopeWindow>(1000);
        window->show();
        // A level the double's values never reach: armed until forced.
        window->triggerLevel->setValue(2e9);
        window->triggerMode->setCurrentIndex(static_cast<int>(TriggerMode::Single));
        QVERIFY(WaitCalls("ReadData", 5));
        QVERIFY(window->StartRecording(path));
        QVERIFY(WaitCalls("ReadData", recording::CallCount("ReadData") + 100));
        QCOMPARE(window->run->text(), QStringLiteral("&Stop"));
        QSemaphore disk;
        // Released before the window waits for its recorder's thread.
        auto release = qScopeGuard([&disk] { disk.release(); });
        QMetaObject::invokeMethod(window->RecorderContext(), [&disk] { disk.acquire(); });
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(window->Device() == nullptr, 5000);
        QVERIFY(window->isVisible());
        QVERIFY(finished.isEmpty());

        int dialogs = 0;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&dialogs] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        });
        watch.start();
        const std::initializer_list<QWidget*> controls{
            window->force, window->run, window->gain1,  window->gain2,      window->gain3,
            window->gain4, window->led, window->record, window->triggerMode};
        for (QWidget* w : controls)
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->height() / 2, w->height() / 2));
        for (QWidget* w : controls)
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        emit window->force->clicked();
        emit window->run->clicked();
        emit window->gain1->activated(2);
        emit window->led->clicked();
        emit window->record->clicked();
        QTest::qWait(100);
        QCOMPARE(dialogs, 0);
        const QStringList runs = Runs(recording::Calls());
        QCOMPARE(runs.last(), QStringLiteral("StopDevice"));
        QVERIFY(!QFile::exists(path));

        release.dismiss();
        disk.release();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QVERIFY(QFile::exists(path));
        window.reset();
        QCOMPARE(recording::CallCount("StopDevice"), 1);
    }

    // A StopDevice fault whose box stays open: the device thread has ended
    // and its object with it, so nothing may touch it any more (under ASan
    // the watchdog's look at it would be a use after free).
    void faultAtCloseLeavesTheEndedDeviceAlone() {
        recording::InjectFault("StopDevice", 1, recording::FaultKind::Std, "Device unplugged");
        auto window = std::make_unique<ScopeWindow>(1000);
        window->show();
        QVERIFY(WaitCalls("ReadData", 20));
        bool deviceDropped = false;
        SetFaultPresenter([&](const QString&, const QString& text) {
            reports_ << text;
            deviceDropped = window->Device() == nullptr;
            // As a message box does: its own event loop, over the watchdog's ticks.
            QTest::qWait(1200);
        });
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        window->close();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toInt(), 1);
        QCOMPARE(reports_.size(), 1);
        QVERIFY(deviceDropped);
        window.reset();
        QCOMPARE(recording::CallCount("StopDevice"), 1);
    }

    // Closed while a call hangs, the window finishes at the deadline; when
    // the call returns at last and the device stops, it does not finish again.
    void finishedOnceWhenTheHungCallReturns() {
        recording::DelayCall("ReadData", 30, 1500);
        auto window = std::make_unique<ScopeWindow>(1000);
        window->SetCloseDeadline(300);
        window->show();
        QVERIFY(WaitCalls("ReadData", 30));
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        window->close();
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().at(0).toInt(), 1);
        QVERIFY(WaitCalls("StopDevice", 1, 10000));
        // The device thread's word that it stopped arrives, and ends it;
        // finishing again would have come with it.
        QTRY_VERIFY_WITH_TIMEOUT(window->Device() == nullptr, 10000);
        QCOMPARE(finished.size(), 1);
        window.reset();
        QCOMPARE(recording::CallCount("StopDevice"), 1);
    }

    // After a SetGain fault the box shows the gain the device has, the one
    // the lane is labelled with; chosen again, the gain is sent again.
    void gainFaultPutsTheBoxBack() {
        recording::InjectFault("SetGain", 1, recording::FaultKind::Std, "Gain refused");
        ScopeWindow window(1000);
        window.show();
        Batches batches(window.Device());
        QVERIFY(WaitCalls("ReadData", 10));
        window.gain1->setCurrentIndex(2); // as the user picks 5
        emit window.gain1->activated(2);
        QTRY_COMPARE_WITH_TIMEOUT(reports_.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window.gain1->currentText(), QStringLiteral("1"), 2000);
        batches.list.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!batches.list.isEmpty(), 5000);
        QCOMPARE(batches.list.last().gains[0], 1);
        window.gain1->setCurrentIndex(2);
        emit window.gain1->activated(2);
        QVERIFY(WaitCalls("SetGain", 2));
        QCOMPARE(Runs(recording::Calls()).count(QStringLiteral("SetGain(1, 5)")), 2);
        QTRY_COMPARE_WITH_TIMEOUT(window.gain1->currentText(), QStringLiteral("5"), 2000);
        QCOMPARE(reports_.size(), 1);
    }

    // What the status line says reaches a screen reader: during a hang, an
    // accessible text in the window names the call.
    void statusTextIsAccessible() {
        recording::DelayCall("ReadData", 50, 3000);
        ScopeWindow window(1000);
        window.show();
        QVERIFY(WaitCalls("ReadData", 50));
        const auto naming = [&window]() -> QAccessibleInterface* {
            for (QWidget* w : window.findChildren<QWidget*>()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                if (a != nullptr && !a->state().invisible &&
                    a->text(QAccessible::Name).contains(QLatin1String("ReadData")))
                    return a;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(naming() != nullptr, 5000);
        QAccessibleInterface* status = naming();
        QCOMPARE(status->role(), QAccessible::StaticText);
        QVERIFY2(status->text(QAccessible::Name).contains(QLatin1String("has not returned")),
                 qPrintable(status->text(QAccessible::Name)));
        // Once the call returns, the text goes from there too.
        QVERIFY(WaitCalls("ReadData", 80, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(naming() == nullptr, 3000);
    }

    // After a pause longer than the device holds, Run does not chase every
    // sample missed meanwhile: the reads since Run never outrun rate x
    // elapsed by more than a second of samples.
    void pacingAfterAPause() {
        ScopeWindow window(1000);
        window.show();
        QVERIFY(WaitCalls("ReadData", 100));
        QVERIFY(PauseReading(window));
        QTest::qWait(3000);
        const int before = recording::CallCount("ReadData");
        QElapsedTimer sinceRun;
        sinceRun.start();
        QTest::mouseClick(window.run, Qt::LeftButton);
        qint64 excess = std::numeric_limits<qint64>::min();
        while (sinceRun.elapsed() < 1500) {
            const int reads = recording::CallCount("ReadData") - before;
            excess = std::max(excess, reads - sinceRun.elapsed());
            QTest::qWait(5);
        }
        const int reads = recording::CallCount("ReadData") - before;
        qInfo("%d reads in the %lld ms after Run, after a 3 s pause; at most %lld ahead of the "
              "clock",
              reads, sinceRun.elapsed(), excess);
        QVERIFY2(excess <= 1001, qPrintable(QString::number(excess)));
        QVERIFY2(reads >= 500, qPrintable(QString::number(reads))); // and it reads on
    }

    // A recording's write error is shown once the batch that met it is in:
    // batches read while its box is open come after all of it, so the
    // picture goes on instead of starting again.
    void writeErrorShownAfterTheBatch() {
        ScopeWindow window(1000);
        // A minute's history, which the batches below overrun.
        window.SetKeep(60);
        window.show();
        QVERIFY(WaitCalls("ReadData", 5));
        QVERIFY(PauseReading(window));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const FileSizeLimit limit(rlim_t{64} * 1024);
        QVERIFY(window.StartRecording(dir.filePath(QStringLiteral("run.sr"))));
        bool shown = false;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || shown)
                return;
            shown = true;
            emit window.Device()->samplesRead(Batch(70000, 1000));
            box->reject();
        });
        watch.start();
        emit window.Device()->samplesRead(Batch(0, 70000));
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 5000);
        watch.stop();
        QVERIFY(!window.IsRecording());
        const SampleRing& ring = window.Ring();
        qInfo("the ring holds %zu samples, %llu to %llu", ring.Size(),
              static_cast<unsigned long long>(ring.Size() > 0 ? ring.Time(0) : 0),
              static_cast<unsigned long long>(ring.Size() > 0 ? ring.Time(ring.Size() - 1) : 0));
        QCOMPARE(ring.Size(), ring.Capacity());
        QCOMPARE(ring.Time(ring.Size() - 1), uint64_t{70999});
        QCOMPARE(ring.Time(0), uint64_t{71000} - ring.Capacity());
    }

    // Stop recording of ten minutes at 1 kHz: the archive is written off the
    // GUI thread, which answers while it is written.
    void commitLeavesTheWindowResponsive() {
        ScopeWindow window(1000);
        window.show();
        QVERIFY(WaitCalls("ReadData", 5));
        QVERIFY(PauseReading(window));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        QVERIFY(window.StartRecording(path));
        constexpr int Total = 600000;
        for (int t = 0; t < Total; t += 10000)
            emit window.Device()->samplesRead(Batch(static_cast<uint64_t>(t), 10000));
        QTest::qWait(300); // their picture drawn, so that the answers time the file's work
        bool clicked = false;
        QTimer::singleShot(0, window.record, [&] {
            clicked = true;
            window.record->click(); // Stop recording
        });
        QTimer ping;
        ping.setSingleShot(true);
        bool answered = false;
        connect(&ping, &QTimer::timeout, this, [&answered] { answered = true; });
        qint64 worst = 0;
        int answeredWhileWriting = 0;
        QElapsedTimer clock;
        clock.start();
        while (!(clicked && QFile::exists(path)) && clock.elapsed() < 60000) {
            QElapsedTimer answer;
            answer.start();
            answered = false;
            ping.start(0);
            QVERIFY(QTest::qWaitFor([&] { return answered; }, 60000));
            worst = std::max(worst, answer.elapsed());
            if (clicked && !QFile::exists(path))
                ++answeredWhileWriting;
        }
        qInfo("Stop recording of %d samples: the GUI thread's slowest answer %lld ms, %d answers "
              "while the file was written, %lld ms in all",
              Total, worst, answeredWhileWriting, clock.elapsed());
        QVERIFY2(QFile::exists(path), "the recording was not written within a minute");
        QVERIFY(answeredWhileWriting > 0);
        for (const char* entry : {"analog-1-1-1", "analog-1-4-1"})
            QCOMPARE(EntrySize(path, entry), qint64{Total} * 4);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path + QStringLiteral(".part")), 10000);
    }

    // Every control is reached by Tab and has a name a screen reader says:
    // rolling, the trigger's settings are off; with a trigger, on.
    void everyControlNamedAndReachable_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        // span, run, mode, 4 x (show, gain, auto, fit, max, min), cursors,
        // LED, record, the plot; with a trigger, source, slope, level,
        // position, hysteresis and Force too.
        QTest::newRow("roll") << 0 << 31;
        QTest::newRow("normal") << 2 << 37;
    }
    void everyControlNamedAndReachable() {
        QFETCH(int, mode);
        QFETCH(int, count);
        ScopeWindow window(1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.triggerMode->setCurrentIndex(mode);
        QList<QWidget*> controls;
        for (QWidget* w : window.findChildren<QWidget*>())
            // A spin box's line edit is part of it, not a control of its own.
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0 &&
                qobject_cast<QAbstractSpinBox*>(w->parentWidget()) == nullptr)
                controls << w;
        QCOMPARE(controls.size(), count);
        for (QWidget* w : controls) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a != nullptr);
            QVERIFY2(!a->text(QAccessible::Name).remove(QLatin1Char('&')).isEmpty(),
                     qPrintable(w->objectName()));
        }
        window.span->setFocus();
        QSet<QWidget*> reached;
        for (int i = 0; i < controls.size(); ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(reached.size(), controls.size());
        for (QWidget* w : controls)
            QVERIFY2(reached.contains(w), qPrintable(w->objectName()));
    }

private:
    QStringList reports_;
};

QTEST_MAIN(TestScopeDevice)
#include "tst_scope_device.moc"
