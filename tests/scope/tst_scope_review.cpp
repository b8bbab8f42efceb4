// Recordings in the scope: opened whole into a window that never calls the
// library, searched for the trigger's crossings, bad files refused with a
// message and nothing else lost, the samples in view exported as CSV; a
// long one opened and exported while the window answers, cancelled or
// closed meanwhile with nothing lost.
#include "../SessionZip.h"
#include "Acquisition.h"
#include "Recording.h"
#include "RecordingDevice.h"
#include "ScopeBatches.h"
#include "ScopeWindow.h"
#include "SessionFile.h"
#include "TracePlot.h"
#include "ViewCsv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cmath>
#include <functional>

namespace {

constexpr double Pi = 3.14159265358979323846;

// count samples at 1 kHz: CH1 a 7 Hz sine of 20000, CH2 the sample's
// number, CH3 and CH4 constant.
QString Write(const QString& path, int count) {
    SessionFile file(1000);
    if (const SessionFile::Opened opened = file.Open(path.toStdString()); !opened.error.empty())
        return QString::fromStdString(opened.error);
    for (int n = 0; n < count; ++n) {
        const std::array<int32_t, 6> s{
            n, 0,  static_cast<int32_t>(std::lround(20000 * std::sin(2 * Pi * 7 * n / 1000.0))),
            n, -5, 12};
        if (!file.Append(s.data()))
            return QString::fromStdString(file.Error());
    }
    return QString::fromStdString(file.Commit());
}

// samples at 1 MHz in four channels of 0.5 V, in chunks of a million,
// deflated: half a megabyte that a window reads for seconds, twice over
// as its values are not whole.
QString WriteLong(const QString& path, uint64_t samples) {
    constexpr uint64_t Chunk = uint64_t{1} << 20;
    Members members{{"version", "2"},
                    {"metadata", Metadata("capturefile=logic-1\ntotal probes=0\n"
                                          "samplerate=1 MHz\ntotal analog=4\nanalog1=A0\n"
                                          "analog2=A1\nanalog3=A2\nanalog4=A3\nunitsize=1\n")}};
    // One buffer, shared by every whole chunk.
    const QByteArray whole = Floats(std::vector<float>(Chunk, 0.5F));
    for (int c = 1; c <= 4; ++c) {
        int n = 1;
        for (uint64_t first = 0; first < samples; first += Chunk, ++n) {
            const auto size = static_cast<qsizetype>(std::min(Chunk, samples - first));
            members.push_back(
                {QStringLiteral("analog-1-%1-%2").arg(c).arg(n).toLatin1(),
                 size == static_cast<qsizetype>(Chunk) ? whole : whole.left(4 * size)});
        }
    }
    return WriteZip(path, members);
}

// The window's file work that start begins, waited for: what signal said.
template <typename Signal>
QString Ended(ScopeWindow& window, Signal signal, const std::function<void()>& start) {
    QSignalSpy ended(&window, signal);
    start();
    if (ended.isEmpty() && !ended.wait(300000))
        return QStringLiteral("not ended in 300 s");
    return ended.first().first().toString();
}

QString Open(ScopeWindow& window, const QString& path) {
    return Ended(window, &ScopeWindow::recordingOpened,
                 [&] { window.OpenRecording(path, ScopeWindow::OnError::Say); });
}

QString Export(ScopeWindow& window, const QString& path) {
    return Ended(window, &ScopeWindow::dataExported, [&] { window.ExportData(path); });
}

// A scope window other than this one.
ScopeWindow* OtherWindow(const ScopeWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<ScopeWindow*>(w);
        if (other != nullptr && other != window)
            return other;
    }
    return nullptr;
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

QStringList Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What a drop of the file at path hands window.
void Drop(QWidget& window, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &drop);
}

// This process's resident memory in bytes, or -1.
qint64 Resident() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// The scope windows but live: those opened beside it and not yet deleted.
QList<ScopeWindow*> Others(const ScopeWindow& live) {
    QList<ScopeWindow*> others;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ScopeWindow*>(w); window != nullptr && window != &live)
            others << window;
    return others;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The window answers while the file thread works: a tick comes within
// 50 ms. Under the sanitizers the window's own paint is about three times as
// slow; a read on the GUI thread, what this catches, stops the ticks for
// seconds either way.
constexpr qint64 LongestTickGapMs = Sanitized ? 150 : 50;

