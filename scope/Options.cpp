#include "Options.h"

ScopeOptions ParseScopeOptions(const QStringList& arguments) {
    ScopeOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            options.help = true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
        } else if (arg == QLatin1String("--rate") || arg.startsWith(QLatin1String("--rate="))) {
            QString value;
            if (arg.contains(QLatin1Char('='))) {
                value = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments.at(++i);
            } else {
                options.error = QStringLiteral("option '--rate' needs a value, in Hz");
                return options;
            }
            bool ok = false;
            const int rate = value.toInt(&ok);
            if (!ok || rate < 1 || rate > MostRate) {
                options.error =
                    QStringLiteral("--rate: '%1' is not a whole number of Hz from 1 to %2")
                        .arg(value)
                        .arg(MostRate);
                return options;
            }
            options.rate = rate;
        } else {
            options.rest << arg;
        }
    }
    return options;
}

QString ScopeUsage(const QString& program) {
    return QStringLiteral("Usage: %1 [--rate HZ] [Qt options]\n"
                          "Shows the Tarvik device's four channels live.\n"
                          "\n"
                          "  --rate HZ    the device's sample rate, 1 to %2 (default 1000)\n"
                          "  -h, --help   show this help and exit\n"
                          "  --version    show the version and exit\n"
                          "\n"
                          "See tarvik-scope(1).\n")
        .arg(program)
        .arg(MostRate);
}
