/*
 * Formats sample times and values as CSV text and streams it to a file from either a recording or
 * a ring. Both writers check the channels before opening the output, so a bad request fails with
 * no output begun. They then put the header in the shared text buffer of CsvOut, append a line per
 * sample and call Flush as they go. After Open succeeds, an exit goes through Commit or through
 * Fail, which discards the output. Times are computed in integers where the rate allows, so they
 * do not drift over a long recording.
 */
#include "ViewCsv.h"

#include "OutputFile.h"
#include "SessionReader.h"
#include "WriteAll.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Written out once this full.
constexpr std::size_t Buffered = std::size_t{1} << 20;

// Decimals that tell samples at rate apart: ceil(log10(rate)), 3 at least.
int Decimals(uint64_t rate) {
    int decimals = 0;
    // Stops at 19 because 10^19 still fits in 64 bits and 10^20 does not. 1500 Hz passes 1, 10,
    // 100 and 1000, giving 4; a rate of 0 or 1 gives 0, raised to 3 below.
    for (uint64_t p = 1; p < rate && decimals < 19; p *= 10)
        ++decimals;
    return std::max(decimals, 3);
}

void AppendNumber(std::string& to, auto value) {
    std::array<char, 32> text{};
    // For a float, to_chars gives the shortest text that reads back the same, whatever the locale.
    // On an error nothing is appended.
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    to.append(text.data(), error == std::errc() ? end : text.data());
}

// The fraction rest / rate (rest < rate) in decimals digits, rounded half
// up; true when it rounds up to a whole one.
bool AppendFraction(std::string& to, uint64_t rest, uint64_t rate, int decimals) {
    std::string digits;
    if (rate <= 1000000000) {
        // rest × 10^decimals stays below 2^63: decimals <= 9 here.
        uint64_t power = 1;
        for (int i = 0; i < decimals; ++i)
            power *= 10;
        // Adding half the divisor rounds half up, with both sides doubled to stay in integers. For
        // rest 1 at 1500 Hz and 4 decimals: (20000 + 1500) / 3000 = 7, padded below to "0007".
        uint64_t scaled = (2 * rest * power + rate) / (2 * rate);
        const bool carry = scaled == power;
        if (carry)
            scaled = 0;
        digits = std::to_string(scaled);
        to.append(static_cast<std::size_t>(decimals) - digits.size(), '0').append(digits);
        return carry;
    }
    // A digit at a time; rest × 10 fits below 1.8e18 Hz, beyond any device.
    for (int i = 0; i < decimals; ++i) {
        const uint64_t ten = rest > UINT64_MAX / 10 ? UINT64_MAX : rest * 10;
        digits += static_cast<char>('0' + std::min<uint64_t>(ten / rate, 9));
        rest = ten % rate;
    }
    // Same as 2 × rest >= rate, without the doubling that could overflow.
    bool carry = rest >= rate - rest;
    // The carry runs leftwards through nines and stops at the first other digit: "0199" becomes
    // "0200". If it leaves the first digit, the caller adds it to the whole seconds.
    for (auto d = digits.rbegin(); carry && d != digits.rend(); ++d) {
        carry = *d == '9';
        *d = carry ? '0' : static_cast<char>(*d + 1);
    }
    to += digits;
    return carry;
}

void AppendTime(std::string& to, uint64_t number, uint64_t rate, int decimals) {
    std::string fraction;
    // Made before the whole seconds are written, since its carry can still change them.
    const bool carry = AppendFraction(fraction, number % rate, rate, decimals);
    AppendNumber(to, number / rate + (carry ? 1 : 0));
    to += '.';
    to += fraction;
}

void AppendValue(std::string& to, float value) {
    // Whole values go through int64_t so that they never appear in exponent form; this also turns
    // -0 into "0". The bound keeps the cast in range, and infinities and NaN take the other
    // branch.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18F)
        AppendNumber(to, static_cast<int64_t>(value));
    else
        AppendNumber(to, value);
}

std::string Quoted(const std::string& name) {
    if (name.find_first_of(",\"\r\n") == std::string::npos)
        return name;
    std::string quoted = "\"";
    for (const char c : name) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// OUT written a buffer at a time, then put in place.
class CsvOut {
public:
    // The extra 4096 leaves room for the line that crosses the threshold, so the buffer seldom has
    // to grow.
    explicit CsvOut(const std::string& path) : path_(path) { text_.reserve(Buffered + 4096); }

    std::string Open() { return file_.Open(path_); }
    std::string& Text() { return text_; }
    // Writes what the buffer holds once it is full (or always); "" or why not.
    std::string Flush(bool always = false) {
        if (text_.size() < Buffered && !always)
            return {};
        // The message is built from errno before Fail discards the file, as that could change
        // errno.
        if (!WriteAll(file_.Fd(), text_))
            return Fail(FileError(path_, errno));
        text_.clear();
        return {};
    }
    std::string Fail(const std::string& error) {
        file_.Discard();
        return error;
    }
    std::string Commit() {
        // The remainder must be written before the file is put in place. A failed Flush has
        // already discarded the output.
        if (std::string error = Flush(true); !error.empty())
            return error;
        return file_.Commit();
    }

private:
    std::string path_;
    OutputFile file_;
    std::string text_;
};

} // namespace

