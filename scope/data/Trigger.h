#pragma once

#include "SampleRing.h"

#include <cstdint>
#include <optional>
#include <string>

enum class TriggerMode {
    Roll,   // no trigger: the latest span, scrolling
    Auto,   // triggered frames; the latest span when none comes within a span
    Normal, // triggered frames only; the last one stays until the next
    Single, // one triggered frame, then Stopped until armed again
};
enum class Slope { Rising, Falling };
// What the trigger is doing, for the status: see TriggerStateText.
enum class TriggerState { Roll, Armed, Triggered, Auto, Stopped };

// "Roll", "Armed", "Triggered", "Auto", "Stopped".
std::string TriggerStateText(TriggerState state);

// The hysteresis a trigger takes by default: 1 % of its lane's range.
inline double DefaultHysteresis(double laneMin, double laneMax) {
    return 0.01 * (laneMax - laneMin);
}

struct TriggerSettings {
    TriggerMode mode = TriggerMode::Roll;
    int channel = 0; // CH1 is 0
    Slope slope = Slope::Rising;
    // In the channel's units (ADC counts).
    double level = 0;
    // Rising fires when the value reaches level after having been below
    // level - hysteresis; falling mirrored. 1 % of the 16-bit lane here.
    double hysteresis = DefaultHysteresis(-32768, 32767);
    // The share of the span before the trigger point, 0.1 to 0.9 (clamped).
    double position = 0.5;
};

// A level crossing with hysteresis, fed one value at a time: the trigger's
// and the frequency measurement's rule.
class CrossingDetector {
public:
    CrossingDetector() = default;
    CrossingDetector(double level, double hysteresis, Slope slope)
        : level_(level), band_(hysteresis), slope_(slope) {}

    // True when v completes a crossing (the value reached the level after
    // having been beyond the band on the other side).
    bool Next(double v) {
        const double d = slope_ == Slope::Rising ? v - level_ : level_ - v;
        if (d < -band_) {
            ready_ = true;
            return false;
        }
        if (ready_ && d >= 0) {
            ready_ = false;
            return true;
        }
        return false;
    }
    // A value known to be wholly beyond the band, or wholly on the far
    // side of the level, without the samples: what Next would have left.
    bool Ready() const { return ready_; }
    void SetReady(bool ready) { ready_ = ready; }
    double Level() const { return level_; }

private:
    double level_ = 0;
    double band_ = 0;
    Slope slope_ = Slope::Rising;
    bool ready_ = false;
};

// The time level is crossed between (t0, v0) and (t1, v1), interpolated.
double CrossingTime(double t0, double v0, double t1, double v1, double level);

// What the trigger shows: the time [start, start + span), in sample
// periods. triggered: placed by a crossing at time crossing (then
// crossing = start + position × span); otherwise the latest span (Auto
// running free, Force, Roll).
struct TriggerFrame {
    double start = 0;
    double span = 0;
    bool triggered = false;
    double crossing = 0;

    double End() const { return start + span; }
};

// A software trigger over the ring: searches only the samples new since its
// last call, and places frames by the crossing's interpolated time, so a
// periodic signal stands still to the pixel. Qt-free; the window calls
// Update after each batch of samples and draws Frame().
class Trigger {
public:
    Trigger() { Restart(); }

    // Takes new settings; a change of anything but the position re-arms
    // (the search begins again at the next new sample). The last frame
    // stays until a new one comes.
    void Configure(const TriggerSettings& settings);
    const TriggerSettings& Settings() const { return settings_; }

    // Starts again: after Single's Stopped, or to drop a pending trigger.
    void Arm();
    // The next Update gives the latest span as the frame, trigger or not
    // (in Single, then Stopped).
    void Force() { force_ = true; }

    // Searches the samples that came since the last call for a crossing
    // (at most 1 µs a sample), span and rate in sample periods and Hz (the
    // rate sets Auto's least wait, 100 ms). A ring cleared by a restart
    // starts the search again and drops the frame. True when Frame()
    // changed. A triggered frame is given once complete (samples up to its
    // end arrived); no crossing before its end triggers again (holdoff).
    bool Update(const SampleRing& ring, double span, double rate);

    // The frame to draw; none before the first (Normal, Single, or just
    // after a restart).
    const std::optional<TriggerFrame>& Frame() const { return frame_; }
    TriggerState State() const;

private:
    void Restart();
    std::size_t SearchFrom(const SampleRing& ring, int channel, double end);
    bool Search(const SampleRing& ring, double span);
    bool Complete();
    bool EndUpdate(const TriggerFrame& latest, double end);

    TriggerSettings settings_;
    CrossingDetector detector_;
    std::optional<TriggerFrame> frame_;
    std::optional<TriggerFrame> pending_;
    bool force_ = false;
    bool stopped_ = false;
    bool freeRunning_ = false;
    // Where the search stands: the ring's generation and the last time
    // stamp searched, and the sample before the next, to interpolate.
    uint64_t generation_ = 0;
    bool placed_ = false;
    uint64_t lastTime_ = 0;
    double lastValue_ = 0;
    // No crossing before this triggers; Auto and the state count the wait
    // for one from here.
    double armedSince_ = 0;
    double holdoffEnd_ = 0;
    double newestEnd_ = 0;
    double wait_ = 0;
};
