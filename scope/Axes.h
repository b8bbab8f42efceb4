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

// The count axis's divisions for a lane of height pixels from -32768 to
// 32767: multiples of the smallest 1-2-5 step (from 1,000 counts) that keeps
// them at least spacing pixels apart, 0 always among them.
std::vector<Tick> CountTicks(double height, double spacing);
