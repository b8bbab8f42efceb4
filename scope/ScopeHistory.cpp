// The session's history: how much the scope keeps, the scroll bar under the
// plot, Now, and the Span box as the user's zoom changes it.

#include "ScopeWindow.h"

#include "Axes.h"
#include "Measure.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The scroll bar counts in ints; a longer history is counted in coarser steps.
constexpr double MostBarSteps = 1e9;

} // namespace

QString DurationText(double seconds) {
    if (seconds >= 3600)
        return ScopeWindow::tr("%1 h").arg(QString::number(seconds / 3600, 'g', 3));
    if (seconds >= 60)
        return ScopeWindow::tr("%1 min").arg(QString::number(seconds / 60, 'g', 3));
    return QString::fromStdString(FormatValue(seconds, "s"));
}

std::size_t HistorySamples(double seconds, double rate) {
    const double samples = std::ceil(std::max(seconds, LongestSpan) * rate);
    return static_cast<std::size_t>(std::min(samples, static_cast<double>(MostHistorySamples)));
}

void ScopeWindow::SetUpHistory() {
    connect(plot, &TracePlot::viewMoved, this, &ScopeWindow::OnViewMoved);
    connect(now, &QPushButton::clicked, this, [this] {
        plot->Follow();
        OnViewMoved();
    });
    connect(history, &QScrollBar::valueChanged, this, [this](int value) {
        const auto [first, end] = plot->Session();
        const double span = plot->CurrentView(1).span;
        const double start = first + value * barStep_;
        // Dragged to the newest while reading: follow it again.
        if (running_ && value == history->maximum() && start + span >= end - barStep_) {
            plot->Follow();
            OnViewMoved();
            return;
        }
        plot->PlaceView(start, span);
    });
    ShowHistory();
}

void ScopeWindow::SetKeep(double seconds) {
    const std::size_t samples = HistorySamples(seconds, rate_);
    if (samples == ring_.Capacity())
        return;
    // Before the first samples count: the few read so far go with the
    // smaller ring.
    ring_ = SampleRing(samples);
    keptSaid_ = false;
    plot->update();
}

// Once, when the history is full and the oldest samples start to go.
void ScopeWindow::SeeHistoryFull() {
    if (keptSaid_ || ring_.Size() < ring_.Capacity())
        return;
    keptSaid_ = true;
    ShowStatus(tr("The history is full: the oldest samples now go, the last %1 kept")
                   .arg(DurationText(static_cast<double>(ring_.Capacity()) / rate_)));
}

// The scroll bar: the session's length, the view's place and size in it.
void ScopeWindow::ShowHistory() {
    const auto [first, end] = plot->Session();
    const View view = plot->CurrentView(1);
    const double length = std::max(end - first, view.span);
    barStep_ = std::max(1.0, std::ceil(length / MostBarSteps));
    const QSignalBlocker quiet(history);
    history->setRange(0, static_cast<int>(std::max(0.0, (length - view.span) / barStep_)));
    history->setPageStep(std::max(1, static_cast<int>(view.span / barStep_)));
    history->setSingleStep(std::max(1, static_cast<int>(view.span / 10 / barStep_)));
    history->setValue(static_cast<int>(std::round((view.start - first) / barStep_)));
    now->setEnabled(plot->Placed());
}

// The user moved the view: the Span box, the scroll bar, the read-outs.
void ScopeWindow::OnViewMoved() {
    ChooseReviewRing();
    ShowSpan(plot->CurrentView(1).span / rate_);
    ShowHistory();
    readoutAge_.invalidate();
    framed_ = true;
    DrawFrame();
}

// The Span box shows the span: a step when it is one, else the zoom's own
// as an item of its own at the end, which choosing a step removes.
void ScopeWindow::ShowSpan(double seconds) {
    const QSignalBlocker quiet(span);
    const int custom = span->findData(QStringLiteral("custom"), Qt::UserRole + 1);
    for (int i = 0; i < span->count(); ++i) {
        if (i != custom && std::abs(span->itemData(i).toDouble() - seconds) <= 1e-9 * seconds) {
            span->setCurrentIndex(i);
            if (custom >= 0)
                span->removeItem(custom);
            return;
        }
    }
    const QString text = DurationText(seconds);
    if (custom < 0) {
        span->addItem(text, seconds);
        span->setItemData(span->count() - 1, QStringLiteral("custom"), Qt::UserRole + 1);
        span->setCurrentIndex(span->count() - 1);
    } else {
        span->setItemText(custom, text);
        span->setItemData(custom, seconds);
        span->setCurrentIndex(custom);
    }
}