class TestScopeReview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        good_ = dir_.filePath(QStringLiteral("sine.sr"));
        QCOMPARE(Write(good_, 10000), QString());
        long_ = dir_.filePath(QStringLiteral("long.sr"));
        QCOMPARE(WriteLong(long_, LongSamples), QString());
    }
    void init() { recording::Reset(); }

    // Opened, zoomed, searched, measured and exported: not one library call.
    void noLibraryCall() {
        {
            ScopeWindow window(ScopeWindow::ReviewMode{});
            window.show();
            QCOMPARE(Open(window, good_), QString());
            QCOMPARE(window.windowTitle(), QStringLiteral("sine.sr – Tarvik scope"));
            for (QWidget* live : std::initializer_list<QWidget*>{
                     window.run, window.gain1, window.led, window.record, window.triggerMode,
                     window.force, window.now})
                QVERIFY2(!live->isVisible(), qPrintable(live->objectName()));
            QVERIFY(window.nextTrigger->isVisible());
            QVERIFY(window.previousTrigger->isVisible());
            // The whole recording in view.
            const View view = window.plot->CurrentView(1);
            QCOMPARE(view.start, 0.0);
            QCOMPARE(view.span, 10000.0);
            window.plot->setFocus();
            QTest::keyClick(window.plot, Qt::Key_Plus);
            QTest::mouseClick(window.nextTrigger, Qt::LeftButton);
            QCOMPARE(Export(window, dir_.filePath(QStringLiteral("view.csv"))), QString());
            window.close();
        }
        QCOMPARE(recording::Calls(), std::vector<std::string>{});
    }

    // Next and Previous place the view at the sine's rising zero crossings,
    // 1000 / 7 samples apart, at the trigger's position, the time axis
    // counted from each.
    void triggerSearch() {
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QCOMPARE(Open(window, good_), QString());
        window.plot->PlaceView(0, 1000);
        window.triggerLevel->setValue(0);
        const double period = 1000 / 7.0;
        QVERIFY(window.SearchTrigger(true));
        QVERIFY(window.plot->HasTimeZero());
        // The view starts before the first crossing (at 0, the middle of
        // the first 1000): the first after it.
        const double first = window.plot->TimeZero();
        QVERIFY2(std::abs(first - std::ceil(500 / period) * period) < 1,
                 qPrintable(QString::number(first)));
        QCOMPARE(window.plot->CurrentView(1).start, first - 500);
        QVERIFY(window.SearchTrigger(true));
        QVERIFY(std::abs(window.plot->TimeZero() - (first + period)) < 1);
        QVERIFY(window.SearchTrigger(false));
        QVERIFY(std::abs(window.plot->TimeZero() - first) < 1e-6);
        // None above the peak: said, the view kept.
        window.triggerLevel->setValue(25000);
        QVERIFY(!window.SearchTrigger(true));
        QVERIFY(window.statusText->text().startsWith(QLatin1String("No crossing")));
        QVERIFY(std::abs(window.plot->TimeZero() - first) < 1e-6);
    }

    // The CSV of a part in view: a header naming the shown channels as the
    // recording does, then each sample in view, its time from the
    // recording's start.
    void exportData() {
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QCOMPARE(Open(window, good_), QString());
        window.show3->setChecked(false);
        window.show4->setChecked(false);
        window.plot->PlaceView(1000, 20);
        const QString out = dir_.filePath(QStringLiteral("part.csv"));
        QCOMPARE(Export(window, out), QString());
        QCOMPARE(window.statusText->text(),
                 QStringLiteral("Exported the samples in view to %1").arg(out));
        const QStringList lines = Lines(out);
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines.first(), QStringLiteral("time,CH1,CH2"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("1.000,%1,1000").arg(std::lround(20000 * std::sin(2 * Pi * 7))));
        QCOMPARE(lines.last().section(QLatin1Char(','), 0, 0), QStringLiteral("1.019"));
        QCOMPARE(lines.last().section(QLatin1Char(','), 2, 2), QStringLiteral("1019"));
    }

    // The live view's CSV: the samples in view, times from the session's
    // first sample.
    void exportLiveData() {
        ScopeWindow window(1000);
        window.show();
        QTest::mouseClick(window.run, Qt::LeftButton);
        QTRY_COMPARE(window.run->text(), QStringLiteral("&Run"));
        SampleBatch batch;
        for (int n = 0; n < 3000; ++n)
            batch.samples.push_back({500 + n, 0, n, -n, 2 * n, 7});
        emit window.Device()->samplesRead(batch);
        window.plot->PlaceView(1500, 10);
        const QString out = dir_.filePath(QStringLiteral("live.csv"));
        QCOMPARE(Export(window, out), QString());
        const QStringList lines = Lines(out);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines.first(), QStringLiteral("time,CH1,CH2,CH3,CH4"));
        QCOMPARE(lines.at(1), QStringLiteral("1.000,1000,-1000,2000,7"));
        QCOMPARE(lines.last(), QStringLiteral("1.009,1009,-1009,2018,7"));
    }

    // A bad file: its message, naming it; the recording shown before stays.
    void badFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "empty";
        QTest::newRow("not a zip") << QByteArray("hello, world\n") << "not a";
    }
    void badFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = dir_.filePath(QStringLiteral("bad.sr"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QCOMPARE(Open(window, good_), QString());
        const QString error = Open(window, path);
        QVERIFY2(error.startsWith(path + QLatin1String(": ")) && error.contains(message),
                 qPrintable(error));
        QCOMPARE(window.statusText->text(), error);
        QCOMPARE(window.Reviewed()->Path(), good_.toStdString());
        const QString missing = dir_.filePath(QStringLiteral("none.sr"));
        QVERIFY(Open(window, missing).startsWith(missing));
    }

    // A long recording opened, or a long view of it exported, in the file
    // thread: the window's timer keeps its time throughout, its progress
    // shown; what is written is what the file's own writer gives.
    void answersMeanwhile_data() {
        QTest::addColumn<bool>("exporting");
        QTest::newRow("open") << false;
        QTest::newRow("export") << true;
    }
    void answersMeanwhile() {
        QFETCH(bool, exporting);
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        const QString out = dir_.filePath(QStringLiteral("long.csv"));
        if (exporting) {
            QCOMPARE(Open(window, long_), QString());
            for (QCheckBox* show : {window.show2, window.show3, window.show4})
                show->setChecked(false);
            window.plot->PlaceView(0, 3e6);
            // Drawn and measured before the clock starts: the view's own
            // cost is not the export's.
            QTest::qWait(500);
        } else {
            QCOMPARE(Open(window, good_), QString());
        }
        QTimer tick;
        tick.setInterval(10);
        QElapsedTimer since;
        qint64 longest = 0;
        int ticks = 0;
        int shown = 0;
        connect(&tick, &QTimer::timeout, &window, [&] {
            if (!window.FileWorkUnderWay())
                return;
            ++ticks;
            longest = std::max(longest, since.restart());
            shown += window.fileProgress->isVisible() && window.cancelFile->isVisible() ? 1 : 0;
        });
        since.start();
        tick.start();
        const QString error = exporting ? Export(window, out) : Open(window, long_);
        tick.stop();
        QCOMPARE(error, QString());
        // Long enough to judge by.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QVERIFY2(longest < LongestTickGapMs,
                 qPrintable(QStringLiteral("%1 ms between ticks").arg(longest)));
        QCOMPARE(shown, ticks);
        QVERIFY(!window.fileProgress->isVisible());
        QVERIFY(!window.cancelFile->isVisible());
        QCOMPARE(window.Reviewed()->Samples(), LongSamples);
        if (exporting) {
            const QString expected = dir_.filePath(QStringLiteral("expected.csv"));
            QCOMPARE(
                WriteRecordingCsv(expected.toStdString(), long_.toStdString(), 0, 3000000, {0}),
                std::string());
            const QByteArray written = Bytes(out);
            QCOMPARE(written.count('\n'), 3000001);
            QVERIFY(written == Bytes(expected));
        }
    }

    // Cancel (its button or Esc) ends the open; the recording shown before
    // stays, as it was placed. Cancelled, an export leaves OUT as it was.
    void cancel_data() {
        QTest::addColumn<bool>("exporting");
        QTest::addColumn<bool>("escape");
        QTest::newRow("open, Cancel") << false << false;
        QTest::newRow("open, Esc") << false << true;
        QTest::newRow("export, Cancel") << true << false;
    }
    void cancel() {
        QFETCH(bool, exporting);
        QFETCH(bool, escape);
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString out = dir_.filePath(QStringLiteral("cancelled.csv"));
        QFile before(out);
        QVERIFY(before.open(QIODevice::WriteOnly | QIODevice::Truncate));
        before.write("before\n");
        before.close();
        const QString shown = exporting ? long_ : good_;
        QCOMPARE(Open(window, shown), QString());
        window.plot->PlaceView(1000, 3e6);
        const View view = window.plot->CurrentView(1);
        const QString error = Ended(
            window, exporting ? &ScopeWindow::dataExported : &ScopeWindow::recordingOpened, [&] {
                QSignalSpy progressed(&window, &ScopeWindow::fileProgressed);
                if (exporting)
                    window.ExportData(out);
                else
                    window.OpenRecording(long_, ScopeWindow::OnError::Say);
                QVERIFY(progressed.wait(60000));
                if (escape)
                    QTest::keyClick(&window, Qt::Key_Escape);
                else
                    QTest::mouseClick(window.cancelFile, Qt::LeftButton);
            });
        QVERIFY2(error.endsWith(QLatin1String(" cancelled")), qPrintable(error));
        QCOMPARE(window.statusText->text(), error);
        QVERIFY(!window.FileWorkUnderWay());
        QCOMPARE(window.Reviewed()->Path(), shown.toStdString());
        QCOMPARE(window.Reviewed()->Samples(), exporting ? LongSamples : uint64_t{10000});
        QCOMPARE(window.plot->CurrentView(1).start, view.start);
        QCOMPARE(window.plot->CurrentView(1).span, view.span);
        QCOMPARE(Bytes(out), QByteArray("before\n"));
    }

    // One file's work at a time: a second open or export meanwhile is
    // refused, said, and the first goes on.
    void secondRefused() {
        ScopeWindow window(ScopeWindow::ReviewMode{});
        window.show();
        QSignalSpy opened(&window, &ScopeWindow::recordingOpened);
        window.OpenRecording(long_, ScopeWindow::OnError::Say);
        QVERIFY(window.FileWorkUnderWay());
        QVERIFY(Open(window, good_).contains(QLatin1String("not now, opening long.sr first")));
        QVERIFY(window.statusText->text().contains(QLatin1String("Cancel (Esc)")));
        QVERIFY(Export(window, dir_.filePath(QStringLiteral("x.csv")))
                    .contains(QLatin1String("opening long.sr")));
        QCOMPARE(opened.count(), 1);
        QVERIFY(opened.wait(300000));
        QCOMPARE(opened.last().first().toString(), QString());
        QCOMPARE(window.Reviewed()->Path(), long_.toStdString());
    }

    // Closed while opening: the open is cancelled and its thread waited
    // for before the window says it has finished; nothing is shown after.
    void closeWhileOpening() {
        auto window = std::make_unique<ScopeWindow>(ScopeWindow::ReviewMode{});
        window->show();
        QSignalSpy finished(window.get(), &ScopeWindow::finished);
        QSignalSpy opened(window.get(), &ScopeWindow::recordingOpened);
        QSignalSpy progressed(window.get(), &ScopeWindow::fileProgressed);
        window->OpenRecording(long_, ScopeWindow::OnError::Say);
        QVERIFY(progressed.wait(60000));
        window->close();
        QVERIFY(window->FileWorkUnderWay() || !finished.isEmpty());
        QVERIFY(finished.wait(60000) || !finished.isEmpty());
        QCOMPARE(finished.first().first().toInt(), 0);
        QVERIFY(!window->FileWorkUnderWay());
        QCOMPARE(opened.count(), 0);
        QCOMPARE(window->Reviewed(), nullptr);
        window.reset();
        // And destroyed while opening, unclosed: it waits for the thread.
        window = std::make_unique<ScopeWindow>(ScopeWindow::ReviewMode{});
        window->OpenRecording(long_, ScopeWindow::OnError::Say);
        QVERIFY(window->FileWorkUnderWay());
        window.reset();
    }

    // A file dropped on a review window is opened in it; on a live one, in
    // a review window of its own, the live one reading on meanwhile.
    void drop_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("review") << false;
        QTest::newRow("live") << true;
    }
    void drop() {
        QFETCH(bool, live);
        std::unique_ptr<ScopeWindow> window =
            live ? std::make_unique<ScopeWindow>(1000)
                 : std::make_unique<ScopeWindow>(ScopeWindow::ReviewMode{});
        window->show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(live ? long_ : good_)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &drop);
        if (!live) {
            QTRY_VERIFY(window->Reviewed() != nullptr);
            QCOMPARE(window->Reviewed()->Samples(), uint64_t{10000});
            return;
        }
        ScopeWindow* review = nullptr;
        QTRY_VERIFY((review = OtherWindow(window.get())) != nullptr);
        QVERIFY(review->isVisible());
        QVERIFY(review->FileWorkUnderWay());
        QVERIFY(review->fileProgress->isVisible());
        QSignalSpy opened(review, &ScopeWindow::recordingOpened);
        QVERIFY(opened.wait(300000));
        QCOMPARE(opened.first().first().toString(), QString());
        QCOMPARE(review->Reviewed()->Samples(), LongSamples);
        QCOMPARE(window->Reviewed(), nullptr);
        QVERIFY(window->Device() != nullptr);
        delete review;
    }

    // Recordings of 4 MiB dropped on a live window, each into a window of
    // its own, 30 times: closed by the title bar's button, or by File ▸ Quit
    // pressed once, or a bad file's window closed by the failed open. Each
    // window is deleted then, its recording with it: the memory stays flat.
    void reviewWindowsDeleted_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed") << "close";
        QTest::newRow("File > Quit") << "quit";
        QTest::newRow("a bad file") << "bad";
    }
    void reviewWindowsDeleted() {
        QFETCH(QString, how);
        const QString big = dir_.filePath(QStringLiteral("big.sr"));
        if (!QFile::exists(big))
            QCOMPARE(Write(big, 1 << 18), QString());
        const QString bad = dir_.filePath(QStringLiteral("hello.sr"));
        QFile badFile(bad);
        QVERIFY(badFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        badFile.write("hello, world\n");
        badFile.close();
        ScopeWindow live(1000);
        live.show();
        QVERIFY(PauseReading(live));

        QPointer<ScopeWindow> review;
        int destroyed = 0;
        const auto find = [&] {
            const QList<ScopeWindow*> others = Others(live);
            if (review.isNull() && others.size() == 1) {
                review = others.first();
                connect(review, &QObject::destroyed, this, [&destroyed] { ++destroyed; });
            }
            return !review.isNull();
        };
        int boxes = 0;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                find();
                box->reject();
            }
        });
        answer.start();
        constexpr int Times = 30;
        qint64 settled = -1;
        for (int i = 0; i < Times; ++i) {
            Drop(live, how == QLatin1String("bad") ? bad : big);
            if (how == QLatin1String("bad")) {
                QTRY_COMPARE_WITH_TIMEOUT(boxes, i + 1, 10000);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(find() && review->isVisible(), 10000);
                // Opened in the window's file thread.
                QTRY_VERIFY_WITH_TIMEOUT(review->Reviewed() != nullptr &&
                                             review->Reviewed()->Samples() == uint64_t{1} << 18,
                                         10000);
                if (how == QLatin1String("quit"))
                    review->quitAction->trigger();
                else
                    review->close();
            }
            QTRY_VERIFY2_WITH_TIMEOUT(
                Others(live).isEmpty(),
                qPrintable(
                    QStringLiteral("%1 windows left after %2").arg(Others(live).size()).arg(i + 1)),
                5000);
            QCOMPARE(destroyed, i + 1);
            // The allocator's pools and Qt's caches filled by the first few.
            if (i == 4)
                settled = Resident();
        }
        const qint64 grown = Resident() - settled;
        qInfo("resident memory grew by %lld KiB over the last %d windows (from %lld)", grown / 1024,
              Times - 5, settled);
        QVERIFY(settled > 0);
        // Under AddressSanitizer freed memory sits in its quarantine, so the
        // resident size says nothing there; the windows' deletion, above, does.
        if (!Sanitized) {
            // A window of the recording holds more than 4 MiB: 25 of them kept would be 100.
            QVERIFY2(grown < qint64{16} << 20, qPrintable(QString::number(grown)));
        }
    }

private:
    // Seconds to open in the plain build on our two cores.
    static constexpr uint64_t LongSamples = 16'000'000;
    QTemporaryDir dir_;
    QString good_;
    QString long_;
};

QTEST_MAIN(TestScopeReview)
#include "tst_scope_review.moc"
