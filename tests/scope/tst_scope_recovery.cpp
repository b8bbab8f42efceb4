// tarvik-scope's recording when it does not end: a scope killed, or crashed
// by its library, while recording leaves FILE.part, from which Record... to
// the same name recovers all but the last second; and what Record... does
// with a partial recording at the name chosen: Recover, Discard and Record,
// or Cancel, asked through the window's boxes, never written over unasked.
#include "Partial.h"
#include "RecordingDevice.h"
#include "ScopeWindow.h"
#include "SessionLayout.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <signal.h>
#include <sys/resource.h>
#include <zip.h>

#include <array>
#include <vector>

namespace {

constexpr int Rate = 1000;

// Each channel's samples in the session file at path, chunk after chunk, and
// its metadata; error says what could not be read.
struct Session {
    std::array<std::vector<float>, 4> channels;
    QByteArray metadata;
    QString error;
};

QByteArray Entry(zip_t* zip, const std::string& name, bool* found) {
    QByteArray bytes;
    *found = false;
    zip_stat_t st;
    if (zip_stat(zip, name.c_str(), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        return bytes;
    zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
    if (file == nullptr)
        return bytes;
    bytes.resize(static_cast<qsizetype>(st.size));
    *found = zip_fread(file, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_fclose(file);
    return bytes;
}

Session ReadSession(const QString& path) {
    Session session;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (zip == nullptr) {
        session.error = path + QStringLiteral(": not a zip archive");
        return session;
    }
    bool found = false;
    session.metadata = Entry(zip, "metadata", &found);
    for (int c = 1; c <= 4; ++c) {
        std::vector<float>& values = session.channels.at(static_cast<std::size_t>(c - 1));
        for (uint64_t n = 1;; ++n) {
            const QByteArray chunk = Entry(zip, ChunkName(c, n), &found);
            if (!found)
                break;
            for (qsizetype at = 0; at + 4 <= chunk.size(); at += 4)
                values.push_back(qFromLittleEndian<float>(chunk.constData() + at));
        }
    }
    zip_discard(zip);
    return session;
}

// Every channel as long as CH1, and that many samples; -1 if not.
qsizetype WholeSamples(const Session& session) {
    const std::size_t n = session.channels[0].size();
    for (const std::vector<float>& values : session.channels)
        if (values.size() != n)
            return -1;
    return static_cast<qsizetype>(n);
}

// Whether the samples are the double's reads first to first + n - 1, each
// whole: DefaultValue of each entry 2 to 5 (the channels) of its call.
bool DoubleReads(const Session& session, int first, qsizetype n, QString* why) {
    for (qsizetype i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c) {
            const auto want =
                static_cast<float>(recording::DefaultValue(first + static_cast<int>(i), c + 2));
            const float got =
                session.channels.at(static_cast<std::size_t>(c)).at(static_cast<std::size_t>(i));
            if (got != want) {
                *why = QStringLiteral("sample %1, CH%2: %3, not %4 (read %5)")
                           .arg(i)
                           .arg(c + 1)
                           .arg(got)
                           .arg(want)
                           .arg(first + i);
                return false;
            }
        }
    }
    return true;
}

// The read a CH1 value of the double's came from.
int ReadOf(float ch1) {
    return (static_cast<int>(ch1) - recording::DefaultValue(0, 2)) / 100;
}

// "name size" of each file in dir, depth first, as ls -R lists them.
QStringList Listing(const QString& dir) {
    QStringList files;
    const QDir d(dir);
    for (const QFileInfo& f : d.entryInfoList(
             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        if (f.isDir() && !f.isSymLink())
            files << f.fileName() + QStringLiteral("/") << Listing(f.filePath());
        else
            files << QStringLiteral("%1 %2").arg(f.fileName()).arg(f.size());
    }
    return files;
}

// Answers the window's modal boxes as a user would, from the event loop: the
// question about a partial recording with the button named answer; an error
// box is read and closed. The file dialog is not driven: it keeps its last
// folder between runs, so the tests hand the window the name it would give.
class Answerer : public QObject {
public:
    explicit Answerer(QString answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, &Answerer::Look);
        timer_.start();
    }

    QStringList questions; // the question boxes' texts
    QStringList errors;    // the error boxes' texts
    QStringList unanswered;

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->icon() == QMessageBox::Critical) {
                errors << box->text();
                box->reject();
                return;
            }
            questions << box->text() + QLatin1Char('\n') + box->informativeText();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == answer_) {
                    button->click();
                    return;
                }
            }
            unanswered << box->text();
            box->reject();
        }
    }

    QString answer_;
    QTimer timer_;
};

