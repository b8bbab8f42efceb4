#pragma once

#include <QString>

#include <vector>

// The spans the time axis offers, in seconds: 1-2-5 steps from least up to
// most, and most itself where it is not a step.
std::vector<double> SpanSteps(double least, double most);

// A span as the Span control names it: "0.1 s", "5 s".
QString SpanText(double seconds);

// A labelled division of an axis: where it stands, as a fraction of the
// axis from its start (left, or bottom), and its label.
struct Tick {
    double at = 0;
    QString label;
};

// The time axis's divisions for the seconds [end - span, end]: every tenth
// of the span (span a 1-2-5 step, so each division is one too), at whole
// multiples of it, labelled in seconds with the decimals the division needs.
std::vector<Tick> TimeTicks(double end, double span);

// A value as an axis labels it: below 10,000 in size a plain number with
// the decimals step needs ("2500", "0.5"); from 10,000 with k, M or G and
// only the decimals it needs ("250k", "8M", "1.5M", "2G"). U+2212 for minus.
QString ValueLabel(double value, double step);

// The value axis's divisions for a lane of height pixels over [min, max]:
// multiples of the smallest 1-2-5 step that keeps them at least spacing
// pixels apart (so 0 is among them when in range), labelled by ValueLabel.
// With no room for two, 0 alone when in range.
std::vector<Tick> ValueTicks(double min, double max, double height, double spacing);
