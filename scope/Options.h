#pragma once

#include "DeviceFacts.h"
#include "Spectrum.h"

#include <QStringList>

#include <array>
#include <optional>

inline constexpr int OptionChannels = tarvikd::Channels;

// A lane's vertical range as the command line gives it: automatic, or from
// min to max in the channel's units.
struct RangeOption {
    bool automatic = true;
    double min = 0;
    double max = 0;
};

enum class TriggerModeOption { Auto, Normal, Single };

struct TriggerOption {
    int channel = 1; // 1 to 4
    bool rising = true;
    double level = 0;
};

// The command line, read before Qt starts, so that --help and --version
// need no display. Qt's own options (-platform ...) are left to Qt; any other
// option not ours is an error. The view's settings are optional: what is not
// given keeps the window's default.
struct ScopeOptions {
    int rate = 1000;
    // Seconds: live, from LeastSpanSamples at the rate to the history kept;
    // for a recording, any above 0.
    std::optional<double> span;
    std::optional<double> keep; // seconds of history kept
    std::optional<double> from; // seconds into the recording where the view starts
    std::optional<std::array<bool, OptionChannels>> shown;
    std::array<std::optional<RangeOption>, OptionChannels> ranges;
    std::optional<TriggerOption> trigger; // none: Roll
    std::optional<TriggerModeOption> triggerMode;
    std::optional<double> position; // per cent of the span before the trigger
    QString file;                   // a recording to open
    QString exportPath; // .png, .svg or .csv: written of the view, then the program ends
    // --export writes the view's spectrum, not its samples: its size (0:
    // Auto), window, successive spans averaged and unit.
    bool spectrum = false;
    std::optional<std::size_t> fft;
    std::optional<SpectrumWindow> window;
    std::optional<int> average;
    std::optional<SpectrumUnit> unit;
    // The view's time measurements and converter figures said, one line (or
    // JSON object) a channel, then the program ends.
    bool measure = false;
    bool json = false;
    bool reset = false; // the saved settings forgotten
    // The library called in this process, not in its host (tarvikd-host).
    bool inProcess = false;
    bool help = false;
    bool version = false;
    QString error;    // a usage error, said as is
    QStringList rest; // what is not ours, for Qt
};

inline constexpr int MostRate = 100000;
inline constexpr double LeastSpan = 0.1;
// The fewest samples across the plot (TracePlot::MinimumSamples).
inline constexpr double LeastSpanSamples = 10;
inline constexpr double LongestSpan = 60;
inline constexpr double LeastPosition = 10;
inline constexpr double MostPosition = 90;
inline constexpr double DefaultKeep = 3600;
inline constexpr double MostKeep = 86400;

ScopeOptions ParseScopeOptions(const QStringList& arguments);

QString ScopeUsage(const QString& program);
