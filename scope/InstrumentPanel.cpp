/*
 * Ties the form's controls to one trigger and to a range for each channel, and fills the read-outs
 * from what the plot shows. The trigger and the ranges work in held values and the controls in
 * shown units, with scale_ converting between them. Edits reach the trigger through ApplyTrigger,
 * and ShowRange writes a changed range back to the lane and its controls. The two are linked: with
 * a hysteresis of 0 the trigger takes its default from the channel's range, so a new range can
 * configure the trigger again. New samples come in by SeeBatch and TakeFrame, while measurements
 * and read-outs use the plot's own ring.
 */
#include "InstrumentPanel.h"

#include "Acquisition.h"
#include "Envelope.h"
#include "Recording.h"
#include "ReviewDocument.h"
#include "TracePlot.h"
#include "ui_ScopeWindow.h"

#include <QAccessible>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// The spin boxes take any int32 value, and a little more for a manual range.
constexpr double LeastValue = -2147483648.0;
constexpr double MostValue = 2147483647.0;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A label whose text a screen reader reads as its name.
void SetSpoken(QLabel* label, const QString& text, const QString& spoken) {
    label->setText(text);
    // The event goes out just when the name differs, so a refresh with the same text is not
    // announced again.
    if (label->accessibleName() != spoken) {
        label->setAccessibleName(spoken);
        QAccessibleEvent event(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

InstrumentPanel::InstrumentPanel(Ui_ScopeWindow& form, ReviewDocument& document, QObject* parent)
    : QObject(parent), form_(form), document_(document) {
    SetUpTrigger();
    SetUpRanges();
    SetUpMeasurements();
    SetUpReadouts();
    // ShowRange has applied the trigger already if the hysteresis starts at 0; this call covers a
    // form that starts with another value, and sets the plot's marker either way.
    ApplyTrigger();
    // The controls scroll when the window is too short for them, never
    // sideways: the panel stays as wide as they are, whatever the style and
    // the font make of them once shown.
    form_.controlsScroll->setFocusPolicy(Qt::NoFocus);
    form_.controlsPanel->installEventFilter(this);
}

void InstrumentPanel::SetUpTrigger() {
    form_.triggerLevel->setRange(LeastValue, MostValue);
    form_.triggerHysteresis->setRange(0, MostValue);
    for (QComboBox* box : {form_.triggerMode, form_.triggerSource, form_.triggerSlope})
        connect(box, &QComboBox::currentIndexChanged, this, &InstrumentPanel::ApplyTrigger);
    // One edit can arrive twice, by editingFinished here and by valueChanged below. ApplyTrigger
    // compares the settings before it configures the trigger, so the second call does not
    // configure it again.
    for (QAbstractSpinBox* box : {static_cast<QAbstractSpinBox*>(form_.triggerLevel),
                                  static_cast<QAbstractSpinBox*>(form_.triggerPosition),
                                  static_cast<QAbstractSpinBox*>(form_.triggerHysteresis)})
        connect(box, &QAbstractSpinBox::editingFinished, this, &InstrumentPanel::ApplyTrigger);
    connect(form_.triggerLevel, &QDoubleSpinBox::valueChanged, this,
            &InstrumentPanel::ApplyTrigger);
    connect(form_.triggerPosition, &QSpinBox::valueChanged, this, &InstrumentPanel::ApplyTrigger);
    connect(form_.triggerHysteresis, &QDoubleSpinBox::valueChanged, this,
            &InstrumentPanel::ApplyTrigger);
    // The plot gives the level in held values. With a scale of 100, a drag to 250 sets the box to
    // 2.5, and the box's valueChanged then carries it to the trigger and the marker.
    connect(form_.plot, &TracePlot::levelDragged, this,
            [this](double level) { form_.triggerLevel->setValue(level / scale_); });
    // The trigger is forced before the signal goes out, so whoever handles forced finds the
    // request already made.
    connect(form_.force, &QPushButton::clicked, this, [this] {
        trigger_.Force();
        emit forced();
    });
    // A search through a recording; live, the trigger places frames itself.
    form_.previousTrigger->hide();
    form_.nextTrigger->hide();
}

void InstrumentPanel::SetUpRanges() {
    const std::array<QCheckBox*, Channels> autos{form_.rangeAuto1, form_.rangeAuto2,
                                                 form_.rangeAuto3, form_.rangeAuto4};
    const std::array<QPushButton*, Channels> fits{form_.fit1, form_.fit2, form_.fit3, form_.fit4};
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        for (QDoubleSpinBox* box : RangeBoxes(c)) {
            box->setRange(LeastValue, MostValue);
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, c] { TakeManualRange(c); });
        }
        // It has to be clicked and not toggled: ShowRange sets the check mark from code, which
        // emits toggled, and that would lead back into SetAutoRange.
        connect(autos.at(i), &QCheckBox::clicked, this,
                [this, c](bool on) { SetAutoRange(c, on); });
        connect(fits.at(i), &QPushButton::clicked, this, [this, c] { FitRange(c); });
        ShowRange(c);
    }
    // The plot is told first, because UpdateCursorReadout asks it whether the cursors are shown
    // and returns at once if not.
    connect(form_.cursors, &QCheckBox::toggled, this, [this](bool on) {
        form_.plot->SetCursorsShown(on);
        form_.cursorReadout->setVisible(on);
        UpdateCursorReadout();
        UpdateMeasurements();
    });
    connect(form_.plot, &TracePlot::cursorsMoved, this, [this] {
        UpdateCursorReadout();
        UpdateMeasurements();
    });
}

