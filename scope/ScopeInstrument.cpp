// The window's instrument: the trigger, each lane's range, the measurements
// and the cursors, wired to their controls.
#include "ScopeWindow.h"

#include "Measure.h"
#include "Recording.h"

#include <QAccessible>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// The spin boxes take any int32 value, and a little more for a manual range.
constexpr double LeastValue = -2147483648.0;
// Both limits are in held values. SetValueScale divides them by the scale, so at a scale of 1000 a
// box reaches up to 2147483.647.
constexpr double MostValue = 2147483647.0;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A label whose text a screen reader reads as its name.
void SetSpoken(QLabel* label, const QString& text, const QString& spoken) {
    label->setText(text);
    // The name is set and the event sent only when the spoken text differs, so that a refresh with
    // the same reading does not make a screen reader say it again.
    if (label->accessibleName() != spoken) {
        label->setAccessibleName(spoken);
        QAccessibleEvent event(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

// Gives the controls their limits, connects them and then applies their starting values. Limits
// come before connections, because setRange may clamp a value and emit valueChanged, which would
// run the handlers during set-up.
void ScopeWindow::SetUpInstrument() {
    triggerLevel->setRange(LeastValue, MostValue);
    triggerHysteresis->setRange(0, MostValue);
    for (QComboBox* box : {triggerMode, triggerSource, triggerSlope})
        connect(box, &QComboBox::currentIndexChanged, this, &ScopeWindow::ApplyTrigger);
    // The integer and the decimal spin boxes share only this base class, hence the casts. Its
    // editingFinished comes on top of valueChanged below, so one edit may call ApplyTrigger twice.
    // That is harmless to the trigger, as ApplyTrigger configures it only when a setting differs.
    for (QAbstractSpinBox* box : {static_cast<QAbstractSpinBox*>(triggerLevel),
                                  static_cast<QAbstractSpinBox*>(triggerPosition),
                                  static_cast<QAbstractSpinBox*>(triggerHysteresis)})
        connect(box, &QAbstractSpinBox::editingFinished, this, &ScopeWindow::ApplyTrigger);
    connect(triggerLevel, &QDoubleSpinBox::valueChanged, this, &ScopeWindow::ApplyTrigger);
    connect(triggerPosition, &QSpinBox::valueChanged, this, &ScopeWindow::ApplyTrigger);
    connect(triggerHysteresis, &QDoubleSpinBox::valueChanged, this, &ScopeWindow::ApplyTrigger);
    // The plot drags in held values and the box shows units: at a scale of 1000, a drag to 1500
    // sets 1.5. The trigger is not told here. The box's valueChanged does that through
    // ApplyTrigger, so the trigger gets the level as the box rounded and clamped it.
    connect(plot, &TracePlot::levelDragged, this,
            [this](double level) { triggerLevel->setValue(level / scale_); });
    connect(force, &QPushButton::clicked, this, [this] {
        // TakeFrame follows at once, so that a forced frame need not wait for the next batch of
        // samples.
        trigger_.Force();
        TakeFrame();
    });
    // A search through a recording; live, the trigger places frames itself.
    previousTrigger->hide();
    nextTrigger->hide();

    const std::array<QCheckBox*, Channels> autos{rangeAuto1, rangeAuto2, rangeAuto3, rangeAuto4};
    const std::array<QPushButton*, Channels> fits{fit1, fit2, fit3, fit4};
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        for (QDoubleSpinBox* box : RangeBoxes(c)) {
            // Set before the connection below: a value clamped here would otherwise reach
            // TakeManualRange and turn an automatic range into a manual one.
            box->setRange(LeastValue, MostValue);
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, c] { TakeManualRange(c); });
        }
        // This listens to clicked, not toggled, because ShowRange sets the check box from the
        // range. Its setChecked emits toggled but never clicked, so showing a range does not come
        // back here as a request to change it.
        connect(autos.at(i), &QCheckBox::clicked, this,
                [this, c](bool on) { SetAutoRange(c, on); });
        connect(fits.at(i), &QPushButton::clicked, this, [this, c] { FitRange(c); });
        ShowRange(c);
    }

    // The measurements are updated along with the read-out because MeasuredTime changes from the
    // whole view to the time between the cursors, or back.
    connect(cursors, &QCheckBox::toggled, this, [this](bool on) {
        plot->SetCursorsShown(on);
        cursorReadout->setVisible(on);
        UpdateCursorReadout();
        UpdateMeasurements();
    });
    connect(plot, &TracePlot::cursorsMoved, this, [this] {
        UpdateCursorReadout();
        UpdateMeasurements();
    });
    SetUpMeasurements();
    // The same for the read-outs: two lines of the widest values.
    for (QLabel* readout : {readout1, readout2, readout3, readout4})
        readout->setFixedSize(readout->fontMetrics()
                                  .boundingRect(QStringLiteral("min −2147483648  max −2147483648"))
                                  .width(),
                              2 * readout->fontMetrics().lineSpacing());
    // The starting values have emitted no signal that would carry them, so the trigger, its marker
    // and the state label get them here.
    ApplyTrigger();
    // The controls scroll when the window is too short for them, never
    // sideways: the panel stays as wide as they are, whatever the style and
    // the font make of them once shown.
    controlsScroll->setFocusPolicy(Qt::NoFocus);
    controlsPanel->installEventFilter(this);
}

