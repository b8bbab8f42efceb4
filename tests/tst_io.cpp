// The tools' shared output pieces: a write made whole through short writes,
// signals and a closed reader; what a recording leaves beside its file until
// it ends, and its recovery; and a time stamp joined from its two words.
#include "Partial.h"
#include "SessionFile.h"
#include "SessionReader.h"
#include "TimeStamps.h"
#include "WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

void Ignore(int) {}

// A pipe whose reader drains it on another thread.
struct Pipe {
    int fds[2]{-1, -1};
    Pipe() { QVERIFY(pipe(fds) == 0); }
    ~Pipe() {
        for (const int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe(Pipe&&) = delete;
    Pipe& operator=(Pipe&&) = delete;
};

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
}

std::string Std(const QString& path) {
    return path.toStdString();
}

std::string Drain(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

class TestIo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A closed pipe is an error to see, not a signal that ends the test.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // More than a pipe holds, so that the writes come back short; with a
    // signal (its handler installed without SA_RESTART) landing in them.
    void wholeThroughShortWritesAndSignals_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("one byte") << 1 << false;
        QTest::newRow("1 MiB, short writes") << (1 << 20) << false;
        QTest::newRow("4 MiB, short writes and EINTR") << (4 << 20) << true;
    }
    void wholeThroughShortWritesAndSignals() {
        QFETCH(int, size);
        QFETCH(bool, interrupt);
        struct sigaction action {};
        action.sa_handler = Ignore; // no SA_RESTART: a blocked write returns EINTR
        struct sigaction before {};
        sigaction(SIGUSR1, &action, &before);

        std::string text(static_cast<size_t>(size), '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + i % 26);
        Pipe pipe;
        std::string got;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            // Slow at first, so that the writer blocks and meets the signals.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            got = Drain(pipe.fds[0]);
        });
        const pthread_t writer = pthread_self();
        std::thread interrupter([&] {
            while (interrupt && !done) {
                pthread_kill(writer, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const bool whole = WriteAll(pipe.fds[1], text);
        done = true;
        interrupter.join();
        close(pipe.fds[1]);
        pipe.fds[1] = -1;
        reader.join();
        sigaction(SIGUSR1, &before, nullptr);
        QVERIFY(whole);
        QCOMPARE(got.size(), text.size());
        QVERIFY(got == text);
    }

    void closedPipeIsAnError() {
        Pipe pipe;
        close(pipe.fds[0]);
        pipe.fds[0] = -1;
        errno = 0;
        QVERIFY(!WriteAll(pipe.fds[1], "lost"));
        QCOMPARE(errno, EPIPE);
    }

    void badDescriptorIsAnError() {
        errno = 0;
        QVERIFY(!WriteAll(-1, "lost"));
        QCOMPARE(errno, EBADF);
    }

    // A text recording's FILE.part put at FILE: its whole lines, counted,
    // a cut last line left out, the old FILE replaced.
    void recoverLines_data() {
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<quint64>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole lines")
            << QByteArray("h\n1,2\n") << QByteArray("h\n1,2\n") << quint64{2} << false;
        QTest::newRow("a cut last line")
            << QByteArray("h\n1,2\n3,") << QByteArray("h\n1,2\n") << quint64{2} << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << quint64{0} << false;
        QTest::newRow("only a cut line")
            << QByteArray("time_l") << QByteArray() << quint64{0} << true;
        // Over several of the reads it is counted in.
        QByteArray many;
        for (int i = 0; i < 100000; ++i)
            many += QByteArray::number(i) + '\n';
        QTest::newRow("100,000 lines, one cut") << many + "100" << many << quint64{100000} << true;
    }
    void recoverLines() {
        QFETCH(QByteArray, partial);
        QFETCH(QByteArray, kept);
        QFETCH(quint64, lines);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        QVERIFY(WriteFile(path, "an old run\n"));
        QVERIFY(WriteFile(path + ".part", partial));
        QCOMPARE(FindPartial(Std(path)), Partial::Lines);
        const Recovered recovered = RecoverLines(Std(path));
        QCOMPARE(recovered.error, std::string());
        QCOMPARE(recovered.count, lines);
        QCOMPARE(recovered.cut, cut);
        QCOMPARE(recovered.rate, quint64{0});
        QCOMPARE(ReadFile(path), kept);
        QCOMPARE(Entries(dir.path()), QStringList{"run.csv"});
    }

    // What FILE.part is, and what discarding it leaves: a session's folder
    // goes with the files a recording puts there, never with others.
    void discardPartial_data() {
        QTest::addColumn<QStringList>("made"); // "file", "fifo", or a folder's files
        QTest::addColumn<Partial>("kind");
        QTest::addColumn<bool>("gone");
        QTest::newRow("nothing") << QStringList{} << Partial::None << true;
        QTest::newRow("a text recording's file") << QStringList{"file"} << Partial::Lines << true;
        QTest::newRow("a session's folder")
            << QStringList{"rate", "ch1.f32", "ch2.f32", "ch3.f32", "ch4.f32", "archive"}
            << Partial::Session << true;
        QTest::newRow("a session's folder, just made")
            << QStringList{"rate"} << Partial::Session << true;
        QTest::newRow("a folder holding something else")
            << QStringList{"rate", "notes.txt"} << Partial::Session << false;
        QTest::newRow("a folder of no recording: a file manager's alone")
            << QStringList{".directory"} << Partial::Stray << false;
        QTest::newRow("a folder of no recording: empty")
            << QStringList{"(empty)"} << Partial::Stray << true;
        QTest::newRow("a FIFO") << QStringList{"fifo"} << Partial::Other << true;
    }
    void discardPartial() {
        QFETCH(QStringList, made);
        QFETCH(Partial, kind);
        QFETCH(bool, gone);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const QString part = path + ".part";
        if (made == QStringList{"file"}) {
            QVERIFY(WriteFile(part, "1,2\n"));
        } else if (made == QStringList{"fifo"}) {
            QCOMPARE(::mkfifo(part.toLocal8Bit().constData(), 0600), 0);
        } else if (!made.isEmpty()) {
            QVERIFY(QDir().mkdir(part));
            for (const QString& name : made)
                if (name != "(empty)")
                    QVERIFY(WriteFile(part + '/' + name, "1"));
        }
        QCOMPARE(FindPartial(Std(path)), kind);
        const std::string error = DiscardPartial(Std(path));
        QCOMPARE(error.empty(), gone);
        QCOMPARE(QFileInfo::exists(part), !gone);
        if (!gone) {
            // The others' files stay, and the message names them.
            const QString other = made.last();
            QCOMPARE(QDir(part).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{other});
            QCOMPARE(error, Std(part) + ": Directory not empty (it holds " + Std(other) + ")");
        }
    }

    // A stray file in FILE.part, there before the recording (it is
    // recorded into) or put there during it: FILE is whole, Commit succeeds,
    // and the folder left is a warning that names it and what it holds.
    void sessionFileBesideAStrayFile_data() {
        QTest::addColumn<bool>("before"); // the stray file there before Open
        QTest::newRow("put there while recording") << false;
        QTest::newRow("there before, recorded into") << true;
    }
    void sessionFileBesideAStrayFile() {
        QFETCH(bool, before);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const QString part = path + ".part";
        if (before) {
            QVERIFY(QDir().mkdir(part));
            QVERIFY(WriteFile(part + "/.directory", "[Desktop Entry]\n"));
            QCOMPARE(FindPartial(Std(path)), Partial::Stray);
        }
        SessionFile file(1000);
        QCOMPARE(file.Open(Std(path)).error, std::string());
        if (!before)
            QVERIFY(WriteFile(part + "/.directory", "[Desktop Entry]\n"));
        const int32_t sample[6] = {0, 0, 1, 2, 3, 4};
        for (int i = 0; i < 100; ++i)
            QVERIFY(file.Append(sample));
        QCOMPARE(file.Commit(), std::string());
        QCOMPARE(file.Warning(), "warning: " + Std(part) +
                                     ": Directory not empty (it holds .directory); " + Std(path) +
                                     " is whole, the folder left");
        QCOMPARE(QDir(part).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{".directory"});
        SessionReader reader;
        QCOMPARE(reader.Open(Std(path)), std::string());
        QCOMPARE(reader.Samples(), uint64_t{100});
        // The next recording to that name is not refused.
        SessionFile next(1000);
        QCOMPARE(next.Open(Std(path)).error, std::string());
        next.Discard();
    }

    // The live view opens its recording as tarvikd-read does: a partial
    // recording in the way is reported as such and left as it is.
    void sessionFileReportsAPartialRecording() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        QVERIFY(QDir().mkdir(path + ".part"));
        QVERIFY(WriteFile(path + ".part/ch1.f32", "keep"));
        {
            SessionFile file(1000);
            const SessionFile::Opened opened = file.Open(Std(path));
            QVERIFY(opened.partial);
            QVERIFY(!opened.usage);
            QCOMPARE(opened.error, "a partial recording is at " + Std(path) + ".part");
            file.Discard(); // not its own to discard
        }
        QCOMPARE(ReadFile(path + ".part/ch1.f32"), QByteArray("keep"));
        QCOMPARE(DiscardPartial(Std(path)), std::string());
        SessionFile file(1000);
        QCOMPARE(file.Open(Std(path)).error, std::string());
    }

    // A session file's samples reach its spools at least once a second, a
    // part of a block too; a recording that is never committed leaves them
    // for RecoverSession.
    void sessionFileSpoolsWithinASecond() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sr");
        const QString part = path + ".part";
        {
            SessionFile file(250);
            QCOMPARE(file.Open(Std(path)).error, std::string());
            QCOMPARE(Entries(part),
                     (QStringList{"ch1.f32", "ch2.f32", "ch3.f32", "ch4.f32", "rate"}));
            QCOMPARE(ReadFile(part + "/rate"), QByteArray("250\n"));
            const int32_t sample[6] = {0, 0, 1, 2, 3, 4};
            // The clock is asked at every 8th sample: the 16th is the first
            // after the wait.
            for (int i = 0; i < 15; ++i)
                QVERIFY(file.Append(sample));
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            QVERIFY(file.Append(sample));
            for (int c = 1; c <= 4; ++c)
                QCOMPARE(QFileInfo(part + QString("/ch%1.f32").arg(c)).size(), 16 * 4);
        }
        QVERIFY(!QFileInfo::exists(path));
        const Recovered recovered = RecoverSession(Std(path));
        QCOMPARE(recovered.error, std::string());
        QCOMPARE(recovered.count, quint64{16});
        QCOMPARE(recovered.rate, quint64{250});
        QCOMPARE(Entries(dir.path()), QStringList{"run.sr"});
    }

    void timeStampJoin_data() {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<quint64>("stamp");
        QTest::newRow("0") << 0 << 0 << quint64{0};
        QTest::newRow("low word only") << 12345 << 0 << quint64{12345};
        QTest::newRow("low word negative: unsigned") << -1 << 0 << quint64{0xFFFFFFFF};
        QTest::newRow("low word's top bit") << INT32_MIN << 0 << quint64{0x80000000};
        QTest::newRow("carried into the high word") << 0 << 1 << quint64{0x100000000};
        QTest::newRow("both words") << 5 << 7 << (quint64{7} << 32 | 5);
        QTest::newRow("high word negative: unsigned") << 0 << INT32_MIN << (quint64{1} << 63);
        QTest::newRow("the last before it wraps") << -1 << -1 << ~quint64{0};
    }
    void timeStampJoin() {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(quint64, stamp);
        QCOMPARE(TimeStamp(low, high), stamp);
    }
};

QTEST_APPLESS_MAIN(TestIo)
#include "tst_io.moc"