void InstrumentPanel::SetUpReadouts() {
    // The same for the read-outs: two lines of the widest values.
    for (QLabel* readout : {form_.readout1, form_.readout2, form_.readout3, form_.readout4})
        readout->setFixedSize(readout->fontMetrics()
                                  .boundingRect(QStringLiteral("min −2147483648  max −2147483648"))
                                  .width(),
                              2 * readout->fontMetrics().lineSpacing());
}

// A LayoutRequest comes when the panel's contents may need another size. The width then allows for
// the panel, the vertical scroll bar and both frame edges: 200 + 16 + 2 × 1 gives 218. The event
// is passed on, so the panel still lays itself out.
bool InstrumentPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.controlsPanel && event->type() == QEvent::LayoutRequest)
        form_.controlsScroll->setMinimumWidth(
            form_.controlsPanel->sizeHint().width() +
            form_.controlsScroll->verticalScrollBar()->sizeHint().width() +
            2 * form_.controlsScroll->frameWidth());
    return QObject::eventFilter(watched, event);
}

void InstrumentPanel::SetUpMeasurements() {
    // The order has to be that of Quantity, since UpdateMeasurements casts the same column index
    // to it.
    static const std::array<const char*, Quantities> heads{"min", "max",  "p-p",   "mean",
                                                           "RMS", "freq", "period"};
    for (int q = 0; q < Quantities; ++q) {
        auto* head = new QLabel(tr(heads.at(static_cast<std::size_t>(q))));
        head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form_.measurements->addWidget(head, 0, q + 1);
    }
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        auto* name = new QLabel(QStringLiteral("CH%1").arg(c + 1));
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, TracePlot::ChannelColor(c).darker(130));
        name->setPalette(palette);
        measuredNames_.at(i) = name;
        form_.measurements->addWidget(name, c + 1, 0);
        // Row 0 holds the heads and column 0 the names, so both indices move by one: the mean (q =
        // 3) of CH2 (c = 1) stands in row 2, column 4.
        for (int q = 0; q < Quantities; ++q) {
            auto* value = new QLabel(QStringLiteral("—"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setTextFormat(Qt::PlainText);
            // A fixed size, so that a new value repaints the label alone
            // rather than laying the window out again, four times a second.
            value->setFixedSize(value->fontMetrics().horizontalAdvance(QStringLiteral("−888 ms")),
                                value->fontMetrics().height());
            measured_.at(i).at(static_cast<std::size_t>(q)) = value;
            form_.measurements->addWidget(value, c + 1, q + 1);
        }
    }
}

