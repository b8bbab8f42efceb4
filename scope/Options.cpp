/*
 * Turns the command line into a ScopeOptions and writes the help text. ParseScopeOptions walks the
 * arguments from left to right: it sets the plain flags itself, looks up options with a value in a
 * table whose functions check and store the text, and hands the remaining arguments to TakeOther,
 * which sorts Qt's options from the FILE. Those functions answer with an empty string when the
 * value was taken or with the message to show, and the first message ends the walk. Rules that
 * join several options are checked after the walk, because options may come in any order.
 */
#include "Options.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// A number as the options take it: decimal, optionally signed, finite.
std::optional<double> Number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || text.trimmed() != text)
        return std::nullopt;
    return value;
}

// The channel number as typed, counted from 1. Callers that use it as an array index subtract 1
// themselves.
std::optional<int> Channel(const QString& text) {
    bool ok = false;
    const int channel = text.toInt(&ok);
    if (!ok || channel < 1 || channel > OptionChannels || text.trimmed() != text)
        return std::nullopt;
    return channel;
}

// Each option's value into options; an error message, or empty.
QString Span(const QString& value, ScopeOptions& options) {
    const std::optional<double> seconds = Number(value);
    // Only the sign is checked here. The limits of a live view depend on --rate, --keep and FILE,
    // which may still follow on the command line, so SpanDrawn checks them after the walk.
    if (!seconds || *seconds <= 0)
        return QStringLiteral("--span: '%1' is not a time in seconds above 0").arg(value);
    options.span = *seconds;
    return {};
}

QString Keep(const QString& value, ScopeOptions& options) {
    const std::optional<double> seconds = Number(value);
    // MostKeep itself is allowed, 0 is not.
    if (!seconds || *seconds <= 0 || *seconds > MostKeep)
        return QStringLiteral("--keep: '%1' is not a time in seconds above 0, at most %2")
            .arg(value)
            .arg(MostKeep);
    options.keep = *seconds;
    return {};
}

QString From(const QString& value, ScopeOptions& options) {
    const std::optional<double> seconds = Number(value);
    // Zero is allowed here, unlike in Span and Keep, as it is the recording's first sample.
    // Whether the time lies within the recording is checked in ReviewDocument::Place, where the
    // length is known.
    if (!seconds || *seconds < 0)
        return QStringLiteral("--from: '%1' is not a time in seconds from 0").arg(value);
    options.from = *seconds;
    return {};
}

QString Export(const QString& value, ScopeOptions& options) {
    // Only what follows the last dot counts, in either case: "a.b.SVG" gives "svg". The path
    // itself is stored as typed.
    const QString suffix = QFileInfo(value).suffix().toLower();
    // A bare ".png" has a suffix but an empty base name, and is refused.
    if (QFileInfo(value).completeBaseName().isEmpty() ||
        (suffix != QLatin1String("png") && suffix != QLatin1String("svg") &&
         suffix != QLatin1String("csv")))
        return QStringLiteral("--export: '%1' is not a file name ending in .png, .svg or .csv")
            .arg(value);
    options.exportPath = value;
    return {};
}

QString Show(const QString& value, ScopeOptions& options) {
    std::array<bool, OptionChannels> shown{};
    for (const QString& part : value.split(QLatin1Char(','))) {
        // "1,3" sets the first and third entries; a repeated channel changes nothing. An empty
        // value or a trailing comma leaves an empty part, which Channel refuses, so an accepted
        // list shows at least one channel.
        const std::optional<int> channel = Channel(part);
        if (!channel)
            return QStringLiteral("--show: '%1' is not a list of channels 1 to 4, as in 1,3")
                .arg(value);
        shown.at(static_cast<std::size_t>(*channel - 1)) = true;
    }
    // Stored only when every part has passed, so a bad list leaves options.shown as it was.
    options.shown = shown;
    return {};
}

