/*
 * Stores a sliding history of four-channel samples and answers questions about stretches of it
 * from block summaries instead of sample by sample. Append records the time stamp in the runs,
 * takes a slot, writes the values, updates the finest summaries and hands each finished block
 * upwards through Fold. Values are found by slot, which wraps at capacity, but runs and blocks go
 * by sample number, which rises until Clear. The range queries therefore turn indexes into numbers
 * with First() and step along them by the largest block that fits; time lookups search the runs.
 */
#include "SampleRing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Blocks enough that one still partly held is never reused: samples
// samples touch at most samples / size + 1 blocks. A power of two, so a
// block's slot is its number masked.
uint64_t BlocksFor(uint64_t samples, uint64_t blockSize) {
    // One extra block for a partial one at an edge and one for the rounded-down division. With 100
    // samples in blocks of 16 that is 6 + 2 = 8 blocks, already a power of two; 4096 samples need
    // 258 and get 512.
    const uint64_t needed = samples / blockSize + 2;
    uint64_t blocks = 1;
    while (blocks < needed)
        blocks *= 2;
    return blocks;
}

// The first storage taken, and the most a step adds: growing by doubling
// copies each sample about once.
constexpr std::size_t LeastStorage = 4096;

} // namespace

// Only the masks are set here, for the full capacity, so a block's slot does not change as the
// tables grow. Storage is first taken by Grow, when a sample arrives.
SampleRing::SampleRing(std::size_t capacity) : capacity_(capacity) {
    for (int l = 0; l < Levels; ++l)
        levels_.at(static_cast<std::size_t>(l)).mask = BlocksFor(capacity, BlockSize(l)) - 1;
}

// More room, while the ring has not yet wrapped (its oldest is in slot 0):
// the samples keep their slots, and so do the blocks, whose numbers are
// still below the smaller tables' sizes.
void SampleRing::Grow() {
    // With a large capacity the room goes 4096, 8192, 16384 and so on; the last step is cut to
    // capacity_.
    const std::size_t room = std::min(capacity_, std::max(LeastStorage, 2 * Room()));
    // Exactly: the last step to capacity takes no more than it needs.
    if (wide_.empty()) {
        narrow_.reserve(room * Channels);
        narrow_.resize(room * Channels);
    } else {
        wide_.reserve(room * Channels);
        wide_.resize(room * Channels);
    }
    for (int l = 0; l < Levels; ++l) {
        Level& level = levels_.at(static_cast<std::size_t>(l));
        // The table may be shorter than mask + 1: until the ring has filled this room, block
        // numbers are below the table's size, so masking leaves them as they are.
        const std::size_t blocks = std::min(level.mask + 1, BlocksFor(room, BlockSize(l)));
        level.extremes.resize(blocks * Channels);
        if (l >= SumLevel) {
            level.sum.resize(blocks * Channels);
            level.squares.resize(blocks * Channels);
        }
    }
}

// The slot the next sample goes in: a new one while there is room, else the
// oldest's, whose time stamps' runs go once wholly overwritten.
std::size_t SampleRing::TakeSlot() {
    // Append calls this before it counts the new sample, so First() still gives the old oldest
    // number in the code below.
    if (size_ < capacity_) {
        if (size_ == Room())
            Grow();
        ++size_;
        return At(size_ - 1);
    }
    const std::size_t slot = head_;
    head_ = At(1);
    // First() + 1 will be the oldest number once the new sample is counted. With capacity 4 and 6
    // samples appended, First() is 2; a next run starting at number 3 makes the current one
    // obsolete. The last run is kept, as Append extends it.
    while (firstRun_ + 1 < runs_.size() && runs_[firstRun_ + 1].number <= First() + 1)
        ++firstRun_;
    // Dropped runs are erased only when they make up at least half the vector, so moving the
    // remaining ones costs little per run dropped.
    if (firstRun_ >= 1024 && 2 * firstRun_ >= runs_.size()) {
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(firstRun_));
        firstRun_ = 0;
    }
    return slot;
}

