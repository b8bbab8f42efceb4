/*
 * Reads a stretch of a recording and works out its spectra, time measurements and converter
 * figures, as CSV, text, JSON or structures. PlaceView turns seconds into sample indices,
 * ChannelsOf settles the channels, and ReadBetween fills a ViewSamples, which the analysis
 * functions then take channel by channel. Results follow the order of ViewSamples::channels, while
 * the full scales given by the caller are indexed by the channel's number in the file. Functions
 * that can fail return an empty string for success and a message otherwise, and callers pass the
 * first message on.
 */
#include "ViewAnalysis.h"

#include "Converter.h"
#include "Measure.h"
#include "OutputFile.h"
#include "Recording.h"
#include "SessionReader.h"
#include "Trigger.h"
#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <span>

namespace {

// The fewest samples a view spans (TracePlot::MinimumSamples).
constexpr double LeastViewSamples = 10;

// Infinity and NaN have no form in JSON, so they become null; the CSV writer goes through here too
// and gets the same word.
std::string Number(double value, const char* format = "%.9g") {
    if (!std::isfinite(value))
        return "null";
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// CSV's quoting: a field is wrapped only if it holds a comma, quote or line break, and inner
// quotes are doubled, so a"b becomes "a""b".
std::string Quoted(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string ChannelName(int channel) {
    return "CH" + std::to_string(channel + 1);
}

std::string ChannelFault(const std::string& recording, int channel, const std::string& error) {
    return recording + ": " + ChannelName(channel) + ": " + error;
}

// JSON's key for a time measurement.
std::string Key(Quantity q) {
    switch (q) {
    case Quantity::Minimum:
        return "minimum";
    case Quantity::Maximum:
        return "maximum";
    case Quantity::PeakToPeak:
        return "peakToPeak";
    case Quantity::Mean:
        return "mean";
    case Quantity::Rms:
        return "rms";
    case Quantity::Frequency:
        return "frequency";
    case Quantity::Period:
        return "period";
    }
    // A quantity without a case above gets an empty key.
    return {};
}

// The time measurements of values as data/Measure makes them, from a ring
// of the values held as the review window holds them (×scale, rounded).
Measurements TimeMeasurements(const std::vector<double>& values, double rate, bool whole) {
    double largest = 0;
    for (const double v : values)
        largest = std::max(largest, std::abs(v));
    // Whole numbers are held as they are. Others are scaled by a factor chosen from the largest
    // magnitude, since the ring holds integers and small fractions would be lost in the rounding.
    const double scale = whole ? 1 : ScaleFor(largest);
    // Room for each value, so the measurement covers the whole view.
    SampleRing ring(values.size());
    Sample sample{};
    int32_t least = 0;
    int32_t most = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The index serves as the time stamp, split into a low and a high 32-bit word: index 2^32
        // + 5 is stored as 5 and 1.
        sample[0] = static_cast<int32_t>(static_cast<uint32_t>(i));
        sample[1] = static_cast<int32_t>(static_cast<uint32_t>(uint64_t{i} >> 32));
        const int32_t held = ScaledValue(static_cast<float>(values[i]), scale);
        sample[tarvikd::FirstChannelEntry] = held;
        // The first value seeds both extremes. Starting from 0 would stretch the range of a signal
        // that stays away from it: for values from 900 to 1000 the hysteresis is 1 % of 100, which
        // is 1, not 10.
        least = i == 0 ? held : std::min(least, held);
        most = i == 0 ? held : std::max(most, held);
        ring.Append(sample);
    }
    Measurements m = Measure(ring, 0, 0, static_cast<double>(values.size()), rate,
                             DefaultHysteresis(least, most));
    // Back to the file's units: all but frequency and period are values.
    for (const Quantity q : {Quantity::Minimum, Quantity::Maximum, Quantity::PeakToPeak,
                             Quantity::Mean, Quantity::Rms}) {
        // With a scale of 1000, a held mean of 1500 goes back to 1.5. A measurement that could not
        // be had stays empty.
        std::optional<double>& v = m.values.at(static_cast<std::size_t>(q)).value;
        if (v)
            *v /= scale;
    }
    return m;
}

} // namespace

std::string PlaceView(uint64_t samples, double rate, std::optional<double> from,
                      std::optional<double> span, ViewPlace& place) {
    const auto whole = static_cast<double>(samples);
    const double start = from.value_or(0) * rate;
    // A start right at the end is refused too, as no sample follows it. Without --from the start
    // is 0 and can't get here, so *from has a value. An empty recording passes and ends as the
    // empty view [0, 0).
    if (start >= whole && samples > 0)
        return "--from " + Number(*from) + ": the recording is only " + Number(whole / rate) +
               " s long";
    double periods = whole - start;
    if (span) {
        // The upper bound is at least ten samples even for a shorter recording, since std::clamp
        // needs its low bound not to exceed its high one.
        const double longest = std::max(whole, LeastViewSamples) / rate;
        periods = std::clamp(*span, LeastViewSamples / rate, longest) * rate;
    }
    periods = std::clamp(periods, LeastViewSamples, std::max(whole, LeastViewSamples));
    // A view reaching past the end slides back rather than shrinking: 1000 samples at 100 Hz with
    // --from 9.95 and --span 1 give start 995 and 100 periods, so placed is 900 and the view [900,
    // 1000). The min and max keep the bounds in order when the recording is shorter than the view:
    // 4 samples and 10 periods give bounds of -6 and 0.
    const double placed =
        std::clamp(start, std::min(0.0, whole - periods), std::max(0.0, whole - periods));
    // Rounding both ends up picks the samples n with placed <= n < placed + periods: 2.5 and 10
    // periods give [3, 13), still ten samples. The outer clamp cuts a ten-sample view to what a
    // shorter recording holds.
    place.first = static_cast<uint64_t>(std::clamp(std::ceil(placed), 0.0, whole));
    place.last = static_cast<uint64_t>(std::clamp(std::ceil(placed + periods), 0.0, whole));
    return {};
}

namespace {

// The channels of shown (none: the file's first four) that reader has;
// "" or why not.
std::string ChannelsOf(const SessionReader& reader, const std::string& path,
                       const std::vector<int>& shown, std::vector<int>& channels) {
    const std::size_t analog = reader.AnalogNames().size();
    channels = shown;
    // The default stops at whichever is smaller, Channels or the file's own count.
    for (int c = 0; shown.empty() && c < Channels && static_cast<std::size_t>(c) < analog; ++c)
        channels.push_back(c);
    if (channels.empty())
        return path + ": no analog channel to analyse";
    // Checked here because ReadBetween uses these numbers as indices without a further test. The
    // message counts channels from 1, as the user does.
    for (const int c : channels) {
        if (c < 0 || static_cast<std::size_t>(c) >= analog)
            return path + ": no analog channel " + std::to_string(c + 1) + "; it has " +
                   std::to_string(analog);
    }
    return {};
}

// Samples [first, last) of out.channels from reader into out.
std::string ReadBetween(SessionReader& reader, uint64_t first, uint64_t last, ViewSamples& out,
                        const std::function<bool()>& cancelled = {}) {
    // The caller must have filled out.channels through ChannelsOf; the other fields but the rate
    // are set here.
    const std::vector<int>& channels = out.channels;
    out.first = first;
    out.last = last;
    out.values.assign(channels.size(), {});
    for (std::vector<double>& v : out.values)
        v.reserve(last - first);
    // Starts true and is cleared by the first fraction in any of the channels read, so one flag
    // speaks for them all. An empty range leaves it true.
    out.whole = true;
    if (first == last)
        return {};
    if (!reader.Seek(first))
        return reader.Error();
    for (uint64_t n = first; n < last;) {
        // Asked once a block, so a cancelled read ends after the block in hand; out then holds the
        // samples read so far.
        if (cancelled && cancelled())
            return "cancelled";
        const uint64_t got = reader.Next();
        if (got == 0)
            return reader.Error();
        // Blocks need not end where the view does, so the last one may be used in part.
        const uint64_t take = std::min(got, last - n);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::span<const float> block =
                reader.Channel(static_cast<std::size_t>(channels[i]));
            for (uint64_t k = 0; k < take; ++k) {
                const auto v = static_cast<double>(block[k]);
                // Judged on the value as read, before the replacement below. A NaN equals nothing,
                // itself included, and so clears the flag.
                out.whole = out.whole && v == std::nearbyint(v);
                // A value that isn't finite is kept as 0 rather than left out: the index is the
                // sample's time, and dropping one would shift all that follow.
                out.values[i].push_back(std::isfinite(v) ? v : 0.0);
            }
        }
        n += take;
    }
    return {};
}

// One more than the highest index asked for: {0, 2} gives 3, and an empty list gives Channels. The
// max with 0 keeps a negative index from wrapping to a huge unsigned number; ChannelsOf refuses
// such an index later with a proper message.
uint64_t MostChannel(const std::vector<int>& shown) {
    const int most = shown.empty() ? Channels - 1 : *std::max_element(shown.begin(), shown.end());
    return static_cast<uint64_t>(std::max(most, 0)) + 1;
}

} // namespace