// A partial recording as a scope leaves it: the rate, then count samples in
// each channel's spool, CH c's i-th c * 100000 + i; the last spool cut short
// by cut bytes, in the middle of a sample.
bool MakePartial(const QString& path, const QByteArray& rate, int count, int cut) {
    const QString folder = QString::fromStdString(PartialPath(path.toStdString()));
    if (!QDir().mkdir(folder))
        return false;
    QFile rateFile(folder + QLatin1Char('/') + QLatin1String(RateName));
    if (!rateFile.open(QIODevice::WriteOnly) || rateFile.write(rate) != rate.size())
        return false;
    for (int c = 1; c <= 4; ++c) {
        QByteArray bytes(qsizetype{count} * 4, '\0');
        for (int i = 0; i < count; ++i)
            qToLittleEndian(static_cast<float>(c * 100000 + i), bytes.data() + qsizetype{i} * 4);
        if (c == 4)
            bytes.chop(cut);
        QFile spool(folder + QLatin1Char('/') + QString::fromStdString(SpoolName(c)));
        if (!spool.open(QIODevice::WriteOnly) || spool.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// The double's ReadData calls logged in the file at path.
int ReadsLogged(const QString& path) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(log.readAll().count("ReadData\n"));
}

} // namespace

class TestScopeRecovery : public QObject {
    Q_OBJECT

private slots:
    void init() { recording::Reset(); }

    // A scope recording at 1 kHz, ended from outside: FILE.part holds the
    // rate and four spools, and Record... to FILE's name recovers from it
    // the first reads recorded up to at most a second before the end, each
    // sample whole.
    void killedOrCrashed_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL about 3 s in") << QByteArray() << SIGKILL;
        QTest::newRow("the library crashes in the 2000th ReadData")
            << QByteArray("ReadData:2000:SIGSEGV") << SIGSEGV;
    }
    void killedOrCrashed() {
        QFETCH(QByteArray, faults);
        QFETCH(int, signal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        const QString log = dir.filePath(QStringLiteral("calls"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TARVIK_DOUBLE_LOG"), log);
        env.insert(QStringLiteral("TARVIK_DOUBLE_FAULTS"), QString::fromLatin1(faults));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // No core file of the crash where the test runs.
        child.setChildProcessModifier([] {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
        });
        QElapsedTimer ran;
        ran.start();
        child.start(QStringLiteral(RECORDING_CHILD), {path});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return child.readAllStandardOutput().contains("recording"); }, 30000),
                 "the child did not start recording within 30 s");
        QElapsedTimer recorded;
        recorded.start();
        if (signal == SIGKILL) {
            QVERIFY2(
                QTest::qWaitFor(
                    [&] { return recorded.elapsed() >= 3000 && ReadsLogged(log) >= 1500; }, 30000),
                "the child did not read 1,500 samples within 30 s");
            child.kill();
        }
        QVERIFY2(child.waitForFinished(30000), "the child did not end within 30 s");
        qInfo("the child ran %lld ms, recording for %lld", ran.elapsed(), recorded.elapsed());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);

        const QString partial = path + QStringLiteral(".part");
        qInfo("ls -R %s: %s", qPrintable(partial), qPrintable(Listing(partial).join(u", ")));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(FindPartial(path.toStdString()), Partial::Session);
        QStringList names = QDir(partial).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names, QStringList({"ch1.f32", "ch2.f32", "ch3.f32", "ch4.f32", "rate"}));
        const int logged = ReadsLogged(log);

        ScopeWindow window(Rate);
        QStringList said;
        connect(&window, &ScopeWindow::statusChanged, this,
                [&said](const QString& text) { said << text; });
        const Answerer answerer(QStringLiteral("Recover"));
        window.RecordTo(path); // as Record... does with the name chosen
        QTRY_VERIFY_WITH_TIMEOUT(!said.filter(QStringLiteral("ecover")).filter(path).isEmpty() &&
                                     window.record->isEnabled(),
                                 30000);
        QCOMPARE(answerer.questions.size(), 1);
        QVERIFY2(answerer.questions.first().contains(partial),
                 qPrintable(answerer.questions.first()));
        QVERIFY2(answerer.errors.isEmpty(), qPrintable(answerer.errors.join(u'\n')));
        QVERIFY(!window.IsRecording());

        const Session session = ReadSession(path);
        QVERIFY2(session.error.isEmpty(), qPrintable(session.error));
        const qsizetype n = WholeSamples(session);
        QVERIFY2(n > 0, "the channels are not whole samples, or there are none");
        const int first = ReadOf(session.channels[0].front());
        const int last = first + static_cast<int>(n) - 1;
        qInfo("%d reads logged in %lld ms; the recording held reads %d to %d: %lld samples, %d "
              "lost at the end",
              logged, ran.elapsed(), first, last, static_cast<long long>(n), logged - last);
        QString why;
        QVERIFY2(DoubleReads(session, first, n, &why), qPrintable(why));
        QVERIFY(first >= 1);
        // The window reads no faster than the rate, from its start.
        QVERIFY2(logged <= ran.elapsed() + 1, qPrintable(QString::number(logged)));
        // All but the last second: the last logged call may not have returned.
        QVERIFY2(last <= logged, qPrintable(QString::number(last)));
        QVERIFY2(last >= logged - Rate,
                 qPrintable(QStringLiteral("%1 of %2").arg(last).arg(logged)));
        QVERIFY2(session.metadata.contains("samplerate=1 kHz"), session.metadata.constData());
        const QString done = said.filter(QStringLiteral("Recovered ")).value(0);
        QVERIFY2(
            done.startsWith(QStringLiteral("Recovered %1 samples, %2 s at 1 kHz, to %3 from %4")
                                .arg(n)
                                .arg(static_cast<double>(n) / Rate, 0, 'f', 3)
                                .arg(path, partial)),
            qPrintable(said.join(u'\n')));
        QVERIFY(!QFileInfo::exists(partial));
    }

    // Record... to a name with a partial recording beside it, answered each
    // way, and StartRecording told what to do without asking: FILE made of
    // it (2,500 samples, CH4's last cut, so 2,499 whole), or FILE.part gone
    // and a new recording, or nothing changed.
    void partialInTheWay_data() {
        QTest::addColumn<QString>("how"); // the answer to Record...'s question,
                                          // or StartRecording's OnPartial
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<QString>("outcome"); // recovered, recorded or unchanged
        QTest::addColumn<QString>("said");    // the status line's last beginning; "": nothing
        QTest::addColumn<bool>("errorBox");
        const QByteArray hz("1000\n");
        QTest::newRow("Record..., Recover")
            << "Recover" << hz << "recovered"
            << "Recovered 2499 samples, 2.499 s at 1 kHz, to" << false;
        QTest::newRow("Record..., Recover, a rate that is none")
            << "Recover" << QByteArray("fast\n") << "unchanged"
            << "FILE was not recovered: FILE.part/rate: not a sample rate in hertz" << true;
        QTest::newRow("Record..., Discard and Record") << "Discard and Record" << hz << "recorded"
                                                       << "Recording to" << false;
        QTest::newRow("Record..., Cancel") << "Cancel" << hz << "unchanged"
                                           << "" << false;
        QTest::newRow("StartRecording, refusing")
            << "Refuse" << hz << "unchanged"
            << "a partial recording is at FILE.part, from a recording that did not end" << true;
        QTest::newRow("StartRecording, discarding") << "Discard" << hz << "recorded"
                                                    << "Recording to" << false;
        // A folder holding a file manager's .directory alone: no question,
        // recorded into, and left with it, a warning after the count.
        QTest::newRow("Record..., a folder of no recording")
            << "Stray" << QByteArray() << "recorded"
            << "Recording to" << false;
    }
    void partialInTheWay() {
        QFETCH(QString, how);
        QFETCH(QByteArray, rate);
        QFETCH(QString, outcome);
        QFETCH(QString, said);
        QFETCH(bool, errorBox);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        const QString partial = path + QStringLiteral(".part");
        const bool stray = how == QLatin1String("Stray");
        if (stray) {
            QVERIFY(QDir().mkdir(partial));
            QVERIFY(QFile(partial + QStringLiteral("/.directory")).open(QIODevice::WriteOnly));
        } else {
            QVERIFY(MakePartial(path, rate, 2500, 2));
        }
        const QStringList before = Listing(dir.path());
        said.replace(QStringLiteral("FILE.part"), partial).replace(QStringLiteral("FILE"), path);

        ScopeWindow window(Rate);
        QStringList status;
        connect(&window, &ScopeWindow::statusChanged, this,
                [&status](const QString& text) { status << text; });
        QVERIFY(QTest::qWaitFor([] { return recording::CallCount("ReadData") >= 5; }, 10000));
        const Answerer answerer(how);
        if (how == QLatin1String("Refuse") || how == QLatin1String("Discard")) {
            QCOMPARE(window.StartRecording(path, how == QLatin1String("Refuse")
                                                     ? ScopeWindow::OnPartial::Refuse
                                                     : ScopeWindow::OnPartial::Discard),
                     outcome == QLatin1String("recorded"));
        } else if (stray) {
            window.RecordTo(path);
            QCOMPARE(answerer.questions.size(), 0);
        } else {
            window.RecordTo(path); // as Record... does with the name chosen
            QCOMPARE(answerer.questions.size(), 1);
            QVERIFY2(answerer.questions.first().startsWith(
                         QStringLiteral("A partial recording is at %1,").arg(partial)),
                     qPrintable(answerer.questions.first()));
        }
        QVERIFY2(answerer.unanswered.isEmpty(), qPrintable(answerer.unanswered.join(u'\n')));
        // Recovery ends in the recorder's thread, and says so.
        QTRY_VERIFY_WITH_TIMEOUT(window.record->isEnabled(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.errors.size(), errorBox ? 1 : 0, 5000);
        const QString last = status.value(status.size() - 1);
        if (said.isEmpty())
            QVERIFY2(status.isEmpty(), qPrintable(last));
        else
            QVERIFY2(last.startsWith(said), qPrintable(last));
        if (errorBox)
            QCOMPARE(answerer.errors.first(), last);
        QCOMPARE(window.IsRecording(), outcome == QLatin1String("recorded"));

        if (outcome == QLatin1String("unchanged")) {
            QCOMPARE(Listing(dir.path()), before);
        } else if (outcome == QLatin1String("recovered")) {
            // Said while the recorder's thread was at it.
            QCOMPARE(status.first(), QStringLiteral("Recovering %1 from %2…").arg(path, partial));
            QVERIFY(!QFileInfo::exists(partial));
            const Session session = ReadSession(path);
            QVERIFY2(session.error.isEmpty(), qPrintable(session.error));
            QCOMPARE(WholeSamples(session), 2499);
            for (int c = 1; c <= 4; ++c)
                for (const int i : {0, 2498})
                    QCOMPARE(session.channels.at(static_cast<std::size_t>(c - 1))
                                 .at(static_cast<std::size_t>(i)),
                             static_cast<float>(c * 100000 + i));
        } else {
            // A new recording in a new FILE.part, of the double's reads.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).isDir(), 5000);
            const int reads = recording::CallCount("ReadData");
            QVERIFY(QTest::qWaitFor(
                [reads] { return recording::CallCount("ReadData") >= reads + 100; }, 10000));
            window.StopRecording();
            QTRY_VERIFY_WITH_TIMEOUT(!status.filter(QStringLiteral("Recorded ")).isEmpty(), 10000);
            if (stray) {
                const QString recorded = status.filter(QStringLiteral("Recorded ")).constFirst();
                QVERIFY2(recorded.endsWith(QStringLiteral(" samples to %1; warning: %2: Directory "
                                                          "not empty (it holds .directory); %1 is "
                                                          "whole, the folder left")
                                               .arg(path, partial)),
                         qPrintable(recorded));
                QCOMPARE(
                    QDir(partial).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                    QStringList{QStringLiteral(".directory")});
            } else {
                QVERIFY(!QFileInfo::exists(partial));
            }
            const Session session = ReadSession(path);
            QVERIFY2(session.error.isEmpty(), qPrintable(session.error));
            const qsizetype n = WholeSamples(session);
            QVERIFY(n >= 100);
            QString why;
            QVERIFY2(DoubleReads(session, ReadOf(session.channels[0].front()), n, &why),
                     qPrintable(why));
        }
    }

    // Stop recording, then at once Record... to the same name while the
    // commit waits in the recorder's thread (held, as a slow disk would
    // hold it): FILE.part is that recording's, not a left-over. Nothing
    // asks about it or discards it, nothing records, the status line says
    // why, and the first recording arrives whole at FILE.
    void recordToANameStillBeingWritten_data() {
        QTest::addColumn<QString>("how"); // Record..., or StartRecording's OnPartial
        QTest::newRow("Record...") << "Record...";
        QTest::newRow("StartRecording, discarding") << "Discard";
        QTest::newRow("StartRecording, refusing") << "Refuse";
    }
    void recordToANameStillBeingWritten() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("run.sr"));
        const QString partial = path + QStringLiteral(".part");
        // Before the window, which speaks as it ends.
        QStringList status;
        ScopeWindow window(Rate);
        connect(&window, &ScopeWindow::statusChanged, this,
                [&status](const QString& text) { status << text; });
        QVERIFY(QTest::qWaitFor([] { return recording::CallCount("ReadData") >= 5; }, 10000));
        QVERIFY(window.StartRecording(path));
        const int reads = recording::CallCount("ReadData");
        QVERIFY(QTest::qWaitFor([reads] { return recording::CallCount("ReadData") >= reads + 300; },
                                10000));
        QSemaphore disk;
        // Released before the window waits for its recorder's thread.
        auto release = qScopeGuard([&disk] { disk.release(); });
        QMetaObject::invokeMethod(window.RecorderContext(), [&disk] { disk.acquire(); });
        window.StopRecording();
        const Answerer answerer(QStringLiteral("Discard and Record"));
        if (how == QLatin1String("Record...")) {
            window.RecordTo(path);
        } else {
            QVERIFY(!window.StartRecording(path, how == QLatin1String("Discard")
                                                     ? ScopeWindow::OnPartial::Discard
                                                     : ScopeWindow::OnPartial::Refuse));
        }
        QVERIFY2(answerer.questions.isEmpty(), qPrintable(answerer.questions.join(u'\n')));
        QVERIFY2(answerer.errors.isEmpty(), qPrintable(answerer.errors.join(u'\n')));
        QVERIFY(!window.IsRecording());
        QCOMPARE(status.last(),
                 QStringLiteral("Not recording to %1: the recording before is still being "
                                "written to it")
                     .arg(path));
        QVERIFY(QFileInfo(partial).isDir());
        release.dismiss();
        disk.release();

        QTRY_VERIFY_WITH_TIMEOUT(!status.filter(QStringLiteral("Recorded ")).isEmpty(), 10000);
        QVERIFY2(answerer.errors.isEmpty(), qPrintable(answerer.errors.join(u'\n')));
        const QString recorded = status.filter(QStringLiteral("Recorded ")).constFirst();
        const qint64 samples = recorded.section(QLatin1Char(' '), 1, 1).toLongLong();
        QVERIFY2(samples >= 300, qPrintable(recorded));
        const Session session = ReadSession(path);
        QVERIFY2(session.error.isEmpty(), qPrintable(session.error));
        QCOMPARE(static_cast<qint64>(WholeSamples(session)), samples);
        QString why;
        QVERIFY2(DoubleReads(session, ReadOf(session.channels[0].front()), samples, &why),
                 qPrintable(why));
        QVERIFY(!QFileInfo::exists(partial));
        // Written, the name is free again.
        QVERIFY(window.StartRecording(path));
    }
};

QTEST_MAIN(TestScopeRecovery)
#include "tst_scope_recovery.moc"