void SampleRing::Append(const Sample& sample) {
    if (capacity_ == 0)
        return;
    const uint64_t time = TimeStamp(sample);
    // An equal stamp clears too: stamps must rise strictly, which keeps every step set from here
    // above 0 and lets step 0 mean a run of one sample.
    if (size_ > 0 && time <= last_)
        Clear();
    // A sample that does not step on as its run does begins a new one.
    if (size_ > 0 && runs_.back().step == 0)
        runs_.back().step = time - last_;
    else if (size_ == 0 || time - last_ != runs_.back().step)
        runs_.push_back({count_, time, 0});
    if (count_ == 0)
        origin_ = time;
    last_ = time;
    const std::size_t slot = TakeSlot();
    const uint64_t n = count_;
    Level& fine = levels_[0];
    const std::size_t fineSlot = (n >> BlockShift(0)) & fine.mask;
    // The first sample of a block overwrites the summary instead of merging, since the slot may
    // still hold an older block's values.
    const bool fineFirst = (n & (BlockSize(0) - 1)) == 0;
    Level& summed = levels_[SumLevel];
    const std::size_t sumSlot = (n >> BlockShift(SumLevel)) & summed.mask;
    const bool sumFirst = (n & (BlockSize(SumLevel) - 1)) == 0;
    // This must follow TakeSlot: an empty wide_ means 16-bit storage, so there has to be room to
    // convert before Widen can switch the mode. It must also come before the values are written,
    // or the cast to 16 bits would lose part of them.
    if (wide_.empty() &&
        std::any_of(sample.begin() + tarvikd::FirstChannelEntry, sample.end(), [](int32_t v) {
            return v < std::numeric_limits<int16_t>::min() ||
                   v > std::numeric_limits<int16_t>::max();
        }))
        Widen();
    for (int c = 0; c < Channels; ++c) {
        const int32_t v = sample[tarvikd::FirstChannelEntry + c];
        if (wide_.empty())
            narrow_[Cell(slot, c)] = static_cast<int16_t>(v);
        else
            wide_[Cell(slot, c)] = v;
        Range& r = fine.extremes[Cell(fineSlot, c)];
        r = fineFirst ? Range{v, v} : Range{std::min(r.min, v), std::max(r.max, v)};
        // Converted before multiplying, because the square of a large int32 does not fit in an
        // int.
        const double square = static_cast<double>(v) * v;
        // Level 0 keeps no sums, so those of SumLevel are built from the samples directly, while
        // its extremes come from level 0 through Fold.
        summed.sum[Cell(sumSlot, c)] = (sumFirst ? 0 : summed.sum[Cell(sumSlot, c)]) + v;
        summed.squares[Cell(sumSlot, c)] =
            (sumFirst ? 0 : summed.squares[Cell(sumSlot, c)]) + square;
    }
    ++count_;
    // Finer levels go first, as a block must have received its last part before it is folded
    // itself. At count_ 256, block 15 of level 0 goes into level 1, then block 0 of level 1 into
    // level 2; 256 is no multiple of 4096, so the loop ends.
    for (int l = 0; l + 1 < Levels && (count_ & (BlockSize(l) - 1)) == 0; ++l)
        Fold(l, (count_ >> BlockShift(l)) - 1);
}

// Adds the block just completed at level to the one that holds it above.
void SampleRing::Fold(int level, uint64_t block) {
    const Level& from = levels_.at(static_cast<std::size_t>(level));
    Level& to = levels_.at(static_cast<std::size_t>(level) + 1);
    const std::size_t fromSlot = block & from.mask;
    const std::size_t toSlot = (block >> 4) & to.mask;
    // Sixteen blocks make one of the next level: blocks 0 to 15 go into block 0, and block 16
    // starts block 1 afresh.
    const bool first = (block & 15) == 0;
    for (int c = 0; c < Channels; ++c) {
        const Range r = from.extremes[Cell(fromSlot, c)];
        Range& into = to.extremes[Cell(toSlot, c)];
        into = first ? r : Range{std::min(into.min, r.min), std::max(into.max, r.max)};
        if (level >= SumLevel) {
            to.sum[Cell(toSlot, c)] =
                (first ? 0 : to.sum[Cell(toSlot, c)]) + from.sum[Cell(fromSlot, c)];
            to.squares[Cell(toSlot, c)] =
                (first ? 0 : to.squares[Cell(toSlot, c)]) + from.squares[Cell(fromSlot, c)];
        }
    }
}