std::string ReadViewSamples(const std::string& path, const std::vector<int>& shown,
                            std::optional<double> from, std::optional<double> span, int frames,
                            ViewSamples& out) {
    SessionReader reader(SessionReader::DefaultBlock, MostChannel(shown));
    if (std::string error = reader.Open(path); !error.empty())
        return error;
    // Channels come before the place, so a wrong channel is reported ahead of a wrong --from.
    if (std::string error = ChannelsOf(reader, path, shown, out.channels); !error.empty())
        return error;
    out.rate = static_cast<double>(reader.Rate());
    ViewPlace place;
    if (std::string error = PlaceView(reader.Samples(), out.rate, from, span, place);
        !error.empty())
        return error;
    const uint64_t length = place.last - place.first;
    // The further spans follow the view directly: [1000, 1500) with 4 frames reads up to 3000.
    // out.last is then the end of them all, and ComputeViewSpectra divides by frames to get one
    // span back.
    const uint64_t last = place.first + length * static_cast<uint64_t>(std::max(frames, 1));
    // With one frame, last is the view's own end, which PlaceView keeps within the recording, so
    // this concerns averaging alone. The spans are not cut short, as each must have the same
    // length; the message tells how many whole ones fit.
    if (last > reader.Samples())
        return "--average " + std::to_string(frames) + ": the recording holds " +
               std::to_string(length == 0 ? 0 : (reader.Samples() - place.first) / length) +
               " spans of " + Number(static_cast<double>(length) / out.rate) + " s from " +
               Number(static_cast<double>(place.first) / out.rate) + " s, not " +
               std::to_string(frames);
    return ReadBetween(reader, place.first, last, out);
}