// Index 0 is the minimum and index 1 the maximum; the callers rely on that order. The channel
// counts from 0, and one out of range makes at() throw.
std::array<QDoubleSpinBox*, 2> InstrumentPanel::RangeBoxes(int channel) const {
    const std::array<std::array<QDoubleSpinBox*, 2>, Channels> boxes{
        {{form_.rangeMin1, form_.rangeMax1},
         {form_.rangeMin2, form_.rangeMax2},
         {form_.rangeMin3, form_.rangeMax3},
         {form_.rangeMin4, form_.rangeMax4}}};
    return boxes.at(static_cast<std::size_t>(channel));
}

void InstrumentPanel::ApplyOptions(const ScopeOptions& options) {
    for (int c = 0; c < Channels; ++c) {
        const std::optional<RangeOption>& range = options.ranges.at(static_cast<std::size_t>(c));
        // An automatic range needs nothing here. A manual one is given in shown units and is
        // scaled to held values before the channel takes it.
        if (range && !range->automatic) {
            ranges_.at(static_cast<std::size_t>(c))
                .SetManual(range->min * scale_, range->max * scale_);
            ShowRange(c);
        }
    }
    if (options.trigger) {
        // Each of these controls would otherwise call ApplyTrigger as it is set, with the others
        // still at their old values. The one call at the end sees them all together.
        const QSignalBlocker blockers[] = {
            QSignalBlocker(form_.triggerMode), QSignalBlocker(form_.triggerSource),
            QSignalBlocker(form_.triggerSlope), QSignalBlocker(form_.triggerLevel),
            QSignalBlocker(form_.triggerPosition)};
        // The option counts channels from 1, the box from 0.
        form_.triggerSource->setCurrentIndex(options.trigger->channel - 1);
        form_.triggerSlope->setCurrentIndex(options.trigger->rising ? 0 : 1);
        form_.triggerLevel->setValue(options.trigger->level);
        const TriggerModeOption mode = options.triggerMode.value_or(TriggerModeOption::Auto);
        // ApplyTrigger casts this index straight to TriggerMode, so the items in the form, the
        // numbers here and the enum must keep one order. A trigger given without a mode gets Auto.
        form_.triggerMode->setCurrentIndex(mode == TriggerModeOption::Auto     ? 1
                                           : mode == TriggerModeOption::Normal ? 2
                                                                               : 3);
        if (options.position)
            form_.triggerPosition->setValue(static_cast<int>(std::lround(*options.position)));
    }
    ApplyTrigger();
}

// The controls' settings to the trigger and the plot's marker.
void InstrumentPanel::ApplyTrigger() {
    // Everything is read from the controls afresh, so any of them can call this without saying
    // what changed. Level and hysteresis are turned into held values, and the position from
    // percent into a fraction: 25 becomes 0.25.
    TriggerSettings settings;
    settings.mode = static_cast<TriggerMode>(form_.triggerMode->currentIndex());
    settings.channel = form_.triggerSource->currentIndex();
    settings.slope = form_.triggerSlope->currentIndex() == 0 ? Slope::Rising : Slope::Falling;
    settings.level = form_.triggerLevel->value() * scale_;
    settings.position = form_.triggerPosition->value() / 100.0;
    settings.hysteresis = Hysteresis(settings.channel);
    // Calls also come from ShowRange and from edits that end where they began, so Configure is
    // reached only when some setting differs.
    const TriggerSettings& held = trigger_.Settings();
    const bool same = held.mode == settings.mode && held.channel == settings.channel &&
                      held.slope == settings.slope && held.level == settings.level &&
                      held.position == settings.position && held.hysteresis == settings.hysteresis;
    if (!same)
        trigger_.Configure(settings);
    const bool roll = settings.mode == TriggerMode::Roll;
    for (QWidget* w : std::initializer_list<QWidget*>{form_.triggerSource, form_.triggerSlope,
                                                      form_.triggerLevel, form_.triggerPosition,
                                                      form_.triggerHysteresis})
        w->setEnabled(!roll);
    // Force reaches the device in Single: not once closing.
    form_.force->setEnabled(!roll && !closing_);
    form_.plot->SetTriggerMarker(
        roll ? std::nullopt
             : std::optional<TriggerMarker>({settings.channel, settings.level, settings.position}));
    // Roll shows the newest samples, but a view the user has placed stays where it is.
    if (roll && !form_.plot->Placed())
        form_.plot->Follow();
    ShowTriggerState();
}