// One way only: Clear leaves wide_ filled, so the ring stays at 32 bits from then on.
void SampleRing::Widen() {
    wide_.assign(narrow_.begin(), narrow_.end());
    narrow_.clear();
    narrow_.shrink_to_fit();
}

// Storage and block tables are kept for reuse; their old contents are overwritten as numbers start
// again from 0. The head must return to slot 0, because Grow relies on it.
void SampleRing::Clear() {
    head_ = 0;
    size_ = 0;
    count_ = 0;
    runs_.clear();
    firstRun_ = 0;
    ++generation_;
}

// The run sample number is in: the last that starts at or before it.
std::size_t SampleRing::RunOf(uint64_t number) const {
    // The number must be that of a held sample: then the run at firstRun_ starts at or before it,
    // and the subtraction below cannot go under the first live run. The result indexes runs_
    // itself, dropped entries included.
    const auto it =
        std::upper_bound(runs_.begin() + static_cast<std::ptrdiff_t>(firstRun_), runs_.end(),
                         number, [](uint64_t n, const Run& run) { return n < run.number; });
    return static_cast<std::size_t>(it - runs_.begin()) - 1;
}

// One past the run's last sample number; the newest run ends at count_.
uint64_t SampleRing::RunEnd(std::size_t run) const {
    return run + 1 < runs_.size() ? runs_[run + 1].number : count_;
}

uint64_t SampleRing::Time(std::size_t i) const {
    const uint64_t number = First() + i;
    const Run& run = runs_[RunOf(number)];
    return run.time + run.step * (number - run.number);
}

std::size_t SampleRing::LowerBound(uint64_t time) const {
    if (size_ == 0 || time <= Time(0))
        return 0;
    if (time > last_)
        return size_;
    // The last run that starts at or before time; the first sample at or
    // after time is in it, or starts the next.
    const auto it =
        std::upper_bound(runs_.begin() + static_cast<std::ptrdiff_t>(firstRun_), runs_.end(), time,
                         [](uint64_t t, const Run& run) { return t < run.time; });
    const std::size_t k = static_cast<std::size_t>(it - runs_.begin()) - 1;
    const Run& run = runs_[k];
    const uint64_t end = RunEnd(k);
    uint64_t number = end;
    if (run.step != 0) {
        // Rounded up to whole steps. In a run {0, 10, 1} that ends at number 3, time 15 gives 5
        // steps, cut to 3: the first sample of the next run.
        const uint64_t steps = (time - run.time + run.step - 1) / run.step;
        number = std::min(end, run.number + steps);
    } else if (run.time == time) {
        number = run.number;
    }
    return static_cast<std::size_t>(std::max(number, First()) - First());
}

std::size_t SampleRing::FirstAtOrAfter(double time) const {
    // Written as a negation so that NaN, which fails every comparison, is caught here and not
    // cast.
    if (!(time > 0))
        return time <= 0 ? 0 : size_; // NaN: none
    // As a double this literal is 2^64, the first value a cast to uint64_t could not hold.
    if (time >= 18446744073709551615.0)
        return size_;
    // Stamps are whole numbers, so the first one at or after 11.2 is the first at or after 12.
    return LowerBound(static_cast<uint64_t>(std::ceil(time)));
}

MinMax SampleRing::BlockExtremes(int channel, int level, uint64_t block) const {
    const Range r = levels_[level].extremes[Cell(block & levels_[level].mask, channel)];
    return {true, r.min, r.max};
}

Sums SampleRing::BlockSums(int channel, int level, uint64_t block) const {
    const Level& l = levels_[level];
    const std::size_t slot = block & l.mask;
    return {BlockSize(level), l.sum[Cell(slot, channel)], l.squares[Cell(slot, channel)]};
}

namespace {

// The coarsest level from finest up whose block starts at number and ends
// by end; -1 if none.
int FittingLevel(uint64_t number, uint64_t end, int finest) {
    // The end must not be before number, or the unsigned difference wraps. From 256 to 600 the
    // result is level 1: 256 is not aligned to the coarser levels, and 344 samples remain for a
    // block of 256.
    for (int l = SampleRing::Levels - 1; l >= finest; --l) {
        if ((number & (SampleRing::BlockSize(l) - 1)) == 0 &&
            end - number >= SampleRing::BlockSize(l))
            return l;
    }
    return -1;
}

} // namespace

