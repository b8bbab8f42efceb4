// The view's settings kept between runs, in the program's QSettings
// (~/.config/tarvik/tarvik-scope.conf). Each value is read strictly: one
// edited by hand, or left by another version, that cannot be taken as it is
// is left out, its setting at the default.
#include "ViewSettings.h"

#include "TracePlot.h"

#include <QSettings>
#include <QSignalBlocker>

#include <array>
#include <cmath>
#include <optional>

namespace {

// SaveView writes under these keys and ViewOptions and KeptGeometry read them back, so a renamed
// key silently loses what was kept under the old one. The part before the slash is the QSettings
// group.
constexpr char SpanKey[] = "view/span";
constexpr char GeometryKey[] = "window/geometry";
// The Mode and Slope boxes' items, in order, as the file names them.
constexpr std::array<const char*, 4> Modes{"roll", "auto", "normal", "single"};
// An entry's place is its box index, both when saving and when restoring. The file holds the name,
// so reordering a box's items calls for the same reordering here, and files already written then
// still read correctly.
constexpr std::array<const char*, 2> Slopes{"rising", "falling"};

// Channels count from 0 in the code and from 1 in the file: channel 0 is kept under CH1. Reading
// and writing both build the name here, so they cannot drift apart.
QString ChannelGroup(int channel) {
    return QStringLiteral("CH%1").arg(channel + 1);
}

// Both bounds are allowed values. A missing key arrives as an invalid QVariant, which fails the
// conversion and so gives nullopt like any other unreadable value.
std::optional<double> Number(const QVariant& value, double least, double most) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The finite test is needed beside the range test: text such as "nan" converts successfully,
    // and NaN compares false with both bounds, so it would otherwise pass.
    if (!ok || !std::isfinite(number) || number < least || number > most)
        return std::nullopt;
    return number;
}

// As Number, for integers. Text with a fraction, such as "2.5", does not convert and is refused
// rather than rounded.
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
    // QVariant's own toBool would take nearly any non-empty text, "no" included, as true; hence
    // the exact comparison with the two words QSettings writes.
    const QString text = value.toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    return std::nullopt;
}

// Which of names value is, or none.
template <std::size_t N>
std::optional<int> Choice(const QVariant& value, const std::array<const char*, N>& names) {
    const QString text = value.toString();
    int index = 0;
    for (const char* name : names) {
        if (text == QLatin1String(name))
            return index;
        ++index;
    }
    return std::nullopt;
}

// For a spin box, an unusable value becomes the one the box already shows, so setting the result
// leaves the box as it was.
double Within(const QVariant& value, const QDoubleSpinBox* box) {
    return Number(value, box->minimum(), box->maximum()).value_or(box->value());
}

// What ApplyOptions takes: the span, the channels shown and the manual ranges.
} // namespace

ScopeOptions ViewOptions(const QSettings& settings, const Ui_ScopeWindow& form, double rate,
                         double keptSeconds) {
    ScopeOptions options;
    // What the live view draws: ten samples across, at most the history kept.
    static_assert(LeastSpanSamples == TracePlot::MinimumSamples);
    // At 1000 samples a second, ten samples make the least span 0.01 s. A span outside the limits
    // is dropped, not clamped, and options.span stays unset.
    options.span = Number(settings.value(SpanKey), LeastSpanSamples / rate, keptSeconds);
    std::array<bool, Channels> shown{};
    // Records whether a flag could be read for some channel, not whether a channel is visible:
    // four flags that all say false are still a choice to hand on.
    bool anyShown = false;
    for (int c = 0; c < Channels; ++c) {
        const QString group = ChannelGroup(c) + QLatin1Char('/');
        const std::optional<bool> show = Flag(settings.value(group + QLatin1String("shown")));
        anyShown = anyShown || show.has_value();
        // A channel without a readable flag counts as shown. If only CH2 has one and it is false,
        // the result is true, false, true, true.
        shown.at(static_cast<std::size_t>(c)) = show.value_or(true);
        // The range boxes all take the same values.
        const QDoubleSpinBox* box = form.rangeMin1;
        const std::optional<double> min =
            Number(settings.value(group + QLatin1String("min")), box->minimum(), box->maximum());
        const std::optional<double> max =
            Number(settings.value(group + QLatin1String("max")), box->minimum(), box->maximum());
        // An optional equals false only when it holds false, so a missing or unreadable flag does
        // not pass for manual. Both ends must also be readable and in strict order; otherwise this
        // channel's range stays unset.
        if (Flag(settings.value(group + QLatin1String("auto"))) == false && min && max &&
            *min < *max)
            options.ranges.at(static_cast<std::size_t>(c)) = RangeOption{false, *min, *max};
    }
    if (anyShown)
        options.shown = shown;
    return options;
}