double InstrumentPanel::Hysteresis(int channel) const {
    // A box at 0 stands for the default derived from the channel's present range. The result is in
    // held values: 0.5 at a scale of 100 gives 50. The trigger and the measurements both use it.
    const double set = form_.triggerHysteresis->value() * scale_;
    const ValueRange& range = ranges_.at(static_cast<std::size_t>(channel)).Range();
    return set > 0 ? set : DefaultHysteresis(range.min, range.max);
}

// A new frame is drawn; Single's stops reading.
InstrumentPanel::Taken InstrumentPanel::TakeFrame(const SampleRing& ring) {
    // The span is in seconds and the trigger wants sample periods: 5 s at 1000 a second is 5000.
    // It is never less than one period.
    const double spanPeriods = std::max(1.0, std::round(form_.plot->Span() * rate_));
    // Rolling draws after each batch without asking the trigger, so framed alone is set.
    if (trigger_.Settings().mode == TriggerMode::Roll)
        return {true, false, false};
    Taken taken;
    // The plot takes the frame in the window's next frame, with the
    // read-outs of it.
    if (trigger_.Update(ring, spanPeriods, rate_) && trigger_.Frame() && !form_.plot->Placed()) {
        taken.frame = true;
        taken.framed = true;
    }
    // Tested apart from the frame above: a Single trigger that has stopped ends the reading even
    // when a placed view kept its frame from being drawn. Once running_ is false it is not asked
    // again.
    taken.stopReading = trigger_.State() == TriggerState::Stopped && running_;
    ShowTriggerState();
    return taken;
}

void InstrumentPanel::SetRunning(bool running) {
    running_ = running;
    ShowTriggerState();
}

void InstrumentPanel::ShowTriggerState() {
    const bool roll = trigger_.Settings().mode == TriggerMode::Roll;
    // Roll wins over everything, then a stopped instrument reads as Stopped whatever state the
    // trigger itself is in.
    const QString state = roll        ? tr("off (roll)")
                          : !running_ ? Text(TriggerStateText(TriggerState::Stopped))
                                      : Text(TriggerStateText(trigger_.State()));
    const QString text = tr("Trigger: %1").arg(state);
    // TakeFrame comes here after each batch, so an unchanged text is left alone.
    if (form_.triggerState->text() != text)
        SetSpoken(form_.triggerState, text, text);
}

void InstrumentPanel::SeeBatch(const SampleRing& ring, const SampleBatch& batch) {
    // The batch is the ring's newest samples (those a restart left): their
    // extremes from its summaries, the four channels at once.
    const std::size_t count = std::min(ring.Size(), static_cast<std::size_t>(batch.samples.size()));
    const std::array<MinMax, Channels> seen = ring.AllExtremes(ring.Size() - count, ring.Size());
    for (int c = 0; c < Channels; ++c) {
        // See tells whether the range changed, and the lane and its controls are written only
        // then.
        if (ranges_.at(static_cast<std::size_t>(c)).See(seen.at(static_cast<std::size_t>(c))))
            ShowRange(c);
    }
}

