#include "AppIcon.h"
#include "Options.h"
#include "Platform.h"
#include "ScopeWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char Program[] = "tarvik-scope";

int Usage(const QString& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program,
                 qPrintable(error), Program);
    return 2;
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

    PlatformOpening opening(Program);
    if (!ChoosePlatform(Program))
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

    ScopeWindow window(options.rate);
    if (options.reset)
        ScopeWindow::ForgetSettings();
    window.RestoreSettings();
    window.ApplyOptions(options);
    QString unreturned;
    QObject::connect(&window, &ScopeWindow::finished, &app, [&](int status, const QString& call) {
        unreturned = call;
        QCoreApplication::exit(status);
    });
    window.show();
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
