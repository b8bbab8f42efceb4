#include "AppIcon.h"
#include "Host.h"
#include "Options.h"
#include "Platform.h"
#include "ScopeWindow.h"
#include "SpectrumPlot.h"
#include "ViewAnalysis.h"

#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

constexpr char Program[] = "tarvik-scope";

int Usage(const QString& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program,
                 qPrintable(error), Program);
    return 2;
}

int Fail(const QString& error) {
    std::fprintf(stderr, "%s: %s\n", Program, qPrintable(error));
    return 1;
}

// Off screen, Qt's platform says what it cannot do (size hints, a runtime
// folder); a script reading standard error wants only what went wrong.
void QuietQt(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s: %s\n", Program, qPrintable(message));
}

// Runs the window's file work that start begins, until done says how it
// ended: "" or what went wrong. On a terminal, standard error shows how
// far it is; elsewhere (a script, a log) nothing.
template <typename Done>
QString Await(ScopeWindow& window, Done done, const std::function<void()>& start) {
    QEventLoop loop;
    std::optional<QString> ended;
    const QMetaObject::Connection told =
        QObject::connect(&window, done, &loop, [&](const QString& error) {
            ended = error;
            loop.quit();
        });
    bool shown = false;
    QMetaObject::Connection shows;
    if (isatty(STDERR_FILENO) == 1)
        shows = QObject::connect(&window, &ScopeWindow::fileProgressed, &loop,
                                 [&shown](const QString& what, int permille) {
                                     std::fprintf(stderr, "\r%s: %s %d%%", Program,
                                                  qPrintable(what), permille / 10);
                                     shown = true;
                                 });
    start();
    if (!ended)
        loop.exec();
    QObject::disconnect(told);
    QObject::disconnect(shows);
    if (shown)
        std::fputc('\n', stderr);
    return ended.value_or(QString());
}

// --export: the recording's view written to a file, drawn as the window
// would draw it, with no display and no library call.
int Export(const ScopeOptions& options) {
    ScopeWindow window(ScopeWindow::ReviewMode{});
    if (const QString error =
            Await(window, &ScopeWindow::recordingOpened,
                  [&] { window.OpenRecording(options.file, ScopeWindow::OnError::Say); });
        !error.isEmpty())
        return Fail(error);
    window.ApplyOptions(options);
    // Laid out at its size, so the plot is as on screen.
    window.show();
    QCoreApplication::sendPostedEvents();
    if (const QString error = window.ApplyReviewOptions(options); !error.isEmpty())
        return Fail(error);
    const bool data = options.exportPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const QString error = data ? Await(window, &ScopeWindow::dataExported,
                                       [&] { window.ExportData(options.exportPath); })
                               : window.ExportPicture(options.exportPath);
    return error.isEmpty() ? 0 : Fail(error);
}

// The channels --show names (0 is CH1), or none for the file's first four;
// each one's full scale from --range, half its width.
std::vector<int> ShownChannels(const ScopeOptions& options) {
    std::vector<int> channels;
    for (int c = 0; options.shown && c < OptionChannels; ++c)
        if (options.shown->at(static_cast<std::size_t>(c)))
            channels.push_back(c);
    return channels;
}

std::vector<std::optional<double>> FullScales(const ScopeOptions& options) {
    std::vector<std::optional<double>> scales(OptionChannels);
    for (std::size_t c = 0; c < scales.size(); ++c)
        if (const std::optional<RangeOption>& r = options.ranges.at(c); r && !r->automatic)
            scales[c] = (r->max - r->min) / 2;
    return scales;
}

SpectrumRequest Request(const ScopeOptions& options) {
    SpectrumRequest request;
    request.settings.fftSize = options.fft.value_or(0);
    request.settings.window = options.window.value_or(SpectrumWindow::Hann);
    request.frames = options.average.value_or(1);
    request.unit = options.unit.value_or(SpectrumUnit::Db);
    request.fullScale = FullScales(options);
    return request;
}

