/*
 * Opens a recorded session of any length and serves it to the display from bounded memory. Open
 * reads the whole file once or twice through a Builder, which fills the overview ring and, for a
 * file too long to hold, a table of sums per block. Later, For chooses between that overview and a
 * detail ring read on demand, while RangeSums joins stored sums with values read at the range's
 * ends. Detail loads and Values share one reader and its current block, so whichever moves the
 * reader must also reset the window that describes it.
 */
#include "Recording.h"

#include "SessionReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace {

// The ring's channels, the scope's lanes (Channels() is a member's name here).
constexpr std::size_t Lanes = Channels;

// Entries 0 and 1 hold the low and high halves of the time: 2^32 + 5 is stored as 5 and 1. The
// caller fills in the channels.
Sample At(uint64_t time) {
    Sample sample{};
    sample[0] = static_cast<int32_t>(static_cast<uint32_t>(time));
    sample[1] = static_cast<int32_t>(static_cast<uint32_t>(time >> 32));
    return sample;
}

// 1 when the samples fit in held; else the least power of two whose
// blocks, two entries each, fit in half of it, the detail's share beside.
// SessionReader holds samples to 2^40, so d and the rounding stay far from
// wrapping.
uint64_t DecimationFor(uint64_t samples, uint64_t held) {
    if (samples <= held)
        return 1;
    // For 1000 samples with 100 held, the limit is 50 entries: 32 would need 64 of them, 64 needs
    // 32, so 64 is taken. A held below 4 would never end this loop, which is why the constructor
    // raises it.
    uint64_t d = 2;
    while (2 * ((samples + d - 1) / d) > held / 2)
        d *= 2;
    return d;
}

// The overview's entries: two a block, one for a last block of one sample.
uint64_t OverviewEntries(uint64_t samples, uint64_t d) {
    if (d == 1)
        return samples;
    const uint64_t rest = samples % d;
    return 2 * (samples / d) + std::min<uint64_t>(rest, 2);
}

// Whether every finite value of the block's channels is a whole number;
// largest takes the greatest finite |value|.
bool Survey(const SessionReader& reader, std::size_t channels, double& largest) {
    bool whole = true;
    float most = 0;
    for (std::size_t c = 0; c < channels; ++c)
        for (const float v : reader.Channel(c)) {
            // One infinity would spoil the scale and a NaN would make the file look fractional, so
            // neither counts.
            if (!std::isfinite(v))
                continue;
            most = std::max(most, std::fabs(v));
            whole = whole && v == std::trunc(v);
        }
    largest = std::max(largest, static_cast<double>(most));
    return whole;
}

} // namespace

int32_t ScaledValue(float value, double scale) {
    if (scale == 1)
        return SessionCount(value);
    const double v = static_cast<double>(value) * scale;
    if (std::isnan(v))
        return 0;
    // The limits are tested before the cast, since converting a double outside int32 is undefined.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(v));
}

double ScaleFor(double largest) {
    if (!(largest > 0) || !std::isfinite(largest))
        return 1;
    auto exponent = static_cast<int>(6 - std::floor(std::log10(largest)));
    // log10 may round across a power of ten.
    while (largest * std::pow(10.0, exponent) >= 1e7)
        --exponent;
    while (largest * std::pow(10.0, exponent) < 1e6)
        ++exponent;
    return std::pow(10.0, exponent);
}

// Folds the samples, block after block of the file, into the overview and
// the sums: each channel's block of decimation samples reduced to its
// least and greatest value and where they came.
struct Recording::Builder {
    struct Reduced {
        int32_t min = 0;
        int32_t max = 0;
        uint64_t minAt = 0;
        uint64_t maxAt = 0;
    };

    Builder(Recording& recording, double scale) : r(recording), scale(scale) {}

    void Take(const SessionReader& reader, uint64_t start, uint64_t n);
    void TakeChannel(int c, std::span<const float> values, uint64_t start);
    void Append();

