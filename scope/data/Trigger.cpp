/*
 * Turns level crossings in a ring of samples into frames to draw. Update drives it all: a changed
 * ring generation restarts the search, then Search feeds each new sample to the detector and a
 * crossing becomes pending_. Complete moves that to frame_ once samples reach its end, and
 * EndUpdate afterwards serves Force and Auto's free run. The detector, lastTime_ and lastValue_
 * carry over between calls, so a crossing split across two batches is still found.
 */
#include "Trigger.h"

#include <algorithm>
#include <limits>

std::string TriggerStateText(TriggerState state) {
    switch (state) {
    case TriggerState::Roll:
        return "Roll";
    case TriggerState::Armed:
        return "Armed";
    case TriggerState::Triggered:
        return "Triggered";
    case TriggerState::Auto:
        return "Auto";
    case TriggerState::Stopped:
        return "Stopped";
    }
    return {};
}

double CrossingTime(double t0, double v0, double t1, double v1, double level) {
    // A flat pair has no slope to divide by, so the later time stands in.
    if (v1 == v0)
        return t1;
    // From (10, -5) to (11, 15) at level 0: 10 + 5 / 20 × 1 = 10.25.
    return t0 + (level - v0) / (v1 - v0) * (t1 - t0);
}

void Trigger::Configure(const TriggerSettings& settings) {
    TriggerSettings next = settings;
    next.position = std::clamp(settings.position, 0.1, 0.9);
    // Position is left out: it is read when a frame is placed, so a change waits for the next
    // crossing and the search goes on undisturbed.
    const bool rearm = next.mode != settings_.mode || next.channel != settings_.channel ||
                       next.slope != settings_.slope || next.level != settings_.level ||
                       next.hysteresis != settings_.hysteresis;
    settings_ = next;
    if (rearm)
        Arm();
}

void Trigger::Arm() {
    stopped_ = false;
    Restart();
}

void Trigger::Restart() {
    detector_ = CrossingDetector(settings_.level, settings_.hysteresis, settings_.slope);
    pending_.reset();
    placed_ = false;
    freeRunning_ = false;
    holdoffEnd_ = -std::numeric_limits<double>::infinity();
}

bool Trigger::Update(const SampleRing& ring, double span, double rate) {
    bool changed = false;
    if (ring.Generation() != generation_) {
        generation_ = ring.Generation();
        Restart();
        changed = frame_.has_value();
        frame_.reset();
    }
    if (ring.Size() == 0)
        return changed;
    const double end = static_cast<double>(ring.Time(ring.Size() - 1)) + 1;
    newestEnd_ = end;
    wait_ = std::max(span, 0.1 * rate);
    const TriggerFrame latest{end - span, span, false, 0};
    if (settings_.mode == TriggerMode::Roll) {
        frame_ = latest;
        return true;
    }
    // A Force asked for while stopped is dropped here, or it would fire right after the next Arm.
    if (stopped_) {
        force_ = false;
        return changed;
    }
    // Search stands first so that the || can't skip it.
    changed = Search(ring, span) || changed;
    // Search tests for completion before it looks for a crossing, so a frame begun by the newest
    // sample is tested here.
    if (pending_ && end >= pending_->End() && !stopped_)
        changed = Complete();
    return EndUpdate(latest, end) || changed;
}

// The first sample not yet searched; armed now, the search begins with the
// next one.
std::size_t Trigger::SearchFrom(const SampleRing& ring, int channel, double end) {
    if (placed_)
        return ring.LowerBound(lastTime_ + 1);
    const std::size_t newest = ring.Size() - 1;
    placed_ = true;
    lastTime_ = ring.Time(newest);
    lastValue_ = ring.Value(channel, newest);
    // Primes the fresh detector: a value beyond the band makes it ready, so the very next sample
    // may cross.
    detector_.Next(lastValue_);
    armedSince_ = end;
    return ring.Size();
}

bool Trigger::Search(const SampleRing& ring, double span) {
    bool changed = false;
    const int channel = std::clamp(settings_.channel, 0, Channels - 1);
    const double end = static_cast<double>(ring.Time(ring.Size() - 1)) + 1;
    const double before = settings_.position * span;
    for (std::size_t i = SearchFrom(ring, channel, end); i < ring.Size() && !stopped_; ++i) {
        const uint64_t t = ring.Time(i);
        const double v = ring.Value(channel, i);
        // Completing first lets this same sample begin the next frame, or ends the search in
        // Single.
        if (pending_ && static_cast<double>(t) + 1 >= pending_->End())
            changed = Complete();
        // Next comes first in the condition because the detector must see each sample, even while
        // a frame is pending.
        if (detector_.Next(v) && !pending_ && !stopped_) {
            const double at = CrossingTime(static_cast<double>(lastTime_), lastValue_,
                                           static_cast<double>(t), v, settings_.level);
            // The interpolated time can precede the holdoff's end though the sample is past it:
            // with an end of 100.8, a crossing at 100.4 is passed over.
            if (at >= holdoffEnd_) {
                pending_ = TriggerFrame{at - before, span, true, at};
                holdoffEnd_ = pending_->End();
                armedSince_ = holdoffEnd_;
            }
        }
        lastTime_ = t;
        lastValue_ = v;
    }
    return changed;
}

// The pending frame is whole: it is shown, and Single stops there.
bool Trigger::Complete() {
    frame_ = pending_;
    pending_.reset();
    freeRunning_ = false;
    if (settings_.mode == TriggerMode::Single)
        stopped_ = true;
    return true;
}

// After the search: Force, or Auto waiting too long, shows the latest span.
bool Trigger::EndUpdate(const TriggerFrame& latest, double end) {
    if (force_) {
        force_ = false;
        frame_ = latest;
        pending_.reset();
        freeRunning_ = false;
        armedSince_ = end;
        if (settings_.mode == TriggerMode::Single)
            stopped_ = true;
        return true;
    }
    // armedSince_ stays put here, so each later Update shows the latest span again until a
    // crossing is pending.
    if (settings_.mode == TriggerMode::Auto && !pending_ && !stopped_ &&
        end - armedSince_ >= wait_) {
        frame_ = latest;
        freeRunning_ = true;
        return true;
    }
    return false;
}

TriggerState Trigger::State() const {
    if (settings_.mode == TriggerMode::Roll)
        return TriggerState::Roll;
    if (stopped_)
        return TriggerState::Stopped;
    if (freeRunning_)
        return TriggerState::Auto;
    // Triggered lasts until wait_ has passed since the last frame's end; while a frame is pending
    // the difference may be negative, which also counts.
    if (frame_ && frame_->triggered && newestEnd_ - armedSince_ < wait_)
        return TriggerState::Triggered;
    return TriggerState::Armed;
}