QString Range(const QString& value, ScopeOptions& options) {
    QString usage =
        QStringLiteral("--range: '%1' is not CH=auto or CH=MIN:MAX, as in 2=-8000000:8000000 "
                       "(CH 1 to 4, MIN below MAX)")
            .arg(value);
    const qsizetype eq = value.indexOf(QLatin1Char('='));
    // The test of eq is needed because left() with a negative length returns the whole string:
    // "--range 2" would otherwise pass as channel 2.
    const std::optional<int> channel = eq < 0 ? std::nullopt : Channel(value.left(eq));
    if (!channel)
        return usage;
    const QString range = value.mid(eq + 1);
    // For "auto" this stays as constructed, with automatic true. It is stored all the same, so
    // that an explicit auto can be told from a channel whose range was not given.
    RangeOption option;
    if (range != QLatin1String("auto")) {
        // The colon after the first character, so that MIN may be negative.
        const qsizetype colon = range.indexOf(QLatin1Char(':'), 1);
        // For "2=-8:8" the range is "-8:8" and the colon is found at index 2, so min is -8 and max
        // is 8, stored for channel 2 at index 1.
        const std::optional<double> min = colon < 0 ? std::nullopt : Number(range.left(colon));
        const std::optional<double> max = colon < 0 ? std::nullopt : Number(range.mid(colon + 1));
        // Equal bounds are refused too, so a fixed range has a height above zero.
        if (!min || !max || *min >= *max)
            return usage;
        option = {false, *min, *max};
    }
    // --range may be repeated: other channels keep their entries, and for the same channel the
    // last one wins.
    options.ranges.at(static_cast<std::size_t>(*channel - 1)) = option;
    return {};
}

QString Trigger(const QString& value, ScopeOptions& options) {
    const QStringList parts = value.split(QLatin1Char(','));
    // The size is tested in each of these three lines because at() must not be called with an
    // index outside the list.
    const std::optional<int> channel = parts.size() == 3 ? Channel(parts.at(0)) : std::nullopt;
    const bool slope = parts.size() == 3 && (parts.at(1) == QLatin1String("rising") ||
                                             parts.at(1) == QLatin1String("falling"));
    const std::optional<double> level = parts.size() == 3 ? Number(parts.at(2)) : std::nullopt;
    if (!channel || !slope || !level)
        return QStringLiteral("--trigger: '%1' is not CH,rising|falling,LEVEL, as in 1,rising,0")
            .arg(value);
    // The channel stays counted from 1 here, while shown and ranges are indexed from 0.
    // "2,falling,-50" is stored as channel 2, rising false, level -50.
    options.trigger = TriggerOption{*channel, parts.at(1) == QLatin1String("rising"), *level};
    return {};
}

QString TriggerMode(const QString& value, ScopeOptions& options) {
    // The match is exact, so "Auto" is refused.
    if (value == QLatin1String("auto"))
        options.triggerMode = TriggerModeOption::Auto;
    else if (value == QLatin1String("normal"))
        options.triggerMode = TriggerModeOption::Normal;
    else if (value == QLatin1String("single"))
        options.triggerMode = TriggerModeOption::Single;
    else
        return QStringLiteral("--trigger-mode: '%1' is not auto, normal or single").arg(value);
    return {};
}

QString Position(const QString& value, ScopeOptions& options) {
    const std::optional<double> percent = Number(value);
    // Both limits are allowed. The value is stored in per cent, not as the fraction that
    // ReviewDocument multiplies a span by.
    if (!percent || *percent < LeastPosition || *percent > MostPosition)
        return QStringLiteral(
                   "--position: '%1' is not a share of the span from 10 to 90 (per cent)")
            .arg(value);
    options.position = *percent;
    return {};
}

QString Rate(const QString& value, ScopeOptions& options) {
    bool ok = false;
    const int rate = value.toInt(&ok);
    // toInt takes whole numbers only, so "1e3" and "2.5" are refused. The lower limit of 1 also
    // matters to SpanDrawn, which divides by the rate.
    if (!ok || rate < 1 || rate > MostRate)
        return QStringLiteral("--rate: '%1' is not a whole number of Hz from 1 to %2")
            .arg(value)
            .arg(MostRate);
    options.rate = rate;
    return {};
}

QString Fft(const QString& value, ScopeOptions& options) {
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok);
    // Hann only fills the place of a window so that the size can be checked; --window is read
    // separately and may come later.
    const SpectrumSettings settings{static_cast<std::size_t>(n), SpectrumWindow::Hann};
    if (value == QLatin1String("auto")) {
        // 0 is the stored form of "auto". The optional still holds a value, which is how Unpaired
        // sees that --fft was given.
        options.fft = 0;
        return {};
    }
    // A typed "0" is refused because it would be stored as the mark for auto. CheckSettings
    // answers with an empty text when it accepts the size.
    if (!ok || n == 0 || !CheckSettings(settings).empty())
        return QStringLiteral("--fft: '%1' is not auto or a power of two from %2 to %3")
            .arg(value)
            .arg(LeastFft)
            .arg(MostFft);
    options.fft = static_cast<std::size_t>(n);
    return {};
}

