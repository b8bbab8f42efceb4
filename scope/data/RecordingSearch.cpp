// Recording::FindCrossing: the live trigger's rule (CrossingDetector) over
// the whole file, without reading it whole. The detector's only state is
// whether it is ready (the value went beyond the band since the last
// crossing), so a stretch's least and greatest value often tell all it
// does: one with no value at or past the level fires nothing and leaves the
// detector ready if it was or if any value went beyond the band; one with
// no value beyond the band, met unready, leaves it unready. Only the
// blocks of the overview that are neither are read sample by sample.
#include "Recording.h"

#include <algorithm>
#include <cmath>

// Values as the detector takes them: d = value - level rising, level -
// value falling; low below -band (makes it ready), high at or past the
// level and not low (fires when ready).
struct Recording::Search {
    int channel = 0;
    double level = 0;
    double band = 0;
    Slope slope = Slope::Rising;

    double Lowest(const MinMax& m) const {
        return slope == Slope::Rising ? m.min - level : level - m.max;
    }
    double Highest(const MinMax& m) const {
        return slope == Slope::Rising ? m.max - level : level - m.min;
    }
    bool AnyLow(const MinMax& m) const { return Lowest(m) < -band; }
    bool AnyHigh(const MinMax& m) const { return Highest(m) >= std::max(0.0, -band); }
    bool Low(double v) const { return (slope == Slope::Rising ? v - level : level - v) < -band; }
    bool High(double v) const {
        const double d = slope == Slope::Rising ? v - level : level - v;
        return d >= 0 && !(d < -band);
    }
};

uint64_t Recording::UnitEnd(uint64_t unit) const {
    return std::min((unit + 1) * decimation_, samples_);
}

MinMax Recording::UnitExtremes(int channel, uint64_t unit) const {
    const uint64_t entries = decimation_ == 1 ? 1 : 2;
    const uint64_t first = unit * entries;
    const uint64_t last = std::min<uint64_t>(first + entries, overview_->Size());
    return overview_->Extremes(channel, static_cast<std::size_t>(first),
                               static_cast<std::size_t>(last));
}

// The overview's block of level that begins at sample (backward: ends at
// it), whole in the overview: its extremes, and the sample at its other
// end. False if there is none.
bool Recording::BlockAt(int channel, int level, uint64_t sample, bool backward, MinMax& extremes,
                        uint64_t& other) const {
    const uint64_t entries = decimation_ == 1 ? 1 : 2;
    uint64_t entry = 0;
    if (sample % decimation_ == 0)
        entry = sample / decimation_ * entries;
    else if (backward && sample == samples_)
        entry = overview_->Size();
    else
        return false;
    const uint64_t size = SampleRing::BlockSize(level);
    if (entry % size != 0 || (backward && entry == 0))
        return false;
    const uint64_t block = entry / size - (backward ? 1 : 0);
    if (!overview_->Held(level, block))
        return false;
    extremes = overview_->BlockExtremes(channel, level, block);
    const uint64_t end = backward ? block : block + 1;
    other = std::min(end * size / entries * decimation_, samples_);
    return true;
}

// Passes over the largest stretch from sample (the start of a unit, a
// block of the overview) to at most last in which nothing fires; ready
// as the detector would leave it, end where it ends. False if the unit
// there must be read.
bool Recording::Skip(const Search& s, uint64_t sample, uint64_t last, bool& ready,
                     uint64_t& end) const {
    for (int level = SampleRing::Levels - 1; level >= -1; --level) {
        MinMax m;
        if (level >= 0) {
            if (!BlockAt(s.channel, level, sample, false, m, end) || end > last)
                continue;
        } else {
            m = UnitExtremes(s.channel, sample / decimation_);
            end = UnitEnd(sample / decimation_);
        }
        if (!s.AnyHigh(m)) {
            ready = ready || s.AnyLow(m);
            return true;
        }
        if (!ready && !s.AnyLow(m))
            return true;
    }
    return false;
}

