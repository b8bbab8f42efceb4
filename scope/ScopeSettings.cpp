// The view's settings kept between runs, in the program's QSettings
// (~/.config/tarvik/tarvik-scope.conf). Each value is read strictly: one
// edited by hand, or left by another version, that cannot be taken as it is
// is left out, its setting at the default.
#include "ScopeWindow.h"

#include <QSettings>
#include <QSignalBlocker>

#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr char SpanKey[] = "view/span";
constexpr char GeometryKey[] = "window/geometry";
// The Mode and Slope boxes' items, in order, as the file names them.
constexpr std::array<const char*, 4> Modes{"roll", "auto", "normal", "single"};
// The position in the array is the box's index, so "falling" restores index 1. Items reordered in
// a box must be reordered here too, or saved names select the wrong ones.
constexpr std::array<const char*, 2> Slopes{"rising", "falling"};

QString ChannelGroup(int channel) {
    return QStringLiteral("CH%1").arg(channel + 1);
}

// Bounds are inclusive, and a value outside them is dropped, not clamped. A missing key fails the
// conversion. The finite test matters because NaN compares false with both bounds and would pass
// them.
std::optional<double> Number(const QVariant& value, double least, double most) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < least || number > most)
        return std::nullopt;
    return number;
}

// Text with a fraction, such as "2.5", fails the conversion and is left out, not rounded.
std::optional<int> Whole(const QVariant& value, int least, int most) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < least || number > most)
        return std::nullopt;
    return number;
}

// QSettings gives back a bool as written in this run, and as text read from
// the file; anything else is not a flag.
std::optional<bool> Flag(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Compared as text because QVariant's own conversion is lenient and would take "1" as true. A
    // missing key gives empty text, and so no flag.
    const QString text = value.toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    return std::nullopt;
}

// Which of names value is, or none.
template <std::size_t N>
std::optional<int> Choice(const QVariant& value, const std::array<const char*, N>& names) {
    // The match is exact, case included: "normal" gives 2 among the modes, "Normal" gives none.
    const QString text = value.toString();
    int index = 0;
    for (const char* name : names) {
        if (text == QLatin1String(name))
            return index;
        ++index;
    }
    return std::nullopt;
}

// Falls back on what the box already holds, so setting the result of a bad or missing value
// changes nothing.
double Within(const QVariant& value, const QDoubleSpinBox* box) {
    return Number(value, box->minimum(), box->maximum()).value_or(box->value());
}

// What ApplyOptions takes: the span, the channels shown and the manual ranges.
ScopeOptions ViewOptions(const QSettings& settings, const ScopeWindow& window) {
    ScopeOptions options;
    // What the live view draws: ten samples across, at most the history kept.
    static_assert(LeastSpanSamples == TracePlot::MinimumSamples);
    // The least span depends on the rate: ten samples at 1000 Hz are 0.01 s.
    options.span =
        Number(settings.value(SpanKey), LeastSpanSamples / window.Rate(), window.KeptSeconds());
    std::array<bool, Channels> shown{};
    bool anyShown = false;
    for (int c = 0; c < Channels; ++c) {
        const QString group = ChannelGroup(c) + QLatin1Char('/');
        const std::optional<bool> show = Flag(settings.value(group + QLatin1String("shown")));
        // Once one channel has a valid flag, those without one count as shown. With no flag at
        // all, options.shown stays unset and the check boxes are left alone.
        anyShown = anyShown || show.has_value();
        shown.at(static_cast<std::size_t>(c)) = show.value_or(true);
        // The range boxes all take the same values.
        const QDoubleSpinBox* box = window.rangeMin1;
        const std::optional<double> min =
            Number(settings.value(group + QLatin1String("min")), box->minimum(), box->maximum());
        const std::optional<double> max =
            Number(settings.value(group + QLatin1String("max")), box->minimum(), box->maximum());
        // A missing or unreadable flag is not equal to false, so a manual range needs "auto"
        // stored as false, both limits valid, and min below max. Otherwise the channel's range is
        // left as it is.
        if (Flag(settings.value(group + QLatin1String("auto"))) == false && min && max &&
            *min < *max)
            options.ranges.at(static_cast<std::size_t>(c)) = RangeOption{false, *min, *max};
    }
    if (anyShown)
        options.shown = shown;
    return options;
}

