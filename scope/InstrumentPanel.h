#pragma once

// The window's instrument: the trigger and its controls, each lane's range,
// the value scale, the measurements and the cursors' read-out, wired to
// their controls in the form. It speaks to the window in signals.

#include "Measure.h"
#include "Options.h"
#include "Ranges.h"
#include "SampleRing.h"
#include "Trigger.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

class QDoubleSpinBox;
class QLabel;
class Recording;
class ReviewDocument;
class Ui_ScopeWindow;
struct SampleBatch;

class InstrumentPanel : public QObject {
    Q_OBJECT

public:
    // document: the recording shown, whose sums make a decimated view's
    // mean and RMS exact.
    InstrumentPanel(Ui_ScopeWindow& form, ReviewDocument& document, QObject* parent = nullptr);

    const Trigger& TriggerEngine() const { return trigger_; }
    const std::array<ChannelRange, Channels>& Ranges() const { return ranges_; }
    void SetRate(double rate) { rate_ = rate; }
    void SetRunning(bool running);
    // Run arms a Single trigger again.
    void ArmTrigger() { trigger_.Arm(); }
    // Closing: Force no longer reaches the device.
    void SetClosing() { closing_ = true; }
    // A recording is searched for crossings, by Previous and Next, in
    // Normal mode: the live trigger's mode, state and Force go.
    void SearchRecordings();

    // The ranges and the trigger of the command line or the settings.
    void ApplyOptions(const ScopeOptions& options);
    // The controls' settings to the trigger and the plot's marker.
    void ApplyTrigger();

    // After each batch: the trigger searches the new samples of ring.
    struct Taken {
        bool framed = false;      // a new picture to draw
        bool frame = false;       // the trigger's new frame, for the plot
        bool stopReading = false; // Single has its frame
    };
    Taken TakeFrame(const SampleRing& ring);
    // Auto ranges widen at once to hold every value of the batch, the
    // ring's newest samples.
    void SeeBatch(const SampleRing& ring, const SampleBatch& batch);
    // The lanes take a recording's channel names and ranges; a lane it has
    // no channel for is off.
    void ShowRecordingChannels(const Recording& recording);

    // The read-outs, of what the plot shows.
    void UpdateMeasurements();
    void UpdateCursorReadout();
    void ShowReadouts();
    // A recording of other values than counts holds them scaled: what is
    // shown is in the recording's own units.
    void SetValueScale(double scale);
    void ShowTriggerState();

signals:
    void status(const QString& text);
    // Force pressed: the trigger gives the latest span at the next batch.
    void forced();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpTrigger();
    void SetUpRanges();
    void SetUpMeasurements();
    void SetUpReadouts();
    double Hysteresis(int channel) const;
    std::array<QDoubleSpinBox*, 2> RangeBoxes(int channel) const;
    void ShowRange(int channel);
    void TakeManualRange(int channel);
    MinMax InView(int channel) const;
    void FitRange(int channel);
    void SetAutoRange(int channel, bool on);
    QString ValueText(int32_t held) const;
    Measurements Shown(Measurements m) const;
    Measurements ExactSums(int channel, double start, double end, Measurements m);
    const SampleRing& ViewRing() const;

    Ui_ScopeWindow& form_;
    ReviewDocument& document_;
    Trigger trigger_;
    std::array<ChannelRange, Channels> ranges_;
    std::array<QLabel*, Channels> measuredNames_{};
    std::array<std::array<QLabel*, Quantities>, Channels> measured_{};
    double rate_ = 1000;
    // Held values per shown unit: 1 but for a recording of other values
    // than counts.
    double scale_ = 1;
    bool running_ = false;
    bool closing_ = false;
};