// Keeps the scroll area at least as wide as its controls. A LayoutRequest reaches the panel when
// its contents' size hints may have changed, which is when the width must be worked out again. The
// scroll bar's width is counted even while it is hidden, so that its appearing does not cover the
// controls, and the frame counts once for each side. The event is still passed on, as the panel
// has to lay itself out.
bool ScopeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controlsPanel && event->type() == QEvent::LayoutRequest)
        controlsScroll->setMinimumWidth(controlsPanel->sizeHint().width() +
                                        controlsScroll->verticalScrollBar()->sizeHint().width() +
                                        2 * controlsScroll->frameWidth());
    return QMainWindow::eventFilter(watched, event);
}

void ScopeWindow::SetUpMeasurements() {
    // The order must be that of the Quantity enum, since UpdateMeasurements casts the same index q
    // to a Quantity to fill the column below each head.
    static const std::array<const char*, Quantities> heads{"min", "max",  "p-p",   "mean",
                                                           "RMS", "freq", "period"};
    for (int q = 0; q < Quantities; ++q) {
        auto* head = new QLabel(tr(heads.at(static_cast<std::size_t>(q))), this);
        head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        measurements->addWidget(head, 0, q + 1);
    }
    // Row 0 holds the heads and column 0 the channel names, so the value of channel index c and
    // quantity q stands at row c + 1, column q + 1. CH2's mean (c = 1, q = 3) is at row 2, column
    // 4.
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        auto* name = new QLabel(QStringLiteral("CH%1").arg(c + 1), this);
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, TracePlot::ChannelColor(c).darker(130));
        name->setPalette(palette);
        measuredNames_.at(i) = name;
        measurements->addWidget(name, c + 1, 0);
        for (int q = 0; q < Quantities; ++q) {
            auto* value = new QLabel(QStringLiteral("—"), this);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setTextFormat(Qt::PlainText);
            // A fixed size, so that a new value repaints the label alone
            // rather than laying the window out again, four times a second.
            value->setFixedSize(value->fontMetrics().horizontalAdvance(QStringLiteral("−888 ms")),
                                value->fontMetrics().height());
            measured_.at(i).at(static_cast<std::size_t>(q)) = value;
            measurements->addWidget(value, c + 1, q + 1);
        }
    }
}

// The minimum's box comes first and the maximum's second, and callers rely on that order. The
// channel counts from 0, and one out of range throws from at().
std::array<QDoubleSpinBox*, 2> ScopeWindow::RangeBoxes(int channel) const {
    const std::array<std::array<QDoubleSpinBox*, 2>, Channels> boxes{{{rangeMin1, rangeMax1},
                                                                      {rangeMin2, rangeMax2},
                                                                      {rangeMin3, rangeMax3},
                                                                      {rangeMin4, rangeMax4}}};
    return boxes.at(static_cast<std::size_t>(channel));
}

