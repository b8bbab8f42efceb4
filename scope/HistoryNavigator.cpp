/*
 * Keeps a span box, a scroll bar and a button in step with a plot's view, in both directions. A
 * choice in the box or a move of the bar goes to the plot, and ShowView brings the plot's own
 * moves back to the controls. Those writes block the controls' signals, or they would come back as
 * user actions. The box counts in seconds and the view in sample periods, with rate_ between them.
 */
#include "HistoryNavigator.h"

#include "Axes.h"
#include "Measure.h"
#include "Options.h"
#include "TracePlot.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// The scroll bar counts in ints; a longer history is counted in coarser steps.
constexpr double MostBarSteps = 1e9;
// Must equal one of the steps from SpanSteps, or the box starts at its first item.
constexpr double FirstSpan = 5;

} // namespace

QString DurationText(double seconds) {
    if (seconds >= 3600)
        return HistoryNavigator::tr("%1 h").arg(QString::number(seconds / 3600, 'g', 3));
    if (seconds >= 60)
        return HistoryNavigator::tr("%1 min").arg(QString::number(seconds / 60, 'g', 3));
    return QString::fromStdString(FormatValue(seconds, "s"));
}

std::size_t HistorySamples(double seconds, double rate) {
    // The cap is applied before the cast, so a huge product cannot overflow: 10 s at 1,000,000 a
    // second asks for at least 10,000,000 samples and gets 8,388,608.
    const double samples = std::ceil(std::max(seconds, LongestSpan) * rate);
    return static_cast<std::size_t>(std::min(samples, static_cast<double>(MostHistorySamples)));
}

HistoryNavigator::HistoryNavigator(TracePlot* plot, QComboBox* span, QScrollBar* history,
                                   QPushButton* now, QObject* parent)
    : QObject(parent), plot_(plot), span_(span), history_(history), now_(now) {
    for (const double seconds : SpanSteps(LeastSpan, LongestSpan)) {
        span_->addItem(SpanText(seconds), seconds);
        if (seconds == FirstSpan)
            span_->setCurrentIndex(span_->count() - 1);
    }
    // The box is filled before its signal is connected, so the plot is given the first span here.
    plot_->SetSpan(span_->currentData().toDouble());
    connect(span_, &QComboBox::currentIndexChanged, this, [this] {
        const double seconds = span_->currentData().toDouble();
        plot_->SetSpan(seconds);
        ShowSpan(seconds);
        emit spanChosen();
    });
    connect(now_, &QPushButton::clicked, this, [this] {
        plot_->Follow();
        emit followed();
    });
    connect(history_, &QScrollBar::valueChanged, this, [this](int value) {
        const auto [first, end] = plot_->Session();
        const double shown = plot_->CurrentView(1).span;
        const double start = first + value * barStep_;
        // Dragged to the newest while reading: follow it again.
        if (running_ && value == history_->maximum() && start + shown >= end - barStep_) {
            plot_->Follow();
            emit followed();
            return;
        }
        plot_->PlaceView(start, shown);
    });
}

void HistoryNavigator::SeeHistoryFull(const SampleRing& ring) {
    if (fullSaid_ || ring.Size() < ring.Capacity())
        return;
    fullSaid_ = true;
    emit status(tr("The history is full: the oldest samples now go, the last %1 kept")
                    .arg(DurationText(static_cast<double>(ring.Capacity()) / rate_)));
}

void HistoryNavigator::ShowHistory() {
    const auto [first, end] = plot_->Session();
    const View view = plot_->CurrentView(1);
    const double length = std::max(end - first, view.span);
    // A length of 3e9 periods gives a step of 3, which keeps the bar within 1e9 steps and so
    // within an int.
    barStep_ = std::max(1.0, std::ceil(length / MostBarSteps));
    // Unblocked, setRange and setValue would run the valueChanged handler and place the view.
    const QSignalBlocker quiet(history_);
    history_->setRange(0, static_cast<int>(std::max(0.0, (length - view.span) / barStep_)));
    history_->setPageStep(std::max(1, static_cast<int>(view.span / barStep_)));
    history_->setSingleStep(std::max(1, static_cast<int>(view.span / 10 / barStep_)));
    history_->setValue(static_cast<int>(std::round((view.start - first) / barStep_)));
    now_->setEnabled(plot_->Placed());
}

void HistoryNavigator::ShowSpan(double seconds) {
    const QSignalBlocker quiet(span_);
    // The zoom's own item is known by a mark in a second role, since its text and seconds change.
    const int custom = span_->findData(QStringLiteral("custom"), Qt::UserRole + 1);
    for (int i = 0; i < span_->count(); ++i) {
        if (i != custom && std::abs(span_->itemData(i).toDouble() - seconds) <= 1e-9 * seconds) {
            // The step is selected before the custom item goes, so that the removal never takes
            // the current item.
            span_->setCurrentIndex(i);
            if (custom >= 0)
                span_->removeItem(custom);
            return;
        }
    }
    const QString text = DurationText(seconds);
    if (custom < 0) {
        span_->addItem(text, seconds);
        span_->setItemData(span_->count() - 1, QStringLiteral("custom"), Qt::UserRole + 1);
        span_->setCurrentIndex(span_->count() - 1);
    } else {
        span_->setItemText(custom, text);
        span_->setItemData(custom, seconds);
        span_->setCurrentIndex(custom);
    }
}

void HistoryNavigator::ApplySpan(double seconds) {
    const int index = span_->findData(seconds);
    if (index >= 0) {
        // The change signal gives the plot its span and emits spanChosen; the path below emits
        // nothing.
        span_->setCurrentIndex(index);
        return;
    }
    plot_->SetSpan(seconds);
    ShowSpan(seconds);
}

void HistoryNavigator::ShowView() {
    ShowSpan(plot_->CurrentView(1).span / rate_);
    ShowHistory();
}
