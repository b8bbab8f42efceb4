// tarvik-scope's resident memory with an hour's history at 1 kHz, without
// waiting an hour: the simulated device's samples, read unpaced
// (TARVIKD_SIM_PACE=0, set here), are handed to the window, which draws as
// it does on screen (offscreen), until its ring holds --keep's hour; then as
// much again, past the limit, where the oldest go and memory must stay flat.
// Prints one line per stage: samples read, held, and VmRSS/VmHWM in MiB.
#include "ScopeWindow.h"
#include "tarvikd.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// VmRSS and VmHWM of this process, in KiB.
std::pair<long, long> Memory() {
    QFile status(QStringLiteral("/proc/self/status"));
    long rss = 0;
    long hwm = 0;
    if (!status.open(QIODevice::ReadOnly))
        return {rss, hwm};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toLong();
        else if (line.startsWith("VmHWM:"))
            hwm = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return {rss, hwm};
}

// A readable line on standard error; on standard output "key KiB", as
// run_benchmarks.sh collects them.
void Row(const char* stage, const char* key, const SampleRing& ring) {
    const auto [rss, hwm] = Memory();
    std::fprintf(stderr, "%-28s read %9llu  held %9zu  RSS %6.1f MiB  peak %6.1f MiB\n", stage,
                 static_cast<unsigned long long>(ring.Count()), ring.Size(),
                 static_cast<double>(rss) / 1024, static_cast<double>(hwm) / 1024);
    std::printf("%s %ld\n", key, rss);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    // The library reads its pace as it loads, before main: set, run again.
    if (qEnvironmentVariable("TARVIKD_SIM_PACE") != QLatin1String("0")) {
        setenv("TARVIKD_SIM_PACE", "0", 1);
        execv("/proc/self/exe", argv);
        std::perror("scope_history_rss: /proc/self/exe");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScopeWindow window(1000);
    window.SetKeep(DefaultKeep);
    window.show();
    const auto held = static_cast<uint64_t>(window.Ring().Capacity());
    std::fprintf(stderr,
                 "tarvik-scope history, unpaced simulated device, keep %.0f s at 1 kHz (%llu "
                 "samples)\n",
                 DefaultKeep, static_cast<unsigned long long>(held));
    Row("started", "ScopeHistoryRssStartKiB", window.Ring());
    // The window reads at its rate, 1 kHz; the hour comes faster when the
    // reading thread is paused and the library's samples, read here as fast
    // as it gives them, are handed to the window as the thread hands them.
    window.Device()->SetRunning(false);
    int stage = 0;
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, &app, [&] {
        SampleBatch batch;
        batch.gains = {1, 1, 1, 1};
        batch.samples.resize(20000);
        std::array<int32_t, TARVIKD_BUFFER_ENTRIES> buffer{};
        for (Sample& sample : batch.samples) {
            ReadData(buffer.data());
            std::copy_n(buffer.begin(), sample.size(), sample.begin());
        }
        emit window.Device()->samplesRead(batch);
        const SampleRing& ring = window.Ring();
        if (stage == 0 && ring.Count() >= held / 2) {
            Row("half an hour", "ScopeHistoryRssHalfKiB", ring);
            ++stage;
        } else if (stage == 1 && ring.Count() >= held) {
            Row("an hour (full)", "ScopeHistoryRssHourKiB", ring);
            ++stage;
        } else if (stage == 2 && ring.Count() >= 2 * held) {
            Row("two hours (an hour dropped)", "ScopeHistoryRssTwoHoursKiB", ring);
            feed.stop();
            QCoreApplication::quit();
        }
    });
    // Once the reading thread has paused.
    QTimer pause;
    pause.setSingleShot(true);
    QObject::connect(&pause, &QTimer::timeout, &feed, qOverload<>(&QTimer::start));
    pause.start(500);
    QApplication::exec();
    window.close();
    return 0;
}