// The trigger's controls, each from its own value; the caller applies them.
void RestoreTrigger(const QSettings& settings, ScopeWindow& window) {
    // Without the blockers each change would signal at once and could apply a half-restored
    // trigger. They last until the function returns; RestoreSettings then calls ApplyTrigger once
    // for all of them.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(window.triggerMode),     QSignalBlocker(window.triggerSource),
        QSignalBlocker(window.triggerSlope),    QSignalBlocker(window.triggerLevel),
        QSignalBlocker(window.triggerPosition), QSignalBlocker(window.triggerHysteresis)};
    if (const std::optional<int> mode = Choice(settings.value("trigger/mode"), Modes))
        window.triggerMode->setCurrentIndex(*mode);
    // The file counts sources from 1 and the box from 0, so a stored 3 selects index 2.
    if (const std::optional<int> source = Whole(settings.value("trigger/source"), 1, Channels))
        window.triggerSource->setCurrentIndex(*source - 1);
    if (const std::optional<int> slope = Choice(settings.value("trigger/slope"), Slopes))
        window.triggerSlope->setCurrentIndex(*slope);
    window.triggerLevel->setValue(Within(settings.value("trigger/level"), window.triggerLevel));
    if (const std::optional<int> position =
            Whole(settings.value("trigger/position"), window.triggerPosition->minimum(),
                  window.triggerPosition->maximum()))
        window.triggerPosition->setValue(*position);
    window.triggerHysteresis->setValue(
        Within(settings.value("trigger/hysteresis"), window.triggerHysteresis));
}

// Positions are accepted from 0 to 1. Each cursor falls back on its own current position, so one
// bad value does not lose the other.
void RestoreCursors(const QSettings& settings, ScopeWindow& window) {
    if (const std::optional<bool> shown = Flag(settings.value("cursors/shown")))
        window.cursors->setChecked(*shown);
    const std::optional<double> a = Number(settings.value("cursors/a"), 0, 1);
    const std::optional<double> b = Number(settings.value("cursors/b"), 0, 1);
    window.plot->SetCursors(a.value_or(window.plot->CursorA()), b.value_or(window.plot->CursorB()));
}

} // namespace

void ScopeWindow::RestoreSettings() {
    // StartClosing saves only when this is set, so a window that never restored its settings does
    // not overwrite the stored ones.
    keepsSettings_ = true;
    const QSettings settings;
    // With no geometry stored the array is empty, and Qt leaves the window as it is.
    restoreGeometry(settings.value(GeometryKey).toByteArray());
    ApplyOptions(ViewOptions(settings, *this));
    RestoreTrigger(settings, *this);
    RestoreCursors(settings, *this);
    // The trigger's boxes were changed with their signals blocked, so their values take effect
    // here.
    ApplyTrigger();
}

void ScopeWindow::SaveSettings() const {
    QSettings settings;
    settings.setValue(GeometryKey, saveGeometry());
    settings.setValue(SpanKey, plot->Span());
    for (int c = 0; c < Channels; ++c) {
        const ChannelRange& range = ranges_.at(static_cast<std::size_t>(c));
        const bool automatic = range.GetMode() == ChannelRange::Mode::Auto;
        // The channel's old group goes first; otherwise min and max from an earlier manual range
        // would linger beside "auto" set to true.
        settings.remove(ChannelGroup(c));
        settings.beginGroup(ChannelGroup(c));
        settings.setValue("shown", plot->Shown(c));
        settings.setValue("auto", automatic);
        if (!automatic) {
            settings.setValue("min", range.Range().min);
            settings.setValue("max", range.Range().max);
        }
        settings.endGroup();
    }
    settings.beginGroup("trigger");
    // Stored by name, not index, in the spelling Choice looks for when it is read back.
    settings.setValue(
        "mode", QLatin1String(Modes.at(static_cast<std::size_t>(triggerMode->currentIndex()))));
    // Counted from 1, as RestoreTrigger expects.
    settings.setValue("source", triggerSource->currentIndex() + 1);
    settings.setValue(
        "slope", QLatin1String(Slopes.at(static_cast<std::size_t>(triggerSlope->currentIndex()))));
    settings.setValue("level", triggerLevel->value());
    settings.setValue("position", triggerPosition->value());
    settings.setValue("hysteresis", triggerHysteresis->value());
    settings.endGroup();
    settings.beginGroup("cursors");
    settings.setValue("shown", plot->CursorsShown());
    settings.setValue("a", plot->CursorA());
    settings.setValue("b", plot->CursorB());
    settings.endGroup();
}

void ScopeWindow::ForgetSettings() {
    // Empties the program's whole store, not just the keys written above. keepsSettings_ is left
    // as it was, so a window that restored its settings still saves them when it closes.
    QSettings().clear();
}