    Recording& r;
    double scale;
    // Blocks in progress, kept between calls of Take because a decimation block can span several
    // of the file's blocks; sum and squares are kept likewise.
    std::array<Reduced, Lanes> reduced{};
    std::array<int64_t, Lanes> sum{};
    std::array<double, Lanes> squares{};
    // The blocks each channel completed in the file's block, in order: its
    // two entries' values.
    std::array<std::vector<std::array<int32_t, 2>>, Lanes> done;
    uint64_t appended = 0; // blocks
};

void Recording::Builder::Take(const SessionReader& reader, uint64_t start, uint64_t n) {
    const int channels = r.Channels();
    if (r.decimation_ == 1) {
        for (uint64_t k = 0; k < n; ++k) {
            Sample sample = At(start + k);
            for (int c = 0; c < channels; ++c)
                sample[tarvikd::FirstChannelEntry + c] =
                    ScaledValue(reader.Channel(static_cast<std::size_t>(c))[k], scale);
            r.overview_->Append(sample);
        }
        return;
    }
    // Every channel goes through the same samples, so all have completed the same number of blocks
    // when Append pairs them up.
    for (int c = 0; c < channels; ++c)
        TakeChannel(c, reader.Channel(static_cast<std::size_t>(c)), start);
    Append();
}

void Recording::Builder::TakeChannel(int c, std::span<const float> values, uint64_t start) {
    // Masking gives the place within a block only while both block sizes are powers of two.
    const uint64_t mask = r.decimation_ - 1;
    const uint64_t sumMask = r.sumBlock_ - 1;
    const uint64_t last = r.samples_ - 1;
    const auto channel = static_cast<std::size_t>(c);
    Reduced& b = reduced.at(channel);
    int64_t& s = sum.at(channel);
    double& q = squares.at(channel);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const uint64_t n = start + k;
        const int32_t v = ScaledValue(values[k], scale);
        const uint64_t at = n & mask;
        if (at == 0) {
            b = {v, v, 0, 0};
        } else if (v < b.min) {
            b.min = v;
            b.minAt = at;
        } else if (v > b.max) {
            b.max = v;
            b.maxAt = at;
        }
        // The two extremes are stored in the order they came, so the drawn trace rises and falls
        // as the signal did: 5, 9, 2, 7 gives 9 then 2. The file's last sample closes a block that
        // is not full.
        if (at == mask || n == last)
            done.at(channel).push_back(b.minAt <= b.maxAt ? std::array{b.min, b.max}
                                                          : std::array{b.max, b.min});
        if ((n & sumMask) == 0) {
            s = 0;
            q = 0;
        }
        s += v;
        q += static_cast<double>(v) * v;
        if ((n & sumMask) == sumMask || n == last) {
            // Rows are Lanes wide however many channels the file has; RangeSums computes the same
            // cell. The value is assigned, not added, so a second pass simply replaces what the
            // first one left.
            const std::size_t cell = (n / r.sumBlock_) * Lanes + channel;
            r.sums_[cell] = s;
            r.squares_[cell] = q;
        }
    }
}

void Recording::Builder::Append() {
    const uint64_t d = r.decimation_;
    const std::size_t blocks = done[0].size();
    for (std::size_t i = 0; i < blocks; ++i, ++appended) {
        const uint64_t first = appended * d;
        const uint64_t length = std::min(d, r.samples_ - first);
        Sample a = At(first);
        // The second entry stands half a block on, not where its value really came. In a short
        // last block it moves back to the last sample: with d = 8 and 3 samples, to first + 2.
        // Times therefore keep rising.
        Sample b = At(first + std::min(d / 2, length - 1));
        for (int c = 0; c < r.Channels(); ++c) {
            const auto& entries = done.at(static_cast<std::size_t>(c))[i];
            a[tarvikd::FirstChannelEntry + c] = entries[0];
            b[tarvikd::FirstChannelEntry + c] = entries[1];
        }
        r.overview_->Append(a);
        if (length > 1)
            r.overview_->Append(b);
    }
    for (auto& channel : done)
        channel.clear();
}