// Whether the detector is ready before sample: the latest low or high
// value before it, low. Reads back from sample, blocks at a time.
std::optional<bool> Recording::ReadyAt(const Search& s, uint64_t sample, std::string& error) {
    while (sample > 0) {
        const uint64_t unit = (sample - 1) / decimation_;
        const uint64_t unitStart = unit * decimation_;
        bool moved = false;
        for (int level = SampleRing::Levels - 1; level >= -1 && UnitEnd(unit) == sample; --level) {
            MinMax m;
            uint64_t begin = unitStart;
            if (level >= 0 && !BlockAt(s.channel, level, sample, true, m, begin))
                continue;
            if (level < 0)
                m = UnitExtremes(s.channel, unit);
            const bool low = s.AnyLow(m);
            if (low != s.AnyHigh(m))
                return low;
            if (!low) {
                sample = begin;
                moved = true;
                break;
            }
            // Both: a smaller block, or its samples.
        }
        if (moved)
            continue;
        if (!Values(s.channel, unitStart, sample, values_, error))
            return std::nullopt;
        for (auto v = values_.rbegin(); v != values_.rend(); ++v) {
            if (s.Low(*v))
                return true;
            if (s.High(*v))
                return false;
        }
        sample = unitStart;
    }
    return false;
}

// The detector over samples [first, last), read, from ready; fire(time) at
// each crossing, stop when it returns true.
bool Recording::ScanSamples(const Search& s, uint64_t first, uint64_t last, bool& ready,
                            const std::function<bool(double)>& fire, bool& stop,
                            std::string& error) {
    const uint64_t from = first > 0 ? first - 1 : 0;
    if (!Values(s.channel, from, last, values_, error))
        return false;
    CrossingDetector detector(s.level, s.band, s.slope);
    detector.SetReady(ready);
    for (uint64_t n = first; n < last; ++n) {
        const double v = values_[n - from];
        if (!detector.Next(v))
            continue;
        // Never at sample 0: nothing before it made the detector ready.
        const double before = n > 0 ? values_[n - 1 - from] : v;
        const double time =
            CrossingTime(static_cast<double>(n) - 1, before, static_cast<double>(n), v, s.level);
        if (fire(time)) {
            stop = true;
            break;
        }
    }
    ready = detector.Ready();
    return true;
}

// The detector over samples [first, last) from ready, a block at a time
// where the overview tells all, sample by sample elsewhere.
bool Recording::Scan(const Search& s, uint64_t first, uint64_t last, bool& ready,
                     const std::function<bool(double)>& fire, std::string& error) {
    bool stop = false;
    uint64_t sample = first;
    while (sample < last && !stop) {
        const uint64_t unit = sample / decimation_;
        const uint64_t to = std::min(UnitEnd(unit), last);
        uint64_t end = 0;
        if (sample % decimation_ == 0 && to == UnitEnd(unit) && Skip(s, sample, last, ready, end)) {
            sample = end;
            continue;
        }
        if (!ScanSamples(s, sample, to, ready, fire, stop, error))
            return false;
        sample = to;
    }
    return true;
}

std::optional<double> Recording::FindCrossing(const TriggerSettings& t, double from, bool forward,
                                              std::string& error) {
    error.clear();
    if (samples_ < 2 || std::isnan(from) || !std::isfinite(t.level) || !std::isfinite(t.hysteresis))
        return std::nullopt;
    const Search s{std::clamp(t.channel, 0, Channels() - 1), t.level, t.hysteresis, t.slope};
    if (!forward)
        return FindBefore(s, from, error);
    // A crossing at sample n is placed in (n - 1, n].
    if (from >= static_cast<double>(samples_ - 1))
        return std::nullopt;
    const uint64_t first = from > 0 ? static_cast<uint64_t>(std::floor(from)) : 0;
    const std::optional<bool> ready = ReadyAt(s, first, error);
    if (!ready)
        return std::nullopt;
    bool state = *ready;
    std::optional<double> found;
    const auto fire = [&](double time) {
        if (time > from)
            found = time;
        return found.has_value();
    };
    if (!Scan(s, first, samples_, state, fire, error))
        return std::nullopt;
    return found;
}

// Stretches ending at from, each twice as long as the one after it, until
// one holds a crossing before from: its last.
std::optional<double> Recording::FindBefore(const Search& s, double from, std::string& error) {
    if (!(from > 0))
        return std::nullopt;
    uint64_t end = from + 1 >= static_cast<double>(samples_)
                       ? samples_
                       : static_cast<uint64_t>(std::ceil(from)) + 1;
    uint64_t length = 16 * decimation_;
    while (end > 0) {
        const uint64_t begin = end - std::min(end, length);
        const std::optional<bool> ready = ReadyAt(s, begin, error);
        if (!ready)
            return std::nullopt;
        bool state = *ready;
        std::optional<double> last;
        const auto fire = [&](double time) {
            if (time < from)
                last = time;
            return false;
        };
        if (!Scan(s, begin, end, state, fire, error))
            return std::nullopt;
        if (last)
            return last;
        end = begin;
        length *= 2;
    }
    return std::nullopt;
}