// Sets the controls from the options given and leaves the others as they are. Ranges are taken
// before the trigger because a hysteresis of 0 is derived from the source channel's range, and
// ApplyTrigger comes last to read the finished set of controls.
void ScopeWindow::ApplyOptions(const ScopeOptions& options) {
    if (options.keep)
        SetKeep(*options.keep);
    // A recording's view reaches from ten samples across to the whole of it;
    // the live view's span comes checked (ParseScopeOptions, the settings).
    if (options.span && (!review_ || recording_ != nullptr)) {
        const double seconds = review_ ? ReviewSpan(*options.span) : *options.span;
        const int index = span->findData(seconds);
        if (index >= 0) {
            span->setCurrentIndex(index);
        } else {
            // A span that is not one of the box's steps goes to the plot directly: ShowSpan adds
            // it as an item with the box's signals blocked, so the box itself would tell nobody.
            plot->SetSpan(seconds);
            ShowSpan(seconds);
        }
    }
    const std::array<QCheckBox*, Channels> shows{show1, show2, show3, show4};
    if (options.shown) {
        for (int c = 0; c < Channels; ++c)
            shows.at(static_cast<std::size_t>(c))
                ->setChecked(options.shown->at(static_cast<std::size_t>(c)));
    }
    for (int c = 0; c < Channels; ++c) {
        const std::optional<RangeOption>& range = options.ranges.at(static_cast<std::size_t>(c));
        if (range && !range->automatic) {
            // Options are in the units shown, ranges in held values: at a scale of 1000, a range
            // of 0.5 to 2 is held as 500 to 2000.
            ranges_.at(static_cast<std::size_t>(c))
                .SetManual(range->min * scale_, range->max * scale_);
            ShowRange(c);
        }
    }
    if (options.trigger) {
        // Without the blockers each control set below would call ApplyTrigger, and the trigger
        // would be configured with mixtures of old and new settings. The one call at the end takes
        // them together.
        const QSignalBlocker blockers[] = {
            QSignalBlocker(triggerMode), QSignalBlocker(triggerSource),
            QSignalBlocker(triggerSlope), QSignalBlocker(triggerLevel),
            QSignalBlocker(triggerPosition)};
        // Channels count from 1 in the options and from 0 in the box, so channel 3 selects index
        // 2.
        triggerSource->setCurrentIndex(options.trigger->channel - 1);
        triggerSlope->setCurrentIndex(options.trigger->rising ? 0 : 1);
        triggerLevel->setValue(options.trigger->level);
        const TriggerModeOption mode = options.triggerMode.value_or(TriggerModeOption::Auto);
        // ApplyTrigger casts this index to TriggerMode, so the items' order and the enum must stay
        // in step. A trigger given without a mode is taken as Auto, index 1.
        triggerMode->setCurrentIndex(mode == TriggerModeOption::Auto     ? 1
                                     : mode == TriggerModeOption::Normal ? 2
                                                                         : 3);
        if (options.position)
            triggerPosition->setValue(static_cast<int>(std::lround(*options.position)));
    }
    ApplyTrigger();
}

// The controls' settings to the trigger and the plot's marker.
void ScopeWindow::ApplyTrigger() {
    TriggerSettings settings;
    settings.mode = static_cast<TriggerMode>(triggerMode->currentIndex());
    settings.channel = triggerSource->currentIndex();
    settings.slope = triggerSlope->currentIndex() == 0 ? Slope::Rising : Slope::Falling;
    // From here on the level is in held values, comparable with the ring's samples, and the
    // position is a fraction of the span: 25 percent becomes 0.25.
    settings.level = triggerLevel->value() * scale_;
    settings.position = triggerPosition->value() / 100.0;
    settings.hysteresis = Hysteresis(settings.channel);
    const TriggerSettings& held = trigger_.Settings();
    // This method also runs when a box merely loses the focus and when a range is shown again.
    // Comparing every setting first leaves a trigger at work alone unless something really
    // changed.
    const bool same = held.mode == settings.mode && held.channel == settings.channel &&
                      held.slope == settings.slope && held.level == settings.level &&
                      held.position == settings.position && held.hysteresis == settings.hysteresis;
    if (!same)
        trigger_.Configure(settings);
    const bool roll = settings.mode == TriggerMode::Roll;
    for (QWidget* w : std::initializer_list<QWidget*>{triggerSource, triggerSlope, triggerLevel,
                                                      triggerPosition, triggerHysteresis})
        w->setEnabled(!roll);
    // Force reaches the device in Single: not once closing.
    force->setEnabled(!roll && !closing_);
    // In Roll the empty optional leaves the plot without a marker, as no level or position
    // applies.
    plot->SetTriggerMarker(
        roll ? std::nullopt
             : std::optional<TriggerMarker>({settings.channel, settings.level, settings.position}));
    // A view the user has placed stays where it is. Otherwise Roll has no frames to place the
    // view, so it follows the newest samples.
    if (roll && !plot->Placed())
        plot->Follow();
    ShowTriggerState();
}

// A box value of 0 stands for automatic: the hysteresis then comes from the channel's current
// range and changes with it. Any higher value is taken as set, in held values, for whichever
// channel is asked about.
double ScopeWindow::Hysteresis(int channel) const {
    const double set = triggerHysteresis->value() * scale_;
    const ValueRange& range = ranges_.at(static_cast<std::size_t>(channel)).Range();
    return set > 0 ? set : DefaultHysteresis(range.min, range.max);
}