std::string ReadSamplesAt(const std::string& path, const std::vector<int>& shown, uint64_t first,
                          uint64_t last, ViewSamples& out, const std::function<bool()>& cancelled) {
    SessionReader reader(SessionReader::DefaultBlock, MostChannel(shown));
    if (std::string error = reader.Open(path); !error.empty())
        return error;
    if (std::string error = ChannelsOf(reader, path, shown, out.channels); !error.empty())
        return error;
    out.rate = static_cast<double>(reader.Rate());
    // last is held to the recording first and first is then held to last. A range wholly past the
    // end, or one turned round, thus becomes empty instead of making last - first wrap, and
    // succeeds with no values.
    last = std::min(last, reader.Samples());
    if (std::string error = ReadBetween(reader, std::min(first, last), last, out, cancelled);
        !error.empty())
        return error == "cancelled" ? path + ": cancelled" : error;
    return {};
}

double FullScaleOf(const ViewSamples& view, std::size_t index, std::optional<double> given) {
    // A given scale of zero or less counts as none given.
    if (given && *given > 0)
        return *given;
    if (view.whole)
        return 32768;
    // The largest magnitude of this channel alone; values that are all zero, or none at all, give
    // 0.
    double largest = 0;
    for (const double v : view.values.at(index))
        largest = std::max(largest, std::abs(v));
    return largest;
}

std::string ComputeViewSpectra(const std::string& recording, const std::vector<int>& shown,
                               std::optional<double> from, std::optional<double> span,
                               const SpectrumRequest& request, ViewSpectra& out) {
    // Settings are checked before the recording is opened, so a bad one costs no read.
    if (std::string error = CheckSettings(request.settings); !error.empty())
        return error;
    // The one clamped count serves both the read and the split below; using request.frames in
    // either place would put the two out of step.
    const int frames = std::clamp(request.frames, 1, MostAveraged);
    ViewSamples view;
    if (std::string error = ReadViewSamples(recording, shown, from, span, frames, view);
        !error.empty())
        return error;
    out.channels = view.channels;
    out.spectra.clear();
    out.fullScale.clear();
    out.unit = view.whole ? "count" : "unit";
    // Divides without remainder, since ReadViewSamples read exactly frames spans of equal length.
    const auto length = static_cast<std::size_t>((view.last - view.first) / frames);
    for (std::size_t i = 0; i < view.channels.size(); ++i) {
        SpectrumAverage average;
        average.Set(frames > 1 ? Averaging::Linear : Averaging::Off, frames);
        for (int f = 0; f < frames; ++f) {
            Spectrum s;
            // A window onto view.values with no copy: with a length of 500, frame 2 covers values
            // 1000 to 1499. view must outlive it.
            const std::span<const double> samples(
                view.values[i].data() + static_cast<std::size_t>(f) * length, length);
            // One channel's failure ends the whole call, and out may by then hold the channels
            // before it; callers must go by the returned message. AnalyseView instead keeps such
            // an error with its channel.
            if (std::string error = ComputeSpectrum(samples, view.rate, request.settings, s);
                !error.empty())
                return ChannelFault(recording, view.channels[i], error);
            average.Add(s);
        }
        out.spectra.push_back(average.Result());
        // Two indices are at work: i is the place in the view, c the channel in the file. With
        // only CH3 shown, i is 0 and c is 2. A list too short for c counts as no scale given.
        const auto c = static_cast<std::size_t>(view.channels[i]);
        out.fullScale.push_back(FullScaleOf(
            view, i, c < request.fullScale.size() ? request.fullScale[c] : std::nullopt));
    }
    return {};
}