Recording::Recording(uint64_t heldSamples, std::size_t detailSamples)
    : held_(std::max<uint64_t>(heldSamples, 4)),
      detailCapacity_(std::max<std::size_t>(detailSamples, 16)) {
    Reset();
}

Recording::~Recording() = default;

// Returns to the state of no recording. Equal ends mean an empty range, for both the detail and
// the reader's window.
void Recording::Reset() {
    path_.clear();
    rate_ = samples_ = 0;
    names_.clear();
    skipped_.clear();
    scale_ = 1;
    decimation_ = 1;
    overview_ = std::make_unique<SampleRing>(0);
    detail_ = std::make_unique<SampleRing>(0);
    detailFirst_ = detailLast_ = 0;
    sums_ = {};
    squares_ = {};
    reader_.reset();
    readerFailed_ = false;
    windowFirst_ = windowLast_ = 0;
}

// Drops the old recording before trying the new one, so a failure leaves none open. Names,
// decimation and storage are set before Build, which depends on them; the reader is kept only once
// the build has succeeded.
std::string Recording::Open(const std::string& path, const Progress& progress) {
    Reset();
    auto reader = std::make_unique<SessionReader>(Window, Lanes);
    if (std::string error = reader->Open(path); !error.empty())
        return error;
    path_ = path;
    rate_ = reader->Rate();
    samples_ = reader->Samples();
    const std::vector<std::string>& analog = reader->AnalogNames();
    const auto shown = static_cast<std::ptrdiff_t>(reader->ReadChannels());
    names_.assign(analog.begin(), analog.begin() + shown);
    skipped_ = reader->LogicNames();
    // Channels that get no lane are listed by name: the logic ones, then the analog ones beyond
    // those read.
    skipped_.insert(skipped_.end(), analog.begin() + shown, analog.end());
    decimation_ = DecimationFor(samples_, held_);
    overview_ = std::make_unique<SampleRing>(OverviewEntries(samples_, decimation_));
    if (decimation_ > 1) {
        detail_ = std::make_unique<SampleRing>(detailCapacity_);
        // A sum block is at least as long as a decimation block.
        sumBlock_ = std::max(SumBlock, decimation_);
        const uint64_t blocks = (samples_ + sumBlock_ - 1) / sumBlock_;
        sums_.assign(blocks * Lanes, 0);
        squares_.assign(blocks * Lanes, 0.0);
    }
    if (std::string error = Build(*reader, progress); !error.empty()) {
        Reset();
        return error;
    }
    reader_ = std::move(reader);
    return {};
}

// One pass, as counts, for a file of whole numbers; for another, the pass
// finds the largest value, and a second builds at the scale it gives.
std::string Recording::Build(SessionReader& reader, const Progress& progress) {
    uint64_t total = samples_;
    uint64_t done = 0;
    const auto more = [&](uint64_t n) {
        done += n;
        return !progress || progress(done, total);
    };
    const auto channels = static_cast<std::size_t>(Channels());
    double largest = 0;
    bool whole = true;
    Builder counts(*this, 1);
    while (const uint64_t n = reader.Next()) {
        // Survey stands first so that it still runs once a fraction has been found; the other way
        // round, && would skip it and miss a later, larger value.
        whole = Survey(reader, channels, largest) && whole;
        if (whole)
            counts.Take(reader, reader.Position() - n, n);
        else
            total = 2 * samples_;
        if (!more(n))
            return path_ + ": opening cancelled";
    }
    if (!reader.Error().empty() || whole)
        return reader.Error();
    scale_ = ScaleFor(largest);
    // The first pass may have appended counts before it met a fraction. They go, and a new Builder
    // starts again from sample 0.
    overview_->Clear();
    Builder scaled(*this, scale_);
    if (!reader.Seek(0))
        return reader.Error();
    while (const uint64_t n = reader.Next()) {
        scaled.Take(reader, reader.Position() - n, n);
        if (!more(n))
            return path_ + ": opening cancelled";
    }
    return reader.Error();
}