// After each batch: the trigger searches the new samples; a new frame is
// drawn, Single's stops reading.
void ScopeWindow::TakeFrame() {
    // The span in sample periods, the unit of the time stamps: 0.5 s at 1000 samples a second
    // gives 500. It is never less than one period.
    const double spanPeriods = std::max(1.0, std::round(plot->Span() * rate_));
    if (trigger_.Settings().mode == TriggerMode::Roll) {
        framed_ = true;
        return;
    }
    // The plot takes the frame in DrawFrame, with the read-outs of it.
    if (trigger_.Update(ring_, spanPeriods, rate_) && trigger_.Frame() && !plot->Placed()) {
        // The condition calls Update before it asks whether the view is placed, so the trigger
        // goes on searching while the user looks elsewhere. Only the taking of the frame is left
        // out then.
        frameTaken_ = true;
        framed_ = true;
        // A timer already running is left alone. Starting it again would begin its wait anew, and
        // frames that come quickly could keep putting the drawing off.
        if (!frame_.isActive())
            frame_.start();
    }
    // Closing, the device thread may have ended already (DeviceEnded).
    if (trigger_.State() == TriggerState::Stopped && running_ && device_ != nullptr)
        device_->SetRunning(false);
    ShowTriggerState();
}

void ScopeWindow::ShowTriggerState() {
    const bool roll = trigger_.Settings().mode == TriggerMode::Roll;
    // While nothing is being read the label says stopped, whatever state the trigger was left in.
    // Roll comes first, since the trigger is off then whether reading or not.
    const QString state = roll        ? tr("off (roll)")
                          : !running_ ? Text(TriggerStateText(TriggerState::Stopped))
                                      : Text(TriggerStateText(trigger_.State()));
    const QString text = tr("Trigger: %1").arg(state);
    if (triggerState->text() != text)
        SetSpoken(triggerState, text, text);
}

// Auto ranges widen at once to hold every value read.
void ScopeWindow::SeeBatch(const SampleBatch& batch) {
    // The batch is the ring's newest samples (those a restart left): their
    // extremes from its summaries, the four channels at once.
    const std::size_t count =
        std::min(ring_.Size(), static_cast<std::size_t>(batch.samples.size()));
    const std::array<MinMax, Channels> seen = ring_.AllExtremes(ring_.Size() - count, ring_.Size());
    for (int c = 0; c < Channels; ++c) {
        // The controls are rewritten only when See reports a change, not for each batch.
        if (ranges_.at(static_cast<std::size_t>(c)).See(seen.at(static_cast<std::size_t>(c))))
            ShowRange(c);
    }
}

// The lane and its controls from the channel's range.
void ScopeWindow::ShowRange(int channel) {
    // Brings the lane, the Auto box and the two spin boxes into line with the range held. Methods
    // that change a range end here, so the controls show what was kept rather than what was asked.
    const ChannelRange& range = ranges_.at(static_cast<std::size_t>(channel));
    plot->SetRange(channel, range.Range());
    const std::array<QCheckBox*, Channels> autos{rangeAuto1, rangeAuto2, rangeAuto3, rangeAuto4};
    autos.at(static_cast<std::size_t>(channel))
        ->setChecked(range.GetMode() == ChannelRange::Mode::Auto);
    const std::array<QDoubleSpinBox*, 2> boxes = RangeBoxes(channel);
    // Unblocked, the first setValue would call TakeManualRange with the new minimum and the old
    // maximum, and an automatic range would become manual just by being shown.
    const QSignalBlocker blockMin(boxes[0]);
    const QSignalBlocker blockMax(boxes[1]);
    boxes[0]->setValue(range.Range().min / scale_);
    boxes[1]->setValue(range.Range().max / scale_);
    // With the hysteresis box at 0, the trigger's hysteresis is derived from this range, so a
    // change of the source channel's range has to be passed on.
    if (channel == triggerSource->currentIndex() && triggerHysteresis->value() == 0)
        ApplyTrigger();
}

// Either box's change sends both values, as a range is only valid as a pair. If SetManual gives a
// reason, the status line shows it, and ShowRange then puts the range actually held back into the
// boxes.
void ScopeWindow::TakeManualRange(int channel) {
    const std::array<QDoubleSpinBox*, 2> boxes = RangeBoxes(channel);
    const std::string why = ranges_.at(static_cast<std::size_t>(channel))
                                .SetManual(boxes[0]->value() * scale_, boxes[1]->value() * scale_);
    if (!why.empty())
        ShowStatus(tr("CH%1 range: %2").arg(channel + 1).arg(Text(why)));
    ShowRange(channel);
}