QString Window(const QString& value, ScopeOptions& options) {
    // The optional result goes straight into the options and is itself the test: an unknown name
    // leaves it empty and leads to the message.
    options.window = WindowFromName(value.toStdString());
    if (options.window)
        return {};
    QStringList names;
    // The casts need the values of SpectrumWindow to run from 0 to SpectrumWindows - 1 without
    // gaps.
    for (int w = 0; w < SpectrumWindows; ++w)
        names << QString::fromStdString(WindowName(static_cast<SpectrumWindow>(w)));
    return QStringLiteral("--window: '%1' is not one of %2")
        .arg(value, names.join(QLatin1String(", ")));
}

QString Average(const QString& value, ScopeOptions& options) {
    bool ok = false;
    const int n = value.toInt(&ok);
    // A count of 1 is the least: the view alone, with no span after it.
    if (!ok || n < 1 || n > MostAveraged || value.trimmed() != value)
        return QStringLiteral("--average: '%1' is not a whole number of spans from 1 to %2")
            .arg(value)
            .arg(MostAveraged);
    options.average = n;
    return {};
}

QString Unit(const QString& value, ScopeOptions& options) {
    options.unit = UnitFromKey(value.toStdString());
    if (options.unit)
        return {};
    return QStringLiteral("--unit: '%1' is not db, dbfs, linear, density or density-db").arg(value);
}

// One option that needs a value. The function in take checks the text, stores the result and
// returns an empty string, or returns the message to show.
struct ValueOption {
    const char* name;
    const char* what; // the value, for "needs a value"
    QString (*take)(const QString& value, ScopeOptions& options);
};

// A new option with a value needs a row here, its function above and its lines in ScopeUsage. The
// order of rows is free, as FindOption compares whole names.
constexpr ValueOption ValueOptions[] = {
    {"--rate", "in Hz", Rate},
    {"--span", "in seconds", Span},
    {"--keep", "in seconds", Keep},
    {"--from", "in seconds", From},
    {"--export", "a file name ending in .png, .svg or .csv", Export},
    {"--show", "a list of channels", Show},
    {"--range", "CH=auto or CH=MIN:MAX", Range},
    {"--trigger", "CH,rising|falling,LEVEL", Trigger},
    {"--trigger-mode", "auto, normal or single", TriggerMode},
    {"--position", "in per cent", Position},
    {"--fft", "auto or a power of two", Fft},
    {"--window", "a window's name", Window},
    {"--average", "a number of spans", Average},
    {"--unit", "db, dbfs, linear, density or density-db", Unit},
};

const ValueOption* FindOption(const QString& arg) {
    for (const ValueOption& o : ValueOptions) {
        const QLatin1String name(o.name);
        // The name must be followed by the end or by '='. So "--trigger-mode" does not match
        // "--trigger", although it starts with it: the next character is '-'.
        if (arg == name || (arg.startsWith(name) && arg.size() > name.size() &&
                            arg.at(name.size()) == QLatin1Char('=')))
            return &o;
    }
    return nullptr;
}

// Qt's own options (QGuiApplication's, QApplication's and the X11
// platform's, with one dash or two, as tarvik-scope(1) lists them): how many
// arguments each takes, its value in the next unless given after '='; none
// for an option that is not Qt's.
std::optional<int> QtOptionArguments(const QString& arg) {
    constexpr const char* Valued[] = {"platform",
                                      "platformpluginpath",
                                      "platformtheme",
                                      "plugin",
                                      "qwindowgeometry",
                                      "geometry",
                                      "qwindowtitle",
                                      "title",
                                      "qwindowicon",
                                      "icon",
                                      "session",
                                      "display",
                                      "name",
                                      "visual",
                                      "style",
                                      "stylesheet"};
    constexpr const char* Flags[] = {"reverse", "nograb", "dograb", "widgetcount"};
    // One dash or two are dropped, so that "-geometry" and "--geometry" compare alike.
    const QString option = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype eq = option.indexOf(QLatin1Char('='));
    const QString name = option.left(eq);
    const auto is = [&](const char* n) { return name == QLatin1String(n); };
    // "--style fusion" gives 1, as the value is in the next argument; "--style=fusion" gives 0, as
    // it is already in this one.
    if (std::any_of(std::begin(Valued), std::end(Valued), is))
        return eq < 0 ? 1 : 0;
    // A flag takes no value, so "--reverse=1" matches nothing here and ends as an unknown option.
    if (eq < 0 && std::any_of(std::begin(Flags), std::end(Flags), is))
        return 0;
    // Known only with its value after '='; without one it is reported as unknown.
    if (eq >= 0 && name == QLatin1String("qmljsdebugger"))
        return 0;
    return std::nullopt;
}