// The lane and its controls from the channel's range.
void InstrumentPanel::ShowRange(int channel) {
    const ChannelRange& range = ranges_.at(static_cast<std::size_t>(channel));
    form_.plot->SetRange(channel, range.Range());
    const std::array<QCheckBox*, Channels> autos{form_.rangeAuto1, form_.rangeAuto2,
                                                 form_.rangeAuto3, form_.rangeAuto4};
    autos.at(static_cast<std::size_t>(channel))
        ->setChecked(range.GetMode() == ChannelRange::Mode::Auto);
    const std::array<QDoubleSpinBox*, 2> boxes = RangeBoxes(channel);
    // Unblocked, setting the minimum would call TakeManualRange, which would make an automatic
    // range manual and pair the new minimum with the old maximum still in the other box.
    const QSignalBlocker blockMin(boxes[0]);
    const QSignalBlocker blockMax(boxes[1]);
    boxes[0]->setValue(range.Range().min / scale_);
    boxes[1]->setValue(range.Range().max / scale_);
    // With no hysteresis set, the trigger's default depends on this range and has to be worked out
    // again. Other channels' ranges do not touch the trigger.
    if (channel == form_.triggerSource->currentIndex() && form_.triggerHysteresis->value() == 0)
        ApplyTrigger();
}

void InstrumentPanel::TakeManualRange(int channel) {
    // Both boxes are read whichever one changed. A reason from SetManual goes to the status, and
    // ShowRange then writes the range the channel really holds back into the boxes.
    const std::array<QDoubleSpinBox*, 2> boxes = RangeBoxes(channel);
    const std::string why = ranges_.at(static_cast<std::size_t>(channel))
                                .SetManual(boxes[0]->value() * scale_, boxes[1]->value() * scale_);
    if (!why.empty())
        emit status(tr("CH%1 range: %2").arg(channel + 1).arg(Text(why)));
    ShowRange(channel);
}

MinMax InstrumentPanel::InView(int channel) const {
    return SpanExtremes(ViewRing(), channel, form_.plot->CurrentView(1));
}

void InstrumentPanel::FitRange(int channel) {
    // ShowRange follows even when there was nothing to fit, so the controls agree with the channel
    // in both cases.
    if (!ranges_.at(static_cast<std::size_t>(channel)).Fit(InView(channel)))
        emit status(tr("CH%1: no samples in view to fit").arg(channel + 1));
    ShowRange(channel);
}

void InstrumentPanel::SetAutoRange(int channel, bool on) {
    ChannelRange& range = ranges_.at(static_cast<std::size_t>(channel));
    // Turning auto on starts from the extremes in view, and later batches can widen it from there.
    // Turning it off keeps the present range as a manual one, so a lane at −100 to 100 stays at
    // −100 to 100.
    if (on)
        range.Narrow(InView(channel));
    else
        range.SetManual(range.Range().min, range.Range().max);
    ShowRange(channel);
}

void InstrumentPanel::UpdateMeasurements() {
    const auto [start, end] = form_.plot->MeasuredSpan();
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const bool shown = form_.plot->Shown(c);
        measuredNames_.at(i)->setVisible(shown);
        for (QLabel* label : measured_.at(i))
            label->setVisible(shown);
        // A hidden channel costs no measuring; its labels keep their old text until it is shown
        // again.
        if (!shown)
            continue;
        // The order matters. Measure and ExactSums both give held values, and Shown, applied last,
        // scales them once; scaled any earlier, the exact mean and RMS would go out unscaled.
        const Measurements m = Shown(
            ExactSums(c, start, end, Measure(ViewRing(), c, start, end, rate_, Hysteresis(c))));
        for (int q = 0; q < Quantities; ++q) {
            const auto quantity = static_cast<Quantity>(q);
            QLabel* label = measured_.at(i).at(static_cast<std::size_t>(q));
            SetSpoken(label, Text(MeasurementText(quantity, m[quantity])),
                      Text(AccessibleText(c, quantity, m[quantity])));
            // A quantity without a value explains itself in the tooltip; one with a value clears
            // the tooltip left from before.
            label->setToolTip(Text(m[quantity].value ? std::string() : m[quantity].reason));
        }
    }
}

