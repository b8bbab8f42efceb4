#pragma once

#include "SampleRing.h"
#include "Trigger.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SessionReader;

// A session file opened for review: what the scope draws, measures and
// searches, in memory that follows the screen, not the file.
//
// Values: the rings hold int32. A file of whole numbers (our device's ADC
// counts) is held as it is, Scale() 1. A file of other values (sigrok's
// demo driver writes volts, 3.0902) is held as round(value × Scale()),
// Scale() a power of ten that puts the largest |value| between 1e6 and 1e7
// (±10 V is held ×1e5); what is shown is a held value / Scale(), and a
// level or hysteresis given to FindCrossing is in held units. Values that
// are not finite count for neither; NaN is held as 0.
//
// Up to heldSamples samples, Overview() holds every one (time stamp: its
// number from 0) and everything is exact. Beyond, it holds for each block
// of Decimation() samples its least and greatest value, in the order they
// come (the least first when one sample is both), at time stamps
// block × Decimation() and half a block later (the block's last sample, if
// it ends sooner); the means, RMS and crossings are still exact, read from
// sums kept a block of SumBlock samples and from the file. Detail() holds
// the samples themselves of a stretch, for a view zoomed in. Decimation()
// is the least power of two that keeps the overview to heldSamples / 2
// entries, so that it and a detail of as many samples together take what
// an overview of every sample would: memory follows heldSamples, whatever
// the file's length.
class Recording {
public:
    // About 42 MiB at 16 B an entry and the ring's summaries, and a third
    // more while the ring grows into it.
    static constexpr uint64_t HeldSamples = uint64_t{1} << 21;
    static constexpr std::size_t DetailSamples = std::size_t{1} << 20;
    static constexpr uint64_t SumBlock = 4096;
    // Read from the file at a time, and kept for the reads near it.
    static constexpr uint64_t Window = 65536;

    // done of total samples read; false cancels. The total doubles once a
    // file turns out not to hold whole numbers: it is read again, scaled.
    using Progress = std::function<bool(uint64_t done, uint64_t total)>;

    // heldSamples at least 4; detailSamples at least 16.
    explicit Recording(uint64_t heldSamples = HeldSamples,
                       std::size_t detailSamples = DetailSamples);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    Recording(Recording&&) = delete;
    Recording& operator=(Recording&&) = delete;

    // Reads FILE through once (twice if it is not of whole numbers) and
    // keeps it open to read stretches of it. "" or "FILE: what is wrong";
    // "FILE: opening cancelled" when progress said so. On failure nothing
    // is open (Samples() 0).
    std::string Open(const std::string& path, const Progress& progress = {});

    const std::string& Path() const { return path_; }
    uint64_t Rate() const { return rate_; } // Hz
    uint64_t Samples() const { return samples_; }
    // The first up to four analog channels' names, one a lane.
    const std::vector<std::string>& Names() const { return names_; }
    int Channels() const { return static_cast<int>(names_.size()); }
    // The logic channels' names and the analog ones' past the fourth: not shown.
    const std::vector<std::string>& Skipped() const { return skipped_; }
    double Scale() const { return scale_; }
    uint64_t Decimation() const { return decimation_; }

    const SampleRing& Overview() const { return *overview_; }
    // Samples [DetailFirst(), DetailLast()), time stamps their numbers;
    // empty until LoadDetail. The same ring from Open on when the overview
    // decimates; for a file held whole, made by the first LoadDetail.
    const SampleRing& Detail() const { return *detail_; }
    uint64_t DetailFirst() const { return detailFirst_; }
    uint64_t DetailLast() const { return detailLast_; }
    // Makes Detail() hold samples [first, last), within the file and at most
    // detailSamples of them, centred on the request when it is cut. Nothing
    // is read when it holds them already. "" or "FILE: ...".
    std::string LoadDetail(uint64_t first, uint64_t last);

    // The ring to draw the time [start, start + span) (sample periods) from
    // across width columns: Overview() when it holds every sample or gives
    // each column two blocks at least; else Detail(), loaded around the
    // view with a span's margin on each side, so a small pan reads nothing.
    // A view wider than Detail() holds is drawn from Overview(). On a read
    // fault, Overview() and error says why.
    const SampleRing& For(double start, double span, int width, std::string& error);

    // Channel's count, sum and sum of squares of the samples [first, last)
    // (clamped to the file), exact: whole blocks from the sums kept, the
    // rest from the file.
    Sums RangeSums(int channel, uint64_t first, uint64_t last, std::string& error);

    // The time of the crossing nearest from, strictly after it (forward) or
    // strictly before, by t's channel, level, hysteresis and slope with the
    // live trigger's rule (CrossingDetector run from the first sample) and
    // placed as it places one (CrossingTime); none if there is none or on a
    // read fault (then error says why). Blocks of the overview in which no
    // crossing can complete are passed over; samples are read from the file
    // only around the others.
    std::optional<double> FindCrossing(const TriggerSettings& t, double from, bool forward,
                                       std::string& error);

private:
    struct Search;
    struct Builder;

    void Reset();
    std::string Build(SessionReader& reader, const Progress& progress);
    SessionReader* Reader(std::string& error);
    bool Values(int channel, uint64_t first, uint64_t last, std::vector<int32_t>& out,
                std::string& error);
    bool ReadFailed(std::string& error);
    uint64_t UnitEnd(uint64_t unit) const;
    MinMax UnitExtremes(int channel, uint64_t unit) const;
    bool BlockAt(int channel, int level, uint64_t sample, bool backward, MinMax& extremes,
                 uint64_t& other) const;
    bool Skip(const Search& s, uint64_t sample, uint64_t last, bool& ready, uint64_t& end) const;
    std::optional<bool> ReadyAt(const Search& s, uint64_t sample, std::string& error);
    bool Scan(const Search& s, uint64_t first, uint64_t last, bool& ready,
              const std::function<bool(double)>& fire, std::string& error);
    bool ScanSamples(const Search& s, uint64_t first, uint64_t last, bool& ready,
                     const std::function<bool(double)>& fire, bool& stop, std::string& error);
    std::optional<double> FindBefore(const Search& s, double from, std::string& error);

    uint64_t held_;
    std::size_t detailCapacity_;
    std::string path_;
    uint64_t rate_ = 0;
    uint64_t samples_ = 0;
    std::vector<std::string> names_;
    std::vector<std::string> skipped_;
    double scale_ = 1;
    uint64_t decimation_ = 1;
    std::unique_ptr<SampleRing> overview_;
    std::unique_ptr<SampleRing> detail_;
    uint64_t detailFirst_ = 0;
    uint64_t detailLast_ = 0;
    // Per block of sumBlock_ samples and channel (block * Channels + c),
    // of the held values; kept when the overview decimates.
    uint64_t sumBlock_ = SumBlock;
    std::vector<int64_t> sums_;
    std::vector<double> squares_;
    // The file kept open to read stretches; its last block, samples
    // [windowFirst_, windowLast_), serves the reads that fall in it.
    std::unique_ptr<SessionReader> reader_;
    bool readerFailed_ = false;
    uint64_t windowFirst_ = 0;
    uint64_t windowLast_ = 0;
    std::vector<int32_t> values_; // scratch for a stretch read
};

// value as a ring holds it at scale: SessionCount's rounding at 1, else
// round(value × scale) held to int32's range; NaN gives 0.
int32_t ScaledValue(float value, double scale);

// The scale for a file of values whose largest |value| is largest, not all
// whole numbers: the power of ten that puts it in [1e6, 1e7).
double ScaleFor(double largest);