MinMax SampleRing::Extremes(int channel, std::size_t first, std::size_t last) const {
    MinMax e;
    last = std::min(last, size_);
    if (first >= last)
        return e;
    uint64_t a = First() + first;
    const uint64_t b = First() + last;
    // Starting from a real sample means no placeholder limits can leak into the result.
    e = {true, ValueOf(channel, a), ValueOf(channel, a)};
    // Numbers 10 to 600 are covered by samples 10 to 15, fifteen blocks of 16, one of 256, five of
    // 16 and the last 8 samples. Each block lies inside the held range, so it is complete and not
    // overwritten.
    while (a < b) {
        const int l = FittingLevel(a, b, 0);
        if (l >= 0) {
            const MinMax block = BlockExtremes(channel, l, a >> BlockShift(l));
            e.min = std::min(e.min, block.min);
            e.max = std::max(e.max, block.max);
            a += BlockSize(l);
            continue;
        }
        // Single samples run only to the next multiple of 16, where a block may fit again.
        const uint64_t end = std::min(b, (a | (BlockSize(0) - 1)) + 1);
        for (; a < end; ++a) {
            const int32_t v = ValueOf(channel, a);
            e.min = std::min(e.min, v);
            e.max = std::max(e.max, v);
        }
    }
    return e;
}

std::array<MinMax, Channels> SampleRing::AllExtremes(std::size_t first, std::size_t last) const {
    std::array<MinMax, Channels> e;
    last = std::min(last, size_);
    if (first >= last)
        return e;
    uint64_t a = First() + first;
    const uint64_t b = First() + last;
    std::array<int32_t, Channels> lo{};
    std::array<int32_t, Channels> hi{};
    for (int c = 0; c < Channels; ++c)
        lo.at(c) = hi.at(c) = ValueOf(c, a);
    while (a < b) {
        const int l = FittingLevel(a, b, 0);
        if (l >= 0) {
            const Level& level = levels_.at(static_cast<std::size_t>(l));
            // Cells of one slot are adjacent by channel, so r[0] to r[3] are the four channels'
            // ranges of this block.
            const Range* r = &level.extremes[Cell((a >> BlockShift(l)) & level.mask, 0)];
            for (std::size_t c = 0; c < Channels; ++c) {
                lo[c] = std::min(lo[c], r[c].min);
                hi[c] = std::max(hi[c], r[c].max);
            }
            a += BlockSize(l);
            continue;
        }
        const uint64_t end = std::min(b, (a | (BlockSize(0) - 1)) + 1);
        for (; a < end; ++a) {
            const std::size_t cell = Cell(At(static_cast<std::size_t>(a - First())), 0);
            for (std::size_t c = 0; c < Channels; ++c) {
                const int32_t v = wide_.empty() ? narrow_[cell + c] : wide_[cell + c];
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        }
    }
    for (std::size_t c = 0; c < Channels; ++c)
        e[c] = {true, lo[c], hi[c]};
    return e;
}

Sums SampleRing::RangeSums(int channel, std::size_t first, std::size_t last) const {
    Sums s;
    last = std::min(last, size_);
    if (first >= last)
        return s;
    uint64_t a = First() + first;
    const uint64_t b = First() + last;
    while (a < b) {
        // Starting from SumLevel, since level 0 has no sums to read; an edge can thus take up to
        // 255 single samples.
        const int l = FittingLevel(a, b, SumLevel);
        if (l >= 0) {
            const Sums block = BlockSums(channel, l, a >> BlockShift(l));
            s.count += block.count;
            s.sum += block.sum;
            s.squares += block.squares;
            a += BlockSize(l);
            continue;
        }
        const uint64_t end = std::min(b, (a | (BlockSize(SumLevel) - 1)) + 1);
        for (; a < end; ++a) {
            const int32_t v = ValueOf(channel, a);
            ++s.count;
            s.sum += v;
            s.squares += static_cast<double>(v) * v;
        }
    }
    return s;
}