void InstrumentPanel::UpdateCursorReadout() {
    if (!form_.plot->CursorsShown())
        return;
    const View view = form_.plot->CurrentView(1);
    // The cursors are fractions of the view: with a view from 10000 that spans 4000 periods, a
    // cursor at 0.25 lies at 11000. They keep their place on the screen when the view moves, so
    // their times change with it.
    const std::array<double, 2> at{view.start + form_.plot->CursorA() * view.span,
                                   view.start + form_.plot->CursorB() * view.span};
    const double dt = (at[1] - at[0]) / rate_;
    // In the plot's own time: from the trigger's point in a triggered frame.
    const double zero = form_.plot->TimeZero();
    // Δt is negative when B lies left of A, while the frequency takes its absolute value. Cursors
    // at the same place show a dash, as 1/Δt has no value there.
    QString text =
        tr("A %1   B %2   Δt %3   1/Δt %4")
            .arg(Text(FormatValue((at[0] - zero) / rate_, "s")),
                 Text(FormatValue((at[1] - zero) / rate_, "s")), Text(FormatValue(dt, "s")),
                 dt == 0 ? QStringLiteral("—") : Text(FormatValue(1 / std::abs(dt), "Hz")));
    const SampleRing& ring = ViewRing();
    for (int c = 0; c < Channels; ++c) {
        if (!form_.plot->Shown(c) || ring.Size() == 0)
            continue;
        text += QStringLiteral("\nCH%1").arg(c + 1);
        for (int k = 0; k < 2; ++k) {
            // A cursor past the newest sample reads that sample. The empty ring was skipped above,
            // so Size() - 1 does not wrap around.
            const std::size_t i =
                std::min(ring.FirstAtOrAfter(at.at(static_cast<std::size_t>(k))), ring.Size() - 1);
            text += tr("   %1 %2")
                        .arg(k == 0 ? QStringLiteral("A") : QStringLiteral("B"),
                             ValueText(ring.Value(c, i)));
        }
    }
    SetSpoken(form_.cursorReadout, text, text);
}

// A recording of other values than counts holds them scaled (Recording):
// what is shown is in the recording's own units.
void InstrumentPanel::SetValueScale(double scale) {
    scale_ = scale;
    // The scale has to be above zero. A scale of 100 gives 2 decimals, a scale of 1 none.
    const int decimals = static_cast<int>(std::lround(std::log10(scale)));
    for (int c = 0; c < Channels; ++c) {
        for (QDoubleSpinBox* box : RangeBoxes(c)) {
            // New decimals or limits can change a box's value, and that signal would be taken for
            // a manual range. ShowRange fills the boxes again from the held range once both are
            // set.
            const QSignalBlocker quiet(box);
            box->setDecimals(decimals);
            box->setRange(LeastValue / scale, MostValue / scale);
        }
        ShowRange(c);
    }
    for (QDoubleSpinBox* box : {form_.triggerLevel, form_.triggerHysteresis}) {
        const QSignalBlocker quiet(box);
        box->setDecimals(decimals);
        box->setRange(box == form_.triggerLevel ? LeastValue / scale : 0, MostValue / scale);
        // The old level and hysteresis were in the former units, so both start again at 0, which
        // for the hysteresis means the default. The trigger hears of it from ApplyTrigger at the
        // end.
        box->setValue(0);
    }
    form_.plot->SetValueScale(scale);
    ApplyTrigger();
}

QString InstrumentPanel::ValueText(int32_t held) const {
    // Counts are shown whole. Scaled values get up to seven significant digits: 12345 at a scale
    // of 100 reads 123.45.
    return scale_ == 1 ? QString::number(held) : QString::number(held / scale_, 'g', 7);
}

Measurements InstrumentPanel::Shown(Measurements m) const {
    for (int q = 0; q < Quantities; ++q) {
        Measurement& value = m.values.at(static_cast<std::size_t>(q));
        // Only quantities without a unit of their own are in the samples' units and need scaling.
        // One with no value stays empty, so its reason can still be shown.
        if (value.value && QuantityUnit(static_cast<Quantity>(q)).empty())
            *value.value /= scale_;
    }
    return m;
}