// An argument that is not one of ours: Qt's (with its value), or the FILE.
QString TakeOther(const QStringList& arguments, qsizetype& i, ScopeOptions& options) {
    const QString& arg = arguments.at(i);
    // A lone "-" is not an option: it goes on to be the FILE.
    if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
        const std::optional<int> values = QtOptionArguments(arg);
        if (!values)
            return QStringLiteral("unknown option '%1'").arg(arg);
        options.rest << arg;
        // i is the caller's loop index. Moving it past the value keeps the value from being read
        // next as the FILE. An option at the very end goes to Qt without one.
        if (*values > 0 && i + 1 < arguments.size())
            options.rest << arguments.at(++i);
        return {};
    }
    // Only one FILE is taken; a second is an error rather than a replacement.
    if (!options.file.isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(arg);
    options.file = arg;
    return {};
}

// A live view draws from ten samples across to the history kept; a
// recording's window takes any span, drawn from ten samples to the whole
// of it (ApplyOptions).
QString SpanDrawn(const QString& value, const ScopeOptions& options) {
    if (!options.span || !options.file.isEmpty())
        return {};
    // At the default rate of 1000 Hz the least is 10 / 1000 = 0.01 s. Without --keep the most is
    // DefaultKeep, 3600 s.
    const double least = LeastSpanSamples / options.rate;
    const double most = options.keep.value_or(DefaultKeep);
    if (*options.span >= least && *options.span <= most)
        return {};
    return QStringLiteral("--span: '%1' is not a time in seconds from %2 to %3 (ten samples at "
                          "--rate to --keep)")
        .arg(value)
        .arg(least)
        .arg(most);
}

// The options that need another one.
QString Unpaired(const ScopeOptions& options) {
    // The tests run in order and the first that fails gives the message. They look at whether an
    // option was given, not at its value.
    const QString trigger = QStringLiteral("%1 needs --trigger CH,rising|falling,LEVEL: without "
                                           "a trigger the view rolls");
    if (options.triggerMode && !options.trigger)
        return trigger.arg(QLatin1String("--trigger-mode"));
    if (options.position && !options.trigger)
        return trigger.arg(QLatin1String("--position"));
    if (!options.exportPath.isEmpty() && options.file.isEmpty())
        return QStringLiteral("--export needs FILE, the recording to draw or write");
    // These are optionals, so "--fft auto", stored as 0, counts as given.
    const bool spectral = options.fft || options.window || options.average || options.unit;
    if (spectral && !options.spectrum)
        return QStringLiteral("--fft, --window, --average and --unit need --spectrum");
    // An export without FILE was refused above, so a spectrum that passes here has both an output
    // and a recording.
    if (options.spectrum && options.exportPath.isEmpty())
        return QStringLiteral("--spectrum needs --export OUT (.csv, .png or .svg)");
    if (options.json && !options.measure)
        return QStringLiteral("--json needs --measure");
    if (options.measure && options.file.isEmpty())
        return QStringLiteral("--measure needs FILE, the recording to measure");
    // As --spectrum needs --export, this also keeps --measure and --spectrum apart.
    if (options.measure && !options.exportPath.isEmpty())
        return QStringLiteral("--measure and --export are made one at a time");
    // A plain --export may be combined with --trigger, since it writes the view that the trigger
    // places.
    if ((options.measure || options.spectrum) && options.trigger)
        return QStringLiteral("--trigger places the window's view; --measure and --spectrum "
                              "take --from and --span");
    // Even "--from 0" is refused for the live view, because it was given.
    if (options.from && options.file.isEmpty())
        return QStringLiteral("--from needs FILE, a recording: the live view starts at the "
                              "newest sample");
    return {};
}

} // namespace

