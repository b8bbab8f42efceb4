#pragma once

// A recording's view analysed with no window: its spectrum written as CSV
// (tarvik-scope --export FILE.csv --spectrum) and its measurements said
// (--measure), from the file's own samples in the view that --from and
// --span place, as the review window places it. No Qt.

#include "Converter.h"
#include "Spectrum.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The samples [first, last) a review window shows of a recording of
// samples samples at rate Hz for --from and --span (seconds; none: from 0,
// the whole recording): the span held to ten samples and the whole, and
// the view kept within the recording (TracePlot::PlaceView, ScopeWindow::
// ApplyReviewOptions). "" or why not ("--from 9: the recording is only
// 5 s long").
struct ViewPlace {
    uint64_t first = 0;
    uint64_t last = 0;
};
std::string PlaceView(uint64_t samples, double rate, std::optional<double> from,
                      std::optional<double> span, ViewPlace& place);

// The view's samples of channels (0 is CH1; none: the file's first four),
// as the file holds them.
struct ViewSamples {
    double rate = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    std::vector<int> channels;
    std::vector<std::vector<double>> values; // by channels' order
    bool whole = true;                       // every value a whole number: ADC counts
};
// frames: the view and the frames - 1 spans after it, read as one (for
// --average). "" or "FILE: ...".
std::string ReadViewSamples(const std::string& path, const std::vector<int>& channels,
                            std::optional<double> from, std::optional<double> span, int frames,
                            ViewSamples& out);

// The samples [first, last) of channels (none: the file's first four) of
// the recording at path, as the file holds them (clamped to it): what the
// review window analyses of its view, read as ReadViewSamples reads them.
// cancelled, asked between blocks, ends the read. "" or "FILE: ..."
// ("FILE: cancelled").
std::string ReadSamplesAt(const std::string& path, const std::vector<int>& channels, uint64_t first,
                          uint64_t last, ViewSamples& out,
                          const std::function<bool()>& cancelled = {});

// The full scale of a channel for dBFS and ENOB: given (--range, half its
// width), else ±32768 for ADC counts (the device's first range), else the
// largest |value| in view.
double FullScaleOf(const ViewSamples& view, std::size_t index, std::optional<double> given);

struct SpectrumRequest {
    SpectrumSettings settings;
    int frames = 1; // successive spans averaged (linearly, in power)
    SpectrumUnit unit = SpectrumUnit::Db;
    std::vector<std::optional<double>> fullScale; // by channel 0 to 3
};

// Each channel's spectrum of the view, averaged over request.frames spans,
// with its full scale; unit "count" for ADC counts, else "unit".
struct ViewSpectra {
    std::vector<int> channels; // 0 is CH1
    std::vector<Spectrum> spectra;
    std::vector<double> fullScale;
    std::string unit;
};
std::string ComputeViewSpectra(const std::string& recording, const std::vector<int>& shown,
                               std::optional<double> from, std::optional<double> span,
                               const SpectrumRequest& request, ViewSpectra& out);

// The spectrum of each channel of the view written to out as CSV: a header
// "frequency (Hz),CH1 (UNIT),...", then a line a bin from 0 to the Nyquist
// frequency, 9 significant digits. "" or "OUT: ..." / "FILE: ...".
std::string WriteSpectrumCsv(const std::string& out, const std::string& recording,
                             const std::vector<int>& channels, std::optional<double> from,
                             std::optional<double> span, const SpectrumRequest& request);

// The time measurements (Measure) and the converter figures (Converter)
// of each channel of the view: a line a channel, or (json) a JSON object a
// line, numbers as numbers, null where a figure cannot be had with the
// reason under "reasons". "" or "FILE: ...".
std::string MeasureView(const std::string& recording, const std::vector<int>& channels,
                        std::optional<double> from, std::optional<double> span,
                        const std::vector<std::optional<double>>& fullScale, bool json,
                        std::string& text);

// One channel of a view analysed: its spectrum, as ComputeViewSpectra
// makes it of one frame, its converter figures, as MeasureView makes them,
// and its full scale; error when it has no spectrum.
struct ChannelAnalysis {
    int channel = 0; // 0 is CH1
    Spectrum spectrum;
    ConverterFigures figures;
    double fullScale = 0;
    std::string error;
};
// Each channel of view analysed by settings; fullScale by channel 0 to 3 as
// SpectrumRequest has it.
std::vector<ChannelAnalysis> AnalyseView(const ViewSamples& view, const SpectrumSettings& settings,
                                         const std::vector<std::optional<double>>& fullScale);