std::string WriteSpectrumCsv(const std::string& out, const std::string& recording,
                             const std::vector<int>& shown, std::optional<double> from,
                             std::optional<double> span, const SpectrumRequest& request) {
    ViewSpectra view;
    // All the analysis comes before the output is opened, so a failure in it leaves out untouched.
    if (std::string error = ComputeViewSpectra(recording, shown, from, span, request, view);
        !error.empty())
        return error;
    const std::vector<int>& channels = view.channels;
    const std::vector<Spectrum>& spectra = view.spectra;
    const std::vector<double>& scales = view.fullScale;
    const std::string& unit = view.unit;
    std::string text = "frequency (Hz)";
    for (std::size_t i = 0; i < channels.size(); ++i)
        text += ',' + Quoted(ChannelName(channels[i]) + " (" +
                             UnitName(request.unit, unit, scales[i]) + ")");
    text += '\n';
    // The spectra share one rate, length and settings, so the first one's bins and frequencies
    // serve for all the columns.
    const std::size_t bins = spectra.empty() ? 0 : spectra.front().power.size();
    for (std::size_t k = 0; k < bins; ++k) {
        text += Number(spectra.front().Frequency(static_cast<double>(k)));
        for (std::size_t i = 0; i < spectra.size(); ++i)
            text += ',' + Number(PowerIn(spectra[i].power[k], request.unit, spectra[i].EnbwHz(),
                                         scales[i]));
        text += '\n';
    }
    OutputFile file;
    if (std::string error = file.Open(out); !error.empty())
        return error;
    if (!WriteAll(file.Fd(), text)) {
        // errno is saved at once, because the calls Discard makes may overwrite it before the
        // message is built.
        const int error = errno;
        file.Discard();
        return FileError(out, error);
    }
    // The output counts as written only when Commit gives no error, so its result is the
    // function's own.
    return file.Commit();
}