// Returns the open reader, or opens the file again after a failed read. A file whose length or
// rate has changed is refused, since the overview and sums would no longer match it. The flag
// stays set on failure, so the next call tries again.
SessionReader* Recording::Reader(std::string& error) {
    if (reader_ && !readerFailed_)
        return reader_.get();
    if (path_.empty()) {
        error = "no recording open";
        return nullptr;
    }
    auto reader = std::make_unique<SessionReader>(Window, Lanes);
    error = reader->Open(path_);
    if (error.empty() && (reader->Samples() != samples_ || reader->Rate() != rate_))
        error = path_ + ": changed since it was opened";
    if (!error.empty())
        return nullptr;
    reader_ = std::move(reader);
    readerFailed_ = false;
    windowFirst_ = windowLast_ = 0;
    return reader_.get();
}

bool Recording::ReadFailed(std::string& error) {
    // The end of the data without an error means the file holds fewer samples than it did when
    // opened.
    error = reader_->Error().empty() ? path_ + ": cut short" : reader_->Error();
    readerFailed_ = true;
    windowFirst_ = windowLast_ = 0;
    return false;
}

// Gives the scaled values of [first, last), cut to the recording's end. Reads the file only when
// first lies outside the window, which is the reader's current block, and goes on window by window
// for a longer range. When it returns false, out may already hold some of the values.
bool Recording::Values(int channel, uint64_t first, uint64_t last, std::vector<int32_t>& out,
                       std::string& error) {
    out.clear();
    last = std::min(last, samples_);
    if (decimation_ == 1) {
        for (uint64_t n = first; n < last; ++n)
            out.push_back(overview_->Value(channel, static_cast<std::size_t>(n)));
        return true;
    }
    while (first < last) {
        if (first < windowFirst_ || first >= windowLast_) {
            SessionReader* reader = Reader(error);
            if (reader == nullptr)
                return false;
            // A little before, for the reads that step back from here.
            const uint64_t from = first - std::min(first, Window / 4);
            if (!reader->Seek(from) || reader->Next() == 0)
                return ReadFailed(error);
            windowFirst_ = from;
            windowLast_ = reader->Position();
        }
        const uint64_t to = std::min(last, windowLast_);
        const std::span<const float> values = reader_->Channel(static_cast<std::size_t>(channel));
        for (uint64_t n = first; n < to; ++n)
            out.push_back(ScaledValue(values[n - windowFirst_], scale_));
        first = to;
    }
    return true;
}

std::string Recording::LoadDetail(uint64_t first, uint64_t last) {
    last = std::min(last, samples_);
    first = std::min(first, last);
    if (last - first > detailCapacity_) {
        // A request too wide is cut to its middle: with room for 100, 0 to 1000 becomes 450 to
        // 550.
        first = first + (last - first) / 2 - detailCapacity_ / 2;
        last = first + detailCapacity_;
    }
    if (first == last || (first >= detailFirst_ && last <= detailLast_))
        return {};
    std::string error;
    SessionReader* reader = Reader(error);
    if (reader == nullptr)
        return error;
    // A recording held whole still has the empty ring from Reset, so one is made on first need.
    if (detail_->Capacity() != detailCapacity_)
        detail_ = std::make_unique<SampleRing>(detailCapacity_);
    detail_->Clear();
    // Both ranges are emptied before the reader moves. A failure below then leaves no detail
    // claimed, and Values cannot take the reader's new block for the old one.
    detailFirst_ = detailLast_ = 0;
    windowFirst_ = windowLast_ = 0;
    if (!reader->Seek(first)) {
        ReadFailed(error);
        return error;
    }
    for (uint64_t n = first; n < last;) {
        const uint64_t got = reader->Next();
        if (got == 0) {
            detail_->Clear();
            ReadFailed(error);
            return error;
        }
        for (uint64_t k = 0; k < got && n < last; ++k, ++n) {
            Sample sample = At(n);
            for (int c = 0; c < Channels(); ++c)
                sample[tarvikd::FirstChannelEntry + c] =
                    ScaledValue(reader->Channel(static_cast<std::size_t>(c))[k], scale_);
            detail_->Append(sample);
        }
    }
    detailFirst_ = first;
    detailLast_ = last;
    return {};
}

