// tarvik-scope's session with the library in its host, beside the library in
// process, on the simulated device at its real 1 kHz (TARVIKD_SIM_PACE unset
// here), offscreen. Prints "name figure" lines for run_benchmarks.sh:
//   ScopeFirstSamplesMs{Host,InProcess}  the window's construction to its
//       first samples, median of 9
//   ScopeGainP50Ms, ScopeGainP99Ms  a gain box's change to the library's
//       SetGain in the host (gain_clock.so, preloaded there), 200 changes
//       while reading
//   ScopeReadAgainMs  Run after the host was killed (SIGSEGV) to the first
//       new samples, median of 5
//   scope_host HOST_PROGRAM GAIN_CLOCK_SO
#include "ScopeWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its own copy, as sorting reorders it. The index is rounded down, with no interpolation: of
// 9 values the median is v[4], and of 200 the 0.99 quantile is v[197], since 0.99 × 199 = 197.01.
// With no values the answer is -1, the same mark the timing functions return when a wait runs out.
double Quantile(std::vector<double> v, double q) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// An empty host gives the in-process figure. The clock starts before the window is constructed, so
// starting the library counts; qWaitFor keeps the event loop running, which the window needs to
// take in samples.
double FirstSamples(const std::string& host) {
    const Clock::time_point start = Clock::now();
    ScopeWindow window(1000, host);
    if (!QTest::qWaitFor([&] { return window.Ring().Size() > 0; }, 5000))
        return -1;
    return Ms(Clock::now() - start);
}

// The tarvikd-host this process started, or 0.
pid_t HostPid() {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(getpid()));
    // The kernel lists a child under the thread that forked it, so the main thread's list alone
    // could miss the host.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            // The list ends in a space, so the last piece is empty and is skipped below; comm ends
            // in a newline, hence the trim before comparing.
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().trimmed() == "tarvikd-host")
                return static_cast<pid_t>(pid.trimmed().toInt());
        }
    }
    return 0;
}

// TARVIK_GAIN_CLOCK and LD_PRELOAD must be set before this is called: the host takes its
// environment when the window starts it.
std::vector<double> GainLatencies(const std::string& host, const QString& clockFile) {
    ScopeWindow window(1000, host);
    std::vector<Clock::time_point> asked;
    if (!QTest::qWaitFor([&] { return window.Ring().Size() > 100; }, 5000))
        return {};
    for (int i = 0; i < 200; ++i) {
        // Items run 1, 2, 3, 1 and so on, so each press differs from the one before.
        const int item = 1 + i % 3;
        window.gain1->setCurrentIndex(item);
        asked.push_back(Clock::now());
        // setCurrentIndex does not emit activated, which Qt keeps for the user's choice, so it is
        // emitted by hand. The moment is taken just before, so the window's own handling counts
        // too.
        emit window.gain1->activated(item);
        QTest::qWait(25);
    }
    QTest::qWait(200);
    QFile file(clockFile);
    std::vector<double> latencies;
    if (!file.open(QIODevice::ReadOnly))
        return latencies;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Changes and log lines are paired by position, which holds only while each change logs one
    // line, in order, with none ahead of the first.
    for (std::size_t i = 0; i < asked.size() && i < static_cast<std::size_t>(lines.size()); ++i) {
        const Clock::time_point done{
            std::chrono::nanoseconds(lines[static_cast<int>(i)].toLongLong())};
        latencies.push_back(Ms(done - asked[i]));
    }
    return latencies;
}

double ReadAgain(const std::string& host) {
    ScopeWindow window(1000, host);
    if (!QTest::qWaitFor([&] { return window.Ring().Size() > 100; }, 5000))
        return -1;
    const pid_t pid = HostPid();
    // A pid of 0 would make kill signal this process's own group.
    if (pid <= 0)
        return -1;
    kill(pid, SIGSEGV);
    if (!QTest::qWaitFor([&] { return window.run->text() == ScopeWindow::tr("&Run"); }, 5000))
        return -1;
    // Counted only once the button offers Run again, so that samples from before the loss are not
    // taken for new ones.
    const std::size_t before = window.Ring().Size();
    const Clock::time_point run = Clock::now();
    window.run->click();
    if (!QTest::qWaitFor([&] { return window.Ring().Size() > before; }, 5000))
        return -1;
    return Ms(Clock::now() - run);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scope_host HOST_PROGRAM GAIN_CLOCK_SO\n");
        return 2;
    }
    unsetenv("TARVIKD_SIM_PACE");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = argv[1];
    std::vector<double> hosted;
    std::vector<double> here;
    hosted.reserve(9);
    here.reserve(9);
    for (int i = 0; i < 9; ++i) {
        hosted.push_back(FirstSamples(host));
        here.push_back(FirstSamples({}));
    }
    std::printf("ScopeFirstSamplesMsHost %.1f\n", Quantile(hosted, 0.5));
    std::printf("ScopeFirstSamplesMsInProcess %.1f\n", Quantile(here, 0.5));
    std::vector<double> again;
    again.reserve(5);
    for (int i = 0; i < 5; ++i)
        again.push_back(ReadAgain(host));
    std::printf("ScopeReadAgainMs %.1f\n", Quantile(again, 0.5));
    QTemporaryDir dir;
    const QString clockFile = dir.filePath(QStringLiteral("gains"));
    qputenv("TARVIK_GAIN_CLOCK", clockFile.toLocal8Bit());
    // The loader reads this when a program starts, so this process is unaffected and only children
    // started from here on are preloaded. The earlier timings therefore ran without it.
    qputenv("LD_PRELOAD", argv[2]);
    const std::vector<double> gains = GainLatencies(host, clockFile);
    qunsetenv("LD_PRELOAD");
    std::printf("ScopeGainP50Ms %.1f\n", Quantile(gains, 0.5));
    std::printf("ScopeGainP99Ms %.1f\n", Quantile(gains, 0.99));
    std::fflush(stdout);
    return gains.size() == 200 ? 0 : 1;
}