ScopeOptions ParseScopeOptions(const QStringList& arguments) {
    ScopeOptions options;
    QString span; // as given, for its error
    // Argument 0 is the program's name and is skipped. The error in the loop's condition makes the
    // first message the one that is kept.
    for (qsizetype i = 1; i < arguments.size() && options.error.isEmpty(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // The walk goes on after this, so a later argument can still set options.error beside
            // help; the same holds for --version.
            options.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            options.version = true;
            continue;
        }
        if (arg == QLatin1String("--reset")) {
            options.reset = true;
            continue;
        }
        if (arg == QLatin1String("--in-process")) {
            options.inProcess = true;
            continue;
        }
        if (arg == QLatin1String("--spectrum")) {
            options.spectrum = true;
            continue;
        }
        if (arg == QLatin1String("--measure")) {
            options.measure = true;
            continue;
        }
        if (arg == QLatin1String("--json")) {
            options.json = true;
            continue;
        }
        const ValueOption* option = FindOption(arg);
        if (option == nullptr) {
            options.error = TakeOther(arguments, i, options);
            continue;
        }
        QString value;
        // The first '=' ends the name, so "--range=2=auto" gives the value "2=auto". Without one
        // the next argument is taken whatever it starts with, so "--from -1" reaches From and gets
        // its message.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else {
            options.error = QStringLiteral("option '%1' needs a value, %2")
                                .arg(QLatin1String(option->name), QLatin1String(option->what));
            // Returns at once, without the checks that join several options.
            return options;
        }
        options.error = option->take(value, options);
        // Functions compare by address, so this finds --span without comparing names. The text is
        // kept because SpanDrawn quotes it after the walk, and a repeated --span replaces both the
        // text and the number.
        if (option->take == Span)
            span = value;
    }
    // Both checks need the whole command line, and run only if each argument was accepted by
    // itself.
    if (options.error.isEmpty())
        options.error = Unpaired(options);
    if (options.error.isEmpty())
        options.error = SpanDrawn(span, options);
    return options;
}

QString ScopeUsage(const QString& program) {
    // Each arg() fills the lowest numbered place left, so the calls below must stay in the order
    // %1 to %4. Other limits and defaults, such as 10 to 90 per cent, are plain text here and must
    // be changed along with the code.
    return QStringLiteral(
               "Usage: %1 [OPTION]... [FILE] [Qt options]\n"
               "Shows the Tarvik device's four channels live, or FILE, a sigrok session file\n"
               "(.sr) recorded before.\n"
               "\n"
               "  --rate HZ                 the device's sample rate, 1 to %2 (default 1000)\n"
               "  --span SECONDS            the time shown, from ten samples' time to the\n"
               "                            history kept (default 5); any above 0 for FILE\n"
               "  --keep SECONDS            the history kept, above 0, at most %3 (default %4)\n"
               "  --from SECONDS            where the view starts in FILE (default 0)\n"
               "  --show LIST               the channels shown, as in 1,3 (default all)\n"
               "  --range CH=auto|MIN:MAX   channel CH's vertical range (default auto);\n"
               "                            may be repeated\n"
               "  --trigger CH,rising|falling,LEVEL\n"
               "                            trigger on channel CH crossing LEVEL (default: none,\n"
               "                            the view rolls)\n"
               "  --trigger-mode MODE       auto (default), normal or single\n"
               "  --position PERCENT        the share of the span before the trigger, 10 to 90\n"
               "                            (default 50)\n"
               "  --export OUT              write the view of FILE to OUT and exit: a picture\n"
               "                            (.png, .svg) or the samples in view (.csv)\n"
               "  --spectrum                with --export OUT: write the view's spectrum, as\n"
               "                            CSV or a picture (.png, .svg)\n"
               "  --fft N                   its size: auto (default) or a power of two from\n"
               "                            256 to 1048576; a longer view is averaged (Welch)\n"
               "  --window NAME             rectangular, hann (default), hamming,\n"
               "                            blackman-harris-4, blackman-harris-7 or flat-top\n"
               "  --average N               the view and the N - 1 spans after it averaged\n"
               "                            (default 1)\n"
               "  --unit UNIT               db (re 1 count RMS, default), dbfs, linear,\n"
               "                            density or density-db\n"
               "  --measure                 say the time measurements and converter figures\n"
               "                            (THD, SNR, SINAD, SFDR, ENOB) of FILE's view\n"
               "  --json                    with --measure: a JSON object a channel\n"
               "  --reset                   forget the settings saved at the last close\n"
               "  --in-process              call the driver library in this process, not in a\n"
               "                            process of its own (for a debugger)\n"
               "  -h, --help                show this help and exit\n"
               "  --version                 show the version and exit\n"
               "\n"
               "The settings of the view are saved when the window closes and restored at the\n"
               "next start; the options given win for that run. See tarvik-scope(1).\n")
        .arg(program)
        .arg(MostRate)
        .arg(MostKeep)
        .arg(DefaultKeep);
}