// Returns the overview when a pixel covers at least two of its blocks: with a decimation of 64 and
// 1000 pixels, from a span of 128000 samples. Closer in it returns the detail, or the overview
// with error set if the read fails. A later call may refill the detail ring, so its contents last
// only until then.
const SampleRing& Recording::For(double start, double span, int width, std::string& error) {
    error.clear();
    const auto d = static_cast<double>(decimation_);
    if (decimation_ == 1 || width <= 0 || !(span > 0) || !std::isfinite(start) ||
        !std::isfinite(span) || span / width >= 2 * d)
        return *overview_;
    // The samples in view and one either side, to join the trace's ends.
    const auto samples = static_cast<double>(samples_);
    // Clamped while still double, since casting a negative or huge value to uint64_t is undefined.
    const auto first = static_cast<uint64_t>(std::clamp(std::floor(start) - 1, 0.0, samples));
    const auto last = static_cast<uint64_t>(std::clamp(std::ceil(start + span) + 1, 0.0, samples));
    if (first >= last || last - first > detailCapacity_)
        return *overview_;
    if (first >= detailFirst_ && last <= detailLast_)
        return *detail_;
    // Loads up to a span more on either side, so a short scroll reads nothing. With room for 1000,
    // a view of 200 samples and a span of 198 gets 198 more each way; the limit would be 400.
    const uint64_t margin = std::min(static_cast<uint64_t>(std::min(span, samples)),
                                     (detailCapacity_ - (last - first)) / 2);
    error = LoadDetail(first - std::min(first, margin), std::min(samples_, last + margin));
    return error.empty() ? *detail_ : *overview_;
}

// Adds stored sums for the whole blocks inside the range and reads only the two ends. If a block
// were 1024 samples, 1000 to 5000 would use blocks 1 to 3 and read 1000 to 1024 and 4096 to 5000.
// A failed read gives empty sums, not partial ones.
Sums Recording::RangeSums(int channel, uint64_t first, uint64_t last, std::string& error) {
    error.clear();
    last = std::min(last, samples_);
    if (channel < 0 || channel >= Channels() || first >= last)
        return {};
    if (decimation_ == 1)
        return overview_->RangeSums(channel, static_cast<std::size_t>(first),
                                    static_cast<std::size_t>(last));
    Sums sums;
    const auto add = [&](uint64_t from, uint64_t to) {
        if (from >= to)
            return true;
        if (!Values(channel, from, to, values_, error))
            return false;
        for (const int32_t v : values_) {
            ++sums.count;
            sums.sum += v;
            sums.squares += static_cast<double>(v) * v;
        }
        return true;
    };
    const uint64_t firstWhole = (first + sumBlock_ - 1) / sumBlock_;
    const uint64_t lastWhole = last / sumBlock_;
    // With no whole block inside, the ends computed below would not fit the range: 1100 to 2000
    // gives 2 and 1. It is read directly.
    if (firstWhole >= lastWhole)
        return add(first, last) ? sums : Sums{};
    if (!add(first, firstWhole * sumBlock_) || !add(lastWhole * sumBlock_, last))
        return {};
    for (uint64_t b = firstWhole; b < lastWhole; ++b) {
        const std::size_t cell = b * Lanes + static_cast<std::size_t>(channel);
        sums.count += sumBlock_;
        sums.sum += sums_[cell];
        sums.squares += squares_[cell];
    }
    return sums;
}