namespace {

// A channel's measurements as a person reads them, on one line.
std::string TextLine(const std::string& name, const Measurements& m, const ConverterFigures& f,
                     const std::string& unit) {
    std::string line = name + ":";
    for (int q = 0; q < Quantities; ++q) {
        const auto quantity = static_cast<Quantity>(q);
        const Measurement& v = m.values.at(static_cast<std::size_t>(q));
        line += " ";
        line += QuantityName(quantity);
        line += " ";
        line += v.value ? FormatValue(*v.value, QuantityUnit(quantity)) : "—";
        line += ";";
    }
    // The time measurements don't depend on the converter figures, so the line keeps them and ends
    // with the reason.
    if (!f.reason.empty())
        return line + " converter figures not had: " + f.reason + '\n';
    char figures[400];
    // snprintf cuts the text at the buffer's size instead of overrunning it. The strings behind
    // the c_str() calls are temporaries that live until the call returns, so the pointers must not
    // be kept beyond it.
    std::snprintf(figures, sizeof figures,
                  " fundamental %s at %.2f dBFS (full scale ±%.9g%s), THD %.2f dB, "
                  "SNR %.2f dB, SINAD %.2f dB, SFDR %.2f dB at %s, ENOB %.2f bits",
                  FormatValue(f.frequency, "Hz").c_str(), f.levelDbfs, f.fullScale, unit.c_str(),
                  f.thd, f.snr, f.sinad, f.sfdr, FormatValue(f.spurFrequency, "Hz").c_str(),
                  f.enob);
    return line + figures + '\n';
}

// The same as one JSON object: numbers as numbers, null where none could
// be had and the reason under "reasons" by the same key.
std::string JsonLine(const std::string& name, const ViewSamples& view, std::size_t samples,
                     const Measurements& m, const ConverterFigures& f) {
    std::string line = "{\"channel\": " + JsonString(name);
    std::string reasons;
    // Writes one key to line and, when there is no value, the same key with its reason to reasons.
    // The two are built side by side and joined at the end, so a key under "reasons" matches a
    // null above it. The leading comma relies on "channel" having been written first.
    const auto add = [&](const std::string& key, std::optional<double> value,
                         const std::string& why) {
        line += ", ";
        line += JsonString(key);
        line += ": ";
        line += value ? Number(*value) : "null";
        if (value)
            return;
        reasons += reasons.empty() ? "" : ", ";
        reasons += JsonString(key);
        reasons += ": ";
        reasons += JsonString(why);
    };
    // Sample indices go back to seconds: first 500 at 1000 Hz gives 0.5. This is where the view
    // was really placed, which may differ from the --from asked for. The empty reason goes unused,
    // as a value is given.
    add("from", static_cast<double>(view.first) / view.rate, {});
    add("span", static_cast<double>(view.last - view.first) / view.rate, {});
    add("samples", static_cast<double>(samples), {});
    add("rate", view.rate, {});
    for (int q = 0; q < Quantities; ++q) {
        const Measurement& v = m.values.at(static_cast<std::size_t>(q));
        add(Key(static_cast<Quantity>(q)), v.value, v.reason);
    }
    add("fullScale", f.fullScale, {});
    // The figures stand or fall together: a reason turns all nine into null with that same text,
    // so the numbers left in f are not shown. fullScale is an input to them and is written either
    // way.
    const bool had = f.reason.empty();
    const std::pair<const char*, double> figures[] = {{"fundamental", f.frequency},
                                                      {"fundamentalAmplitude", f.amplitude},
                                                      {"fundamentalDbfs", f.levelDbfs},
                                                      {"thd", f.thd},
                                                      {"snr", f.snr},
                                                      {"sinad", f.sinad},
                                                      {"sfdr", f.sfdr},
                                                      {"spurFrequency", f.spurFrequency},
                                                      {"enob", f.enob}};
    for (const auto& [key, value] : figures)
        add(key, had ? std::optional<double>(value) : std::nullopt, f.reason);
    return line + ", \"reasons\": {" + reasons + "}}\n";
}

} // namespace

std::string MeasureView(const std::string& recording, const std::vector<int>& shown,
                        std::optional<double> from, std::optional<double> span,
                        const std::vector<std::optional<double>>& fullScale, bool json,
                        std::string& text) {
    ViewSamples view;
    // One frame, so view is just the place asked for. text is cleared only after a successful read
    // and keeps its old content on an error.
    if (std::string error = ReadViewSamples(recording, shown, from, span, 1, view); !error.empty())
        return error;
    const std::string unit = view.whole ? "" : " units";
    text.clear();
    for (std::size_t i = 0; i < view.channels.size(); ++i) {
        const std::vector<double>& values = view.values[i];
        const auto c = static_cast<std::size_t>(view.channels[i]);
        const double scale =
            FullScaleOf(view, i, c < fullScale.size() ? fullScale[c] : std::nullopt);
        // The time measurements go through scaled integers in a ring, while the converter figures
        // below are taken from the values as read.
        const Measurements m = TimeMeasurements(values, view.rate, view.whole);
        const ConverterFigures f = AnalyseConverter(values, view.rate, scale);
        const std::string name = ChannelName(view.channels[i]);
        text += json ? JsonLine(name, view, values.size(), m, f) : TextLine(name, m, f, unit);
    }
    return {};
}

std::vector<ChannelAnalysis> AnalyseView(const ViewSamples& view, const SpectrumSettings& settings,
                                         const std::vector<std::optional<double>>& fullScale) {
    std::vector<ChannelAnalysis> out(view.channels.size());
    for (std::size_t i = 0; i < view.channels.size(); ++i) {
        ChannelAnalysis& a = out[i];
        a.channel = view.channels[i];
        const auto c = static_cast<std::size_t>(a.channel);
        a.fullScale = FullScaleOf(view, i, c < fullScale.size() ? fullScale[c] : std::nullopt);
        // The error is stored and the loop goes on, so the other channels still get their results.
        // The figures are worked out even when the spectrum fails, and carry their own reason.
        a.error = ComputeSpectrum(std::span<const double>(view.values[i]), view.rate, settings,
                                  a.spectrum);
        a.figures = AnalyseConverter(view.values[i], view.rate, a.fullScale);
    }
    return out;
}