// A long recording's overview holds each block's extremes, not its samples:
// the mean and RMS come from the recording's sums instead, exact.
Measurements InstrumentPanel::ExactSums(int channel, double start, double end, Measurements m) {
    QString error;
    const std::optional<Sums> sums = document_.ExactSums(ViewRing(), channel, start, end, error);
    if (!error.isEmpty())
        emit status(error);
    // Without sums the measured values stand as they came.
    if (!sums)
        return m;
    // For the samples 3 and 4 the sum is 7 and the squares 25, so the mean is 3.5 and the RMS the
    // root of 12.5, about 3.54. All of it is in held values.
    const auto count = static_cast<double>(sums->count);
    m.values.at(static_cast<std::size_t>(Quantity::Mean)).value =
        static_cast<double>(sums->sum) / count;
    m.values.at(static_cast<std::size_t>(Quantity::Rms)).value = std::sqrt(sums->squares / count);
    return m;
}

const SampleRing& InstrumentPanel::ViewRing() const {
    // The empty ring stands in while the plot has none, so callers need no null check and find a
    // size of 0. It is static because a reference to it is returned.
    static const SampleRing none(0);
    return form_.plot->Ring() != nullptr ? *form_.plot->Ring() : none;
}

void InstrumentPanel::SearchRecordings() {
    form_.previousTrigger->show();
    form_.nextTrigger->show();
    {
        // With the signal blocked and ApplyTrigger called directly, the settings are applied once,
        // whether or not the box already stood at Normal.
        const QSignalBlocker quiet(form_.triggerMode);
        form_.triggerMode->setCurrentIndex(static_cast<int>(TriggerMode::Normal));
    }
    ApplyTrigger();
}

void InstrumentPanel::ShowRecordingChannels(const Recording& recording) {
    const std::array<QGroupBox*, Channels> groups{form_.channel1, form_.channel2, form_.channel3,
                                                  form_.channel4};
    const std::array<QCheckBox*, Channels> shows{form_.show1, form_.show2, form_.show3,
                                                 form_.show4};
    const SampleRing& overview = recording.Overview();
    // The extremes of the whole overview are taken in one pass, so each lane's range fits the
    // entire recording and not just the part in view.
    const std::array<MinMax, Channels> extremes = overview.AllExtremes(0, overview.Size());
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // With a recording of two channels, the third and fourth lanes go back to their plain
        // names, are unchecked and cannot be switched on.
        const bool held = c < recording.Channels();
        const QString name =
            held ? QString::fromStdString(recording.Names().at(i)) : tr("CH%1").arg(c + 1);
        groups.at(i)->setTitle(name);
        form_.plot->SetName(c, name);
        shows.at(i)->setChecked(held);
        shows.at(i)->setEnabled(held);
        groups.at(i)->setEnabled(held);
        // A fresh range drops what earlier samples or manual settings left. The recording's
        // extremes must be seen after that and before ShowRange writes the result out.
        ranges_.at(i) = ChannelRange();
        if (held)
            ranges_.at(i).See(extremes.at(i));
        ShowRange(c);
    }
}

// Each lane's latest value, and its extremes, of what the plot shows.
void InstrumentPanel::ShowReadouts() {
    const std::array<QLabel*, Channels> readouts{form_.readout1, form_.readout2, form_.readout3,
                                                 form_.readout4};
    const View view = form_.plot->CurrentView(1);
    const SampleRing& ring = ViewRing();
    // The latest in view: a triggered frame's last, not a sample not drawn.
    const std::size_t end = ring.FirstAtOrAfter(view.End());
    for (int c = 0; c < Channels; ++c) {
        const Extremes e = SpanExtremes(ring, c, view);
        readouts.at(static_cast<std::size_t>(c))
            ->setText(!e.any || end == 0 ? tr("latest –\nmin –  max –")
                                         : tr("latest %1\nmin %2  max %3")
                                               .arg(ValueText(ring.Value(c, end - 1)),
                                                    ValueText(e.min), ValueText(e.max)));
    }
}
