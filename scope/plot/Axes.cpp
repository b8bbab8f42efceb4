/*
 * Works out where a plot's axes are divided and how each division reads, with no drawing and no
 * state kept between calls. Positions come back as fractions of the axis, so the caller scales
 * them to its own pixels. Both tick functions find the whole multiples of a step that lie in
 * range, then multiply back, which keeps rounding errors from adding up. Decimals serves the time
 * labels, the span names and the value labels alike.
 */
#include "Axes.h"

#include <algorithm>
#include <cmath>

namespace {

// Decimals that show step's multiples exactly: 0.5 -> 1, 0.02 -> 2.
int Decimals(double step) {
    int decimals = 0;
    // The tolerance forgives rounding in the product; six decimals end the search for a step such
    // as 1/3 that never comes out whole.
    while (decimals < 6 && std::abs(step * std::pow(10, decimals) -
                                    std::round(step * std::pow(10, decimals))) > 1e-9)
        ++decimals;
    return decimals;
}

} // namespace

std::vector<double> SpanSteps(double least, double most) {
    std::vector<double> steps;
    for (int exponent = -3; exponent <= 6; ++exponent) {
        for (const int mantissa : {1, 2, 5}) {
            // Rounded to the decade's digits, so 0.1 is 0.1, not 0.1000...02.
            const double decade = std::pow(10, exponent);
            const double step =
                exponent < 0 ? mantissa / std::pow(10, -exponent) : mantissa * decade;
            // The margin keeps a limit that is itself a step, though rounding put it a hair
            // outside.
            if (step >= least - 1e-12 && step <= most + 1e-12)
                steps.push_back(step);
        }
    }
    // From 0.1 to 30 the steps end at 20, so 30 is added. With least above most, most is the one
    // entry.
    if (steps.empty() || steps.back() < most - 1e-12)
        steps.push_back(most);
    return steps;
}

QString SpanText(double seconds) {
    return QStringLiteral("%1 s").arg(QString::number(seconds, 'f', Decimals(seconds)));
}

std::vector<Tick> TimeTicks(double end, double span) {
    std::vector<Tick> ticks;
    if (span <= 0)
        return ticks;
    const double step = span / 10;
    const int decimals = Decimals(step);
    const double start = end - span;
    // The first multiple at or after the start. For end 12.34 and span 10 the step is 1 and the
    // start 2.34, so ticks run from 3, at 0.066 of the axis, to 12. The 1e-9 keeps a multiple that
    // rounding put just before the start.
    const double first = std::ceil(start / step - 1e-9);
    // Counted, not summed: far from zero, n + 1 may round to n.
    for (int k = 0; k <= 10; ++k) {
        const double t = (first + k) * step;
        if (t > end + 1e-9 * span)
            break;
        // "-0" would read as a time before the start.
        const double shown = std::abs(t) < step / 2 ? 0.0 : t;
        ticks.push_back({(t - start) / span, QString::number(shown, 'f', decimals)});
    }
    return ticks;
}

QString ValueLabel(double value, double step) {
    const double magnitude = std::abs(value);
    QString text;
    if (magnitude < 10000) {
        text = QString::number(magnitude, 'f', Decimals(step));
    } else {
        const double unit = magnitude < 1e6 ? 1e3 : magnitude < 1e9 ? 1e6 : 1e9;
        const QChar prefix = magnitude < 1e6 ? u'k' : magnitude < 1e9 ? u'M' : u'G';
        text = QString::number(magnitude / unit, 'f', std::min(3, Decimals(magnitude / unit))) +
               prefix;
    }
    // "-0" would read as a value below zero.
    const bool zero =
        std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return value < 0 && !zero ? QChar(0x2212) + text : text;
}

std::vector<Tick> ValueTicks(double min, double max, double height, double spacing) {
    std::vector<Tick> ticks;
    const double range = max - min;
    // Written as a negation so that a NaN range is turned away too.
    if (height <= 0 || !(range > 0))
        return ticks;
    double step = 0;
    for (int exponent = -3; step == 0 && exponent <= 12; ++exponent) {
        for (const int mantissa : {1, 2, 5}) {
            const double candidate = mantissa * std::pow(10, exponent);
            // Pixels between neighbouring multiples. For [-10, 10] on 200 pixels with spacing 30,
            // a step of 2 gives 20 and 5 gives 50, so the step is 5 and the ticks are -10, -5, 0,
            // 5 and 10.
            if (candidate * height / range >= spacing) {
                step = candidate;
                break;
            }
        }
    }
    // Fewer than two multiples in range, or no step wide enough.
    if (step == 0 || std::floor(max / step) < std::ceil(min / step) + 1) {
        if (min <= 0 && max >= 0)
            ticks.push_back({-min / range, QStringLiteral("0")});
        return ticks;
    }
    for (auto k = static_cast<int64_t>(std::ceil(min / step));
         k <= static_cast<int64_t>(std::floor(max / step)); ++k) {
        const double v = static_cast<double>(k) * step;
        ticks.push_back({(v - min) / range, ValueLabel(v, step)});
    }
    return ticks;
}