MinMax ScopeWindow::InView(int channel) const {
    return SpanExtremes(ViewRing(), channel, plot->CurrentView(1));
}

void ScopeWindow::FitRange(int channel) {
    if (!ranges_.at(static_cast<std::size_t>(channel)).Fit(InView(channel)))
        ShowStatus(tr("CH%1: no samples in view to fit").arg(channel + 1));
    ShowRange(channel);
}

// Switching on first fits the range to the samples in view, and SeeBatch widens it from there.
// Switching off makes the present range the manual one, so the lane does not jump.
void ScopeWindow::SetAutoRange(int channel, bool on) {
    ChannelRange& range = ranges_.at(static_cast<std::size_t>(channel));
    if (on)
        range.Narrow(InView(channel));
    else
        range.SetManual(range.Range().min, range.Range().max);
    ShowRange(channel);
}

// The time measured: the span on screen, or between the cursors.
std::pair<double, double> ScopeWindow::MeasuredTime() const {
    const View view = plot->CurrentView(1);
    if (!plot->CursorsShown())
        return {view.start, view.End()};
    // Cursors are held as fractions of the view, so they keep their place on screen as it moves.
    // In a view from 1000 with a span of 500, cursors at 0.8 and 0.2 lie at 1400 and 1100.
    const double a = view.start + plot->CursorA() * view.span;
    const double b = view.start + plot->CursorB() * view.span;
    // Cursor B may stand left of A, but the measuring needs start before end: the example gives
    // 1100 to 1400.
    return {std::min(a, b), std::max(a, b)};
}

void ScopeWindow::UpdateMeasurements() {
    const auto [start, end] = MeasuredTime();
    for (int c = 0; c < Channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const bool shown = plot->Shown(c);
        measuredNames_.at(i)->setVisible(shown);
        for (QLabel* label : measured_.at(i))
            label->setVisible(shown);
        if (!shown)
            continue;
        // The order matters: Measure and ExactSums both work in held values, and Shown divides by
        // the scale last. A mean put in after Shown would be left unscaled.
        const Measurements m = Shown(
            ExactSums(c, start, end, Measure(ViewRing(), c, start, end, rate_, Hysteresis(c))));
        for (int q = 0; q < Quantities; ++q) {
            const auto quantity = static_cast<Quantity>(q);
            QLabel* label = measured_.at(i).at(static_cast<std::size_t>(q));
            SetSpoken(label, Text(MeasurementText(quantity, m[quantity])),
                      Text(AccessibleText(c, quantity, m[quantity])));
            // The tool tip says why a value is missing. With a value it is emptied, so that an
            // earlier reason does not linger.
            label->setToolTip(Text(m[quantity].value ? std::string() : m[quantity].reason));
        }
    }
}

void ScopeWindow::UpdateCursorReadout() {
    if (!plot->CursorsShown())
        return;
    const View view = plot->CurrentView(1);
    const std::array<double, 2> at{view.start + plot->CursorA() * view.span,
                                   view.start + plot->CursorB() * view.span};
    // The sign is kept, negative when B is left of A, while the frequency below uses the size
    // alone. A at 2000 and B at 1500, at 1000 samples a second, give −0.5 s and 2 Hz. Cursors at
    // the same time show a dash instead of dividing by zero.
    const double dt = (at[1] - at[0]) / rate_;
    // In the plot's own time: from the trigger's point in a triggered frame.
    const double zero = plot->TimeZero();
    QString text =
        tr("A %1   B %2   Δt %3   1/Δt %4")
            .arg(Text(FormatValue((at[0] - zero) / rate_, "s")),
                 Text(FormatValue((at[1] - zero) / rate_, "s")), Text(FormatValue(dt, "s")),
                 dt == 0 ? QStringLiteral("—") : Text(FormatValue(1 / std::abs(dt), "Hz")));
    const SampleRing& ring = ViewRing();
    for (int c = 0; c < Channels; ++c) {
        // An empty ring must be passed over: Size() - 1 is unsigned and would wrap to a huge index
        // below.
        if (!plot->Shown(c) || ring.Size() == 0)
            continue;
        text += QStringLiteral("\nCH%1").arg(c + 1);
        for (int k = 0; k < 2; ++k) {
            // The value is that of the first sample at or after the cursor. Beyond the newest
            // sample there is none, and the newest is shown instead.
            const std::size_t i =
                std::min(ring.FirstAtOrAfter(at.at(static_cast<std::size_t>(k))), ring.Size() - 1);
            text += tr("   %1 %2")
                        .arg(k == 0 ? QStringLiteral("A") : QStringLiteral("B"),
                             ValueText(ring.Value(c, i)));
        }
    }
    SetSpoken(cursorReadout, text, text);
}