std::string CsvHeader(const std::vector<std::string>& names) {
    std::string header = "time";
    for (const std::string& name : names)
        header.append(",").append(Quoted(name));
    return header + '\n';
}

std::string CsvTime(uint64_t number, uint64_t rate) {
    std::string text;
    // A rate of 0 is taken as 1, which avoids a division by zero.
    AppendTime(text, number, std::max<uint64_t>(rate, 1), Decimals(rate));
    return text;
}

std::string CsvValue(float value) {
    std::string text;
    AppendValue(text, value);
    return text;
}

std::string WriteRecordingCsv(const std::string& out, const std::string& recording, uint64_t first,
                              uint64_t last, const std::vector<int>& channels,
                              const CsvProgress& progress) {
    const int most = channels.empty() ? 0 : *std::max_element(channels.begin(), channels.end());
    SessionReader reader(SessionReader::DefaultBlock, static_cast<uint64_t>(most) + 1);
    if (std::string error = reader.Open(recording); !error.empty())
        return error;
    const std::vector<std::string>& analog = reader.AnalogNames();
    std::vector<std::string> names;
    for (const int c : channels) {
        if (c < 0 || static_cast<std::size_t>(c) >= analog.size())
            return recording + ": no analog channel " + std::to_string(c + 1) + "; it has " +
                   std::to_string(analog.size());
        names.push_back(analog[static_cast<std::size_t>(c)]);
    }
    // The end is clamped first, then the start to it, so a range past the end becomes empty
    // instead of reversed: [1200, 1500) of 1000 samples becomes [1000, 1000).
    last = std::min(last, reader.Samples());
    first = std::min(first, last);
    CsvOut csv(out);
    if (std::string error = csv.Open(); !error.empty())
        return error;
    csv.Text() = CsvHeader(names);
    if (!reader.Seek(first))
        return csv.Fail(reader.Error());
    const uint64_t rate = reader.Rate();
    const int decimals = Decimals(rate);
    for (uint64_t n = first; n < last;) {
        const uint64_t got = reader.Next();
        // Samples are still due here, so an empty block is an error and not the end.
        if (got == 0)
            return csv.Fail(reader.Error());
        // k indexes the block and n the recording. The block may reach beyond last, hence both
        // bounds.
        for (uint64_t k = 0; k < got && n < last; ++k, ++n) {
            std::string& text = csv.Text();
            AppendTime(text, n, rate, decimals);
            for (const int c : channels) {
                text += ',';
                AppendValue(text, reader.Channel(static_cast<std::size_t>(c))[k]);
            }
            text += '\n';
        }
        if (std::string error = csv.Flush(); !error.empty())
            return error;
        // Asked once a block, after the write; false discards the output even when the last line
        // is already written.
        if (progress && !progress(n - first, last - first))
            return csv.Fail(out + ": export cancelled");
    }
    return csv.Commit();
}

std::string WriteRingCsv(const std::string& out, const SampleRing& ring, std::size_t first,
                         std::size_t last, const std::vector<int>& channels,
                         const std::vector<std::string>& names, double rate, uint64_t zeroTime) {
    std::vector<std::string> heads;
    for (const int c : channels) {
        if (c < 0 || c >= Channels)
            return out + ": no channel CH" + std::to_string(c + 1) + " to write";
        const auto i = static_cast<std::size_t>(c);
        heads.push_back(i < names.size() ? names[i] : "CH" + std::to_string(c + 1));
    }
    // Written as a negation so that NaN is refused too.
    if (!(rate > 0) || !std::isfinite(rate))
        return out + ": no sample rate to give the times";
    last = std::min(last, ring.Size());
    first = std::min(first, last);
    CsvOut csv(out);
    if (std::string error = csv.Open(); !error.empty())
        return error;
    csv.Text() = CsvHeader(heads);
    // A whole rate in Hz gives exact times; another, the nearest double's.
    const bool whole = rate == std::floor(rate) && rate <= 1e18;
    // Limited before the cast, since converting a double out of range is undefined. Only used when
    // the rate is whole.
    const auto hz = static_cast<uint64_t>(std::min(rate, 1e18));
    // Rounded up so that a fractional rate gets enough decimals: 1000.5 Hz counts as 1001 and gets
    // 4.
    const int decimals = Decimals(static_cast<uint64_t>(std::ceil(std::min(rate, 1e18))));
    for (std::size_t i = first; i < last; ++i) {
        std::string& text = csv.Text();
        const uint64_t time = ring.Time(i);
        // The stamps are unsigned, so the smaller is taken from the larger and the sign written
        // apart: stamp 900 with zero at 1000 and 1 kHz gives "-0.100".
        const uint64_t since = time >= zeroTime ? time - zeroTime : zeroTime - time;
        if (time < zeroTime)
            text += '-';
        if (whole) {
            AppendTime(text, since, hz, decimals);
        } else {
            std::array<char, 64> seconds{};
            const int n = std::snprintf(seconds.data(), seconds.size(), "%.*f", decimals,
                                        static_cast<double>(since) / rate);
            text.append(seconds.data(), static_cast<std::size_t>(std::max(n, 0)));
        }
        for (const int c : channels) {
            text += ',';
            AppendNumber(text, ring.Value(c, i));
        }
        text += '\n';
        if (std::string error = csv.Flush(); !error.empty())
            return error;
    }
    return csv.Commit();
}