bool CsvPath(const QString& path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// --export OUT.png|svg --spectrum: the spectra drawn off screen, with no
// window, at the size of a plot on a laptop's screen.
int ExportSpectrumPicture(const ScopeOptions& options) {
    SetWisdomFile(DefaultWisdomFile());
    SetPlanEffort(PlanEffort::Estimate);
    const SpectrumRequest request = Request(options);
    ViewSpectra view;
    if (const std::string error =
            ComputeViewSpectra(options.file.toStdString(), ShownChannels(options), options.from,
                               options.span, request, view);
        !error.empty())
        return Fail(QString::fromStdString(error));
    std::vector<SpectrumPlot::Channel> channels;
    for (std::size_t i = 0; i < view.channels.size(); ++i)
        channels.push_back({view.channels[i], view.spectra[i], view.fullScale[i]});
    SpectrumPlot plot;
    plot.resize(1000, 500);
    plot.SetUnit(request.unit, view.unit);
    plot.SetSpectra(std::move(channels));
    const QString error = SaveSpectrumPicture(plot, options.exportPath);
    return error.isEmpty() ? 0 : Fail(error);
}

// --export OUT.csv --spectrum and --measure: the recording's samples in the
// view, read and worked out with no window and no display.
int Analyse(const ScopeOptions& options) {
    const std::string file = options.file.toStdString();
    // Plans as FFTW's wisdom has them measured, else estimated at once:
    // one run must not wait seconds to measure a million points.
    SetWisdomFile(DefaultWisdomFile());
    SetPlanEffort(PlanEffort::Estimate);
    if (options.measure) {
        std::string text;
        if (const std::string error =
                MeasureView(file, ShownChannels(options), options.from, options.span,
                            FullScales(options), options.json, text);
            !error.empty())
            return Fail(QString::fromStdString(error));
        return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    const SpectrumRequest request = Request(options);
    if (const std::string error =
            WriteSpectrumCsv(options.exportPath.toStdString(), file, ShownChannels(options),
                             options.from, options.span, request);
        !error.empty())
        return Fail(QString::fromStdString(error));
    return 0;
}

// The window, live or reviewing FILE, until it closes.
int Show(const ScopeOptions& options) {
    // A recording is reviewed without the device; a bad one is said, and the
    // window stays to open another. The settings kept are the live view's:
    // a recording's window neither takes nor leaves them.
    const bool review = !options.file.isEmpty();
    const std::string host = options.inProcess ? std::string() : HostProgram(ExecutableDir());
    if (!review && !options.inProcess && host.empty())
        return Fail(QStringLiteral("the library's host, tarvikd-host, is neither beside "
                                   "tarvik-scope nor installed; --in-process calls the library "
                                   "in this process"));
    const std::unique_ptr<ScopeWindow> window =
        review ? std::make_unique<ScopeWindow>(ScopeWindow::ReviewMode{})
               : std::make_unique<ScopeWindow>(options.rate, host);
    if (review) {
        // The options are in the recording's units and places: applied once
        // it is read, the window showing meanwhile how far that is.
        QObject::connect(
            window.get(), &ScopeWindow::recordingOpened, window.get(),
            [&window, &options](const QString& error) {
                window->ApplyOptions(options);
                if (error.isEmpty())
                    window->ApplyReviewOptions(options);
            },
            Qt::SingleShotConnection);
    } else {
        window->RestoreSettings();
        window->ApplyOptions(options);
    }
    QString unreturned;
    QObject::connect(window.get(), &ScopeWindow::finished, qApp,
                     [&](int status, const QString& call) {
                         unreturned = call;
                         QCoreApplication::exit(status);
                     });
    window->show();
    if (review)
        window->OpenRecording(options.file);
    const int status = QApplication::exec();
    if (!unreturned.isEmpty()) {
        // The device thread is inside the library, or the recorder's still
        // writing, and cannot be joined or ended: leave without waiting for
        // it, the recording whole at its name or the file there as it was.
        std::fprintf(stderr, "%s: %s has not returned; exiting without waiting for it\n", Program,
                     qPrintable(unreturned));
        std::fflush(stderr);
        std::_Exit(1);
    }
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ScopeOptions options = ParseScopeOptions(arguments);
    if (!options.error.isEmpty())
        return Usage(options.error);
    if (options.help || options.version) {
        const QString text = options.help ? ScopeUsage(QString::fromLatin1(Program))
                                          : QStringLiteral("%1 %2\n").arg(Program, TARVIK_VERSION);
        return std::fputs(qPrintable(text), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Arithmetic only: no Qt application, no display.
    if (options.measure || (options.spectrum && CsvPath(options.exportPath))) {
        if (!options.rest.isEmpty())
            return Usage(QStringLiteral("unexpected argument '%1'").arg(options.rest.first()));
        return Analyse(options);
    }

    const bool exporting = !options.exportPath.isEmpty();
    // Drawn off screen, whatever display there is or is not.
    if (exporting) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietQt);
    }
    PlatformOpening opening(Program);
    if (!exporting && !ChoosePlatform(Program))
        return 1;
    QApplication app(argc, argv);
    opening.opened();
    // What Qt has not taken is not ours either.
    if (const ScopeOptions left = ParseScopeOptions(QApplication::arguments());
        !left.rest.isEmpty())
        return Usage(QStringLiteral("unexpected argument '%1'").arg(left.rest.first()));
    QApplication::setApplicationName(QString::fromLatin1(Program));
    // The settings kept between runs: ~/.config/tarvik/tarvik-scope.conf.
    QApplication::setOrganizationName(QStringLiteral("tarvik"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Program));
    QGuiApplication::setWindowIcon(AppIcon(QString::fromLatin1(Program)));
    QApplication::setQuitOnLastWindowClosed(false);

    if (options.reset)
        ScopeWindow::ForgetSettings();
    if (exporting && options.spectrum)
        return ExportSpectrumPicture(options);
    if (exporting)
        return Export(options);

    return Show(options);
}
