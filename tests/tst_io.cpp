// The tools' shared output pieces: a write made whole through short writes,
// signals and a closed reader, and a time stamp joined from its two words.
#include "TimeStamps.h"
#include "WriteAll.h"

#include <QTest>

#include <fcntl.h>
#include <pthread.h>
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
