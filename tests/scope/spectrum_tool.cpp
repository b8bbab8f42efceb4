// The spectrum's arithmetic for a script: samples on standard input (raw
// float64 or int32, native order), the result as JSON on standard output,
// numbers with every digit a double has.
//   spectrum_tool spectrum f64|i32 RATE FFT WINDOW
//   spectrum_tool converter f64|i32 RATE FULLSCALE
//   spectrum_tool facts WINDOW N
// Exits 2 on a bad argument, 1 when the arithmetic says no (its reason on
// standard error).

#include "Converter.h"
#include "Spectrum.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fputs("usage: spectrum_tool spectrum f64|i32 RATE FFT WINDOW\n"
               "       spectrum_tool converter f64|i32 RATE FULLSCALE\n"
               "       spectrum_tool facts WINDOW N\n",
               stderr);
    return 2;
}

template <typename T> std::vector<T> ReadAll() {
    // Read through the stream buffer, so bytes that look like white space are kept as data.
    const std::string bytes((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    // Whole values only: 20 bytes of float64 make 2 values, and the last 4 bytes are dropped.
    std::vector<T> values(bytes.size() / sizeof(T));
    // Copied as bytes into the vector, because the string's buffer need not be aligned for T.
    std::copy(bytes.data(), bytes.data() + values.size() * sizeof(T),
              reinterpret_cast<char*>(values.data()));
    return values;
}

// Writes one member of a JSON object. The last member of an object must pass comma as false, as
// JSON allows no comma before the closing brace.
void Number(const char* name, double value, bool comma = true) {
    std::printf("\"%s\": %.17g%s", name, value, comma ? ", " : "");
}

int PrintSpectrum(const Spectrum& s) {
    std::printf("{");
    // Counts go through double, which holds whole numbers exactly up to 2^53.
    Number("fftSize", static_cast<double>(s.fftSize));
    Number("segment", static_cast<double>(s.segment));
    Number("segments", static_cast<double>(s.segments));
    std::printf("\"zeroPadded\": %s, ", s.zeroPadded ? "true" : "false");
    Number("coherentGain", s.coherentGain);
    Number("enbw", s.enbw);
    Number("binWidth", s.BinWidth());
    const NoiseFloor floor = FindNoiseFloor(s, s.power);
    Number("floorPower", floor.power);
    Number("floorDensity", floor.density);
    std::printf("\"peaks\": [");
    const std::vector<SpectrumPeak> peaks = FindPeaks(s, s.power);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        std::printf("{");
        Number("bin", static_cast<double>(peaks[i].bin));
        Number("frequency", peaks[i].frequency);
        Number("power", peaks[i].power, false);
        std::printf("}%s", i + 1 < peaks.size() ? ", " : "");
    }
    std::printf("], \"power\": [");
    for (std::size_t k = 0; k < s.power.size(); ++k)
        std::printf("%.17g%s", s.power[k], k + 1 < s.power.size() ? ", " : "");
    std::printf("]}\n");
    return 0;
}

int PrintFigures(const ConverterFigures& f) {
    // Having no figures is an answer too: the reason goes to standard output as JSON with status
    // 0, where an error of ComputeSpectrum goes to standard error with status 1.
    if (!f.reason.empty()) {
        std::printf("{\"reason\": \"%s\"}\n", f.reason.c_str());
        return 0;
    }
    std::printf("{");
    Number("frequency", f.frequency);
    Number("amplitude", f.amplitude);
    Number("thd", f.thd);
    Number("snr", f.snr);
    Number("sinad", f.sinad);
    Number("sfdr", f.sfdr);
    Number("spurFrequency", f.spurFrequency);
    Number("harmonics", f.harmonics);
    Number("fftSize", static_cast<double>(f.fftSize));
    Number("enob", f.enob, false);
    std::printf("}\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Handled first because it takes no samples: standard input is left unread, and args[1] is a
    // window's name here, not a sample type.
    if (args.size() == 3 && args[0] == "facts") {
        const std::optional<SpectrumWindow> w = WindowFromName(args[1]);
        if (!w)
            return Usage();
        const WindowFacts facts = FactsOf(*w, std::strtoull(args[2].c_str(), nullptr, 10));
        std::printf("{");
        Number("coherentGain", facts.coherentGain);
        Number("enbw", facts.enbw);
        Number("scallopingDb", facts.scallopingDb, false);
        std::printf("}\n");
        return 0;
    }
    // Four words are expected for whatever is not spectrum. With no arguments the size differs
    // from 4 and Usage returns before args[1] is looked at; an unknown first word with a valid
    // sample type and two more words gets through to the last Usage.
    const std::size_t count = !args.empty() && args[0] == "spectrum" ? 5 : 4;
    if (args.size() != count || (args[1] != "f64" && args[1] != "i32"))
        return Usage();
    // strtod gives 0 for text that is no number, so such a rate is left for the arithmetic to
    // judge, not turned into a usage error.
    const double rate = std::strtod(args[2].c_str(), nullptr);
    const bool wide = args[1] == "f64";
    // Standard input can be read once, so just one of the two vectors is filled; wide picks the
    // same one again at each call below.
    const std::vector<double> doubles = wide ? ReadAll<double>() : std::vector<double>{};
    const std::vector<int32_t> ints = wide ? std::vector<int32_t>{} : ReadAll<int32_t>();
    if (args[0] == "spectrum") {
        const std::optional<SpectrumWindow> w = WindowFromName(args[4]);
        if (!w)
            return Usage();
        const SpectrumSettings settings{std::strtoull(args[3].c_str(), nullptr, 10), *w};
        Spectrum s;
        const std::string error =
            wide ? ComputeSpectrum(std::span<const double>(doubles), rate, settings, s)
                 : ComputeSpectrum(std::span<const int32_t>(ints), rate, settings, s);
        if (!error.empty()) {
            std::fprintf(stderr, "spectrum_tool: %s\n", error.c_str());
            return 1;
        }
        return PrintSpectrum(s);
    }
    if (args[0] == "converter") {
        const double fullScale = std::strtod(args[3].c_str(), nullptr);
        return PrintFigures(
            wide ? AnalyseConverter(std::span<const double>(doubles), rate, fullScale)
                 : AnalyseConverter(std::span<const int32_t>(ints), rate, fullScale));
    }
    return Usage();
}
