#include "Reader.h"

#include "FaultText.h"
#include "Formats.h"
#include "GainSelect.h"
#include "LineWriter.h"
#include "Options.h"
#include "OutputFile.h"
#include "ReadSamples.h"
#include "RecordLed.h"
#include "SessionFile.h"
#include "TimeStamps.h"
#include "WriteAll.h"
#include "tarvikd.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

volatile std::sig_atomic_t StopSignal = 0;

namespace {

// One message, on one line, in one write.
void Message(int errFd, std::string_view text) {
    // The library's message reaches a terminal: its control characters (a
    // line break, an escape sequence) are shown as spaces.
    WriteAll(errFd, std::string(ProgramName) + ": " + OneLine(text, Unprintable::Space) + '\n');
}

// Runs one device call; a fault is reported as the window reports it.
template <class Work> bool Guarded(int errFd, Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        Message(errFd, FaultText(CaughtFault({}).message));
    }
    return false;
}

enum class End { Done, Interrupted, Fault };

// The samples, until the count, a signal, a closed output or a fault. One
// copy of the loop per format, each with its line writer inlined.
template <class WriteLine>
End ReadLoop(const Options& options, LineWriter& out, int errFd, WriteLine writeLine) {
    for (uint64_t i = 0; options.continuous || i < options.samples; ++i) {
        if (StopSignal != 0)
            return End::Interrupted;
        const int32_t* sample = nullptr;
        if (!Guarded(errFd, [&] { sample = ReadSample(); }))
            return End::Fault;
        char* line = out.LineSpace(MaxLineSize);
        if (line == nullptr)
            return End::Done;
        out.EndLine(writeLine(sample, line));
    }
    return End::Done;
}

End ReadLoop(const Options& options, LineWriter& out, int errFd) {
    switch (options.format) {
    case Format::Tsv:
        return ReadLoop(options, out, errFd,
                        [](const int32_t* s, char* o) { return WriteSampleLine(s, o); });
    case Format::Csv:
        return ReadLoop(options, out, errFd,
                        [](const int32_t* s, char* o) { return WriteCsvLine(s, o); });
    case Format::Jsonl:
    case Format::Sr: // not lines: RecordLoop
        break;
    }
    return ReadLoop(options, out, errFd,
                    [](const int32_t* s, char* o) { return WriteJsonLine(s, o); });
}

// The samples into a session file, their time stamps checked on the way.
End RecordLoop(const Options& options, SessionFile& file, int errFd) {
    TimeStampCheck stamps;
    for (uint64_t i = 0; options.continuous || i < options.samples; ++i) {
        if (StopSignal != 0)
            return End::Interrupted;
        const int32_t* sample = nullptr;
        if (!Guarded(errFd, [&] { sample = ReadSample(); }))
            return End::Fault;
        if (const std::string note = stamps.Next(sample); !note.empty())
            Message(errFd, note);
        if (!file.Append(sample))
            return End::Done;
    }
    return End::Done;
}

// StartDevice, the settings, the samples (readLoop), StopDevice: StopDevice
// runs once on every way out, after a failed start too, as the window does.
template <class Loop> End Session(const Options& options, int errFd, bool& started, Loop readLoop) {
    started = Guarded(errFd, StartDevice);
    End end = End::Fault;
    if (started) {
        bool set = true;
        for (const auto& gain : options.gains)
            set = set && Guarded(errFd, [&] { SelectGain(gain.first, gain.second); });
        if (set && options.led)
            set = Guarded(errFd, [&] { SwitchRecordLed(*options.led); });
        if (set)
            end = readLoop();
    }
    if (!Guarded(errFd, StopDevice))
        end = End::Fault;
    return end;
}

int Status(End end, const Options& options) {
    switch (end) {
    case End::Done:
        return ExitSuccess;
    case End::Interrupted:
        return options.continuous ? ExitSuccess : 128 + StopSignal;
    case End::Fault:
        break;
    }
    return ExitFault;
}

int UsageError(int errFd, const std::string& message) {
    Message(errFd, message);
    WriteAll(errFd, std::string("Try '") + ProgramName + " --help' for more information.\n");
    return ExitUsage;
}

// -f sr: the file is written once the device is stopped, and only if it
// was started, so that an old FILE stays when there is nothing to record.
int Record(const Options& options, int errFd) {
    SessionFile file(options.rate);
    if (const SessionFile::Opened opened = file.Open(options.output); !opened.error.empty()) {
        if (opened.usage)
            return UsageError(errFd, opened.error);
        Message(errFd, opened.error);
        return ExitFault;
    }
    bool started = false;
    End end = Session(options, errFd, started, [&] { return RecordLoop(options, file, errFd); });
    if (started) {
        if (const std::string error = file.Commit(); !error.empty()) {
            Message(errFd, error);
            end = End::Fault;
        }
    }
    return Status(end, options);
}

} // namespace

int ReaderMain(int argc, char* argv[], int outFd, int errFd) {
    const ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.error.empty())
        return UsageError(errFd, parsed.error);
    const Options& options = parsed.options;
    if (options.help || options.version) {
        LineWriter text(outFd, false);
        text.AppendLine(options.help ? UsageText()
                                     : std::string(ProgramName) + " " + TARVIK_VERSION);
        return text.Flush() || text.Status() == LineWriter::State::Closed ? ExitSuccess : ExitFault;
    }
    if (options.format == Format::Sr)
        return Record(options, errFd);

    OutputFile file;
    if (!options.output.empty()) {
        const std::string error = file.Open(options.output);
        if (!error.empty()) {
            Message(errFd, error);
            return ExitFault;
        }
        outFd = file.Fd();
    }
    // Lines go out as they are read where someone may be watching; a new
    // file is only read once it is in place.
    const bool live =
        (options.output.empty() || file.InPlace()) && (options.continuous || ::isatty(outFd) == 1);
    LineWriter out(outFd, live);
    if (!HeaderLine(options.format).empty())
        out.AppendLine(HeaderLine(options.format));

    bool started = false;
    // The lines are out before StopDevice; the header alone, if it never ran.
    End end = Session(options, errFd, started, [&] {
        const End read = ReadLoop(options, out, errFd);
        out.Flush();
        return read;
    });
    out.Flush();
    if (out.Status() == LineWriter::State::Failed) {
        Message(errFd, (options.output.empty() ? std::string("standard output") : options.output) +
                           ": " + std::strerror(out.Error()));
        end = End::Fault;
    }
    // An existing file is kept when the device never started or the output
    // failed; otherwise it holds every sample read.
    if (!options.output.empty()) {
        if (!started || out.Status() == LineWriter::State::Failed) {
            file.Discard();
        } else if (const std::string error = file.Commit(); !error.empty()) {
            Message(errFd, error);
            end = End::Fault;
        }
    }
    return Status(end, options);
}