// The trigger's controls, each from its own value; the caller applies them.
void RestoreTrigger(const QSettings& settings, Ui_ScopeWindow& form) {
    // The blockers last until the function returns, so no slot sees a half-restored trigger.
    // Nothing is emitted afterwards either, which is why the caller has to apply the controls
    // itself.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(form.triggerMode),     QSignalBlocker(form.triggerSource),
        QSignalBlocker(form.triggerSlope),    QSignalBlocker(form.triggerLevel),
        QSignalBlocker(form.triggerPosition), QSignalBlocker(form.triggerHysteresis)};
    if (const std::optional<int> mode = Choice(settings.value("trigger/mode"), Modes))
        form.triggerMode->setCurrentIndex(*mode);
    // Kept as the channel's number from 1, while the box counts from 0: a kept 3 selects index 2.
    // SaveView adds the 1 back.
    if (const std::optional<int> source = Whole(settings.value("trigger/source"), 1, Channels))
        form.triggerSource->setCurrentIndex(*source - 1);
    if (const std::optional<int> slope = Choice(settings.value("trigger/slope"), Slopes))
        form.triggerSlope->setCurrentIndex(*slope);
    form.triggerLevel->setValue(Within(settings.value("trigger/level"), form.triggerLevel));
    if (const std::optional<int> position =
            Whole(settings.value("trigger/position"), form.triggerPosition->minimum(),
                  form.triggerPosition->maximum()))
        form.triggerPosition->setValue(*position);
    form.triggerHysteresis->setValue(
        Within(settings.value("trigger/hysteresis"), form.triggerHysteresis));
}

// Signals are not held here, unlike in RestoreTrigger, so a changed check box notifies whatever is
// connected to it.
void RestoreCursors(const QSettings& settings, Ui_ScopeWindow& form) {
    if (const std::optional<bool> shown = Flag(settings.value("cursors/shown")))
        form.cursors->setChecked(*shown);
    // Each cursor is accepted from 0 to 1 and judged separately; one that is unusable keeps the
    // plot's present position while the other is still restored.
    const std::optional<double> a = Number(settings.value("cursors/a"), 0, 1);
    const std::optional<double> b = Number(settings.value("cursors/b"), 0, 1);
    form.plot->SetCursors(a.value_or(form.plot->CursorA()), b.value_or(form.plot->CursorB()));
}

// Without a kept geometry this is an empty array, which QWidget::restoreGeometry turns down by
// returning false.
QByteArray KeptGeometry(const QSettings& settings) {
    return settings.value(GeometryKey).toByteArray();
}

void SaveView(QSettings& settings, const Ui_ScopeWindow& form,
              const std::array<ChannelRange, Channels>& ranges, const QByteArray& geometry) {
    const TracePlot* plot = form.plot;
    settings.setValue(GeometryKey, geometry);
    settings.setValue(SpanKey, plot->Span());
    for (int c = 0; c < Channels; ++c) {
        const ChannelRange& range = ranges.at(static_cast<std::size_t>(c));
        const bool automatic = range.GetMode() == ChannelRange::Mode::Auto;
        // Clears the whole group first, so the ends of an earlier manual range do not linger once
        // the channel is automatic. It must precede beginGroup, since remove takes its key
        // relative to the open group.
        settings.remove(ChannelGroup(c));
        settings.beginGroup(ChannelGroup(c));
        settings.setValue("shown", plot->Shown(c));
        settings.setValue("auto", automatic);
        // The ends are written only for a manual range, the one case in which ViewOptions uses
        // them.
        if (!automatic) {
            settings.setValue("min", range.Range().min);
            settings.setValue("max", range.Range().max);
        }
        settings.endGroup();
    }
    settings.beginGroup("trigger");
    settings.setValue("mode", QLatin1String(Modes.at(
                                  static_cast<std::size_t>(form.triggerMode->currentIndex()))));
    settings.setValue("source", form.triggerSource->currentIndex() + 1);
    settings.setValue("slope", QLatin1String(Slopes.at(
                                   static_cast<std::size_t>(form.triggerSlope->currentIndex()))));
    settings.setValue("level", form.triggerLevel->value());
    settings.setValue("position", form.triggerPosition->value());
    settings.setValue("hysteresis", form.triggerHysteresis->value());
    // Groups nest, so this one must be closed before the next opens; otherwise the cursors would
    // land under trigger/cursors, where RestoreCursors does not look.
    settings.endGroup();
    settings.beginGroup("cursors");
    settings.setValue("shown", plot->CursorsShown());
    settings.setValue("a", plot->CursorA());
    settings.setValue("b", plot->CursorB());
    settings.endGroup();
}

// A default QSettings object uses the organisation and application names set on QCoreApplication.
// Clearing it removes every key stored there, not just those SaveView writes.
void ForgetViewSettings() {
    QSettings().clear();
}