// A recording of other values than counts holds them scaled (Recording):
// what is shown is in the recording's own units.
void ScopeWindow::SetValueScale(double scale) {
    // Set first, since ShowRange below divides by it.
    scale_ = scale;
    // A scale of 1000 gives 3 decimals and a scale of 1 gives none. The scale must be above zero
    // for the logarithm to exist.
    const int decimals = static_cast<int>(std::lround(std::log10(scale)));
    for (int c = 0; c < Channels; ++c) {
        for (QDoubleSpinBox* box : RangeBoxes(c)) {
            const QSignalBlocker quiet(box);
            // Decimals and limits are set before ShowRange writes the values, because a spin box
            // rounds and clamps what it is given to those in force.
            box->setDecimals(decimals);
            box->setRange(LeastValue / scale, MostValue / scale);
        }
        ShowRange(c);
    }
    for (QDoubleSpinBox* box : {triggerLevel, triggerHysteresis}) {
        const QSignalBlocker quiet(box);
        box->setDecimals(decimals);
        box->setRange(box == triggerLevel ? LeastValue / scale : 0, MostValue / scale);
        // A number left from the former scale would mean another level in the new units, so both
        // start at 0. For the hysteresis that means the default drawn from the range.
        box->setValue(0);
    }
    plot->SetValueScale(scale);
    // The boxes were changed with their signals blocked, so the trigger has to be told here.
    ApplyTrigger();
}

QString ScopeWindow::ValueText(int32_t held) const {
    // Counts are printed whole. Scaled values get up to seven significant digits: 1234567 held at
    // a scale of 1000 reads 1234.567.
    return scale_ == 1 ? QString::number(held) : QString::number(held / scale_, 'g', 7);
}

Measurements ScopeWindow::Shown(Measurements m) const {
    for (int q = 0; q < Quantities; ++q) {
        Measurement& value = m.values.at(static_cast<std::size_t>(q));
        // Only quantities without a unit of their own are in the channel's values and need
        // scaling: a mean of 2500 at a scale of 1000 becomes 2.5. The others stay as measured.
        if (value.value && QuantityUnit(static_cast<Quantity>(q)).empty())
            *value.value /= scale_;
    }
    return m;
}

// A long recording's overview holds each block's extremes, not its samples:
// the mean and RMS come from the recording's sums instead, exact.
Measurements ScopeWindow::ExactSums(int channel, double start, double end, Measurements m) {
    // Nothing is replaced when no recording is shown, when its overview holds the samples
    // undecimated, or when the view draws from another ring than the overview. The addresses are
    // compared because only the ring's identity tells which one is in use.
    if (recording_ == nullptr || recording_->Decimation() == 1 ||
        &ViewRing() != &recording_->Overview())
        return m;
    const auto samples = static_cast<double>(recording_->Samples());
    std::string error;
    // Rounding both ends up keeps the samples n with start <= n < end: 10.2 to 20 covers 11 to 19.
    // Clamping comes before the cast, since a negative double has no defined value as an unsigned
    // integer.
    const Sums sums = recording_->RangeSums(
        channel, static_cast<uint64_t>(std::clamp(std::ceil(start), 0.0, samples)),
        static_cast<uint64_t>(std::clamp(std::ceil(end), 0.0, samples)), error);
    if (!error.empty())
        ShowStatus(QString::fromStdString(error));
    // After a failed read, or with no samples between the ends, the values from the overview stay.
    // This also keeps the division below from a count of zero.
    if (sums.count == 0 || !error.empty())
        return m;
    const auto count = static_cast<double>(sums.count);
    // For two samples 3 and 4 the sum is 7 and the squares 25, so the mean is 3.5 and the RMS the
    // root of 12.5, about 3.54.
    m.values.at(static_cast<std::size_t>(Quantity::Mean)).value =
        static_cast<double>(sums.sum) / count;
    m.values.at(static_cast<std::size_t>(Quantity::Rms)).value = std::sqrt(sums.squares / count);
    return m;
}
