#include "Reader.h"

#include "DeviceFacts.h"
#include "Ending.h"
#include "FaultText.h"
#include "Formats.h"
#include "GainSelect.h"
#include "LineWriter.h"
#include "Options.h"
#include "OutputFile.h"
#include "Partial.h"
#include "ReadSamples.h"
#include "RecordLed.h"
#include "SessionFile.h"
#include "SessionLayout.h"
#include "TimeStamps.h"
#include "WriteAll.h"
#include "tarvikd.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using tarvikd::Function;

// Runs one device call, named for the escape; a fault is reported as the
// window reports it.
template <class Work> bool Guarded(int errFd, Function call, Work&& work) {
    CallUnderWay.store(tarvikd::FunctionName(call), std::memory_order_relaxed);
    bool done = false;
    try {
        work();
        done = true;
    } catch (...) {
        Message(errFd, FaultText(CaughtFault({}).message));
    }
    CallUnderWay.store(nullptr, std::memory_order_relaxed);
    return done;
}

enum class End { Done, Interrupted, Fault };

bool StopRequested() {
    return StopSignal.load(std::memory_order_relaxed) != 0;
}

// The samples, until the count, a signal, a closed output or a fault. One
// copy of the loop per format, each with its line writer inlined. The
// output is the escape's between two library calls.
template <class WriteLine>
End ReadLoop(const Options& options, LineWriter& out, int errFd, WriteLine writeLine) {
    for (uint64_t i = 0; options.continuous || i < options.samples; ++i) {
        if (StopRequested())
            return End::Interrupted;
        const int32_t* sample = nullptr;
        if (!Guarded(errFd, Function::ReadData, [&] { sample = ReadSample(); }))
            return End::Fault;
        const std::lock_guard lock(OutputLock);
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
        if (StopRequested())
            return End::Interrupted;
        const int32_t* sample = nullptr;
        if (!Guarded(errFd, Function::ReadData, [&] { sample = ReadSample(); }))
            return End::Fault;
        if (const std::string note = stamps.Next(sample); !note.empty())
            Message(errFd, note);
        const std::lock_guard lock(OutputLock);
        if (!file.Append(sample))
            return End::Done;
    }
    return End::Done;
}

// StartDevice, the settings, the samples (readLoop), StopDevice: StopDevice
// runs once on every way out, after a failed start too, as the window does.
// Until it has returned, a later signal's escape may finish the output.
template <class Loop> End Session(const Options& options, int errFd, bool& started, Loop readLoop) {
    const bool startedNow = Guarded(errFd, Function::StartDevice, StartDevice);
    {
        const std::lock_guard lock(OutputLock);
        started = startedNow;
    }
    End end = End::Fault;
    if (started) {
        bool set = true;
        for (const auto& gain : options.gains)
            set = set &&
                  Guarded(errFd, Function::SetGain, [&] { SelectGain(gain.first, gain.second); });
        if (set && options.led)
            set = Guarded(errFd, *options.led ? Function::LEDon : Function::LEDoff,
                          [&] { SwitchRecordLed(*options.led); });
        if (set)
            end = readLoop();
    }
    if (!Guarded(errFd, Function::StopDevice, StopDevice))
        end = End::Fault;
    SetEnding();
    return end;
}

int Status(End end, const Options& options) {
    switch (end) {
    case End::Done:
        return ExitSuccess;
    case End::Interrupted:
        return options.continuous ? ExitSuccess : 128 + StopSignal.load();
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

// What stands in the way of a new recording at FILE.
std::string PartialLeft(const std::string& path) {
    return PartialLeftText(path) + ", from a run that did not end: '" + ProgramName +
           " --recover " + path + "' puts what it holds at " + path + ", --force discards it";
}

// Said after a failure that leaves what was recorded in FILE.part.
std::string Kept(const std::string& path) {
    return "; what was recorded is kept in " + PartialPath(path) + ", for '" + ProgramName +
           " --recover " + path + "'";
}

// A partial recording at FILE.part is never written over: it is recovered
// (--recover) or discarded (--force) first. Returns the status to end with,
// or -1 to go on.
int ClearPartial(const Options& options, int errFd) {
    const Partial partial = options.output.empty() ? Partial::None : FindPartial(options.output);
    // A folder of no recording is no partial one: a session is recorded
    // into it; a text recording, which needs FILE.part for a file, says
    // what is there.
    if (partial == Partial::None || (partial == Partial::Stray && options.format == Format::Sr))
        return -1;
    if (partial == Partial::Stray && !options.force) {
        Message(errFd, StrayText(options.output) + ", in the way of a text recording's " +
                           PartialPath(options.output) + ": --force removes it if empty");
        return ExitUsage;
    }
    if (!options.force) {
        Message(errFd, PartialLeft(options.output));
        return ExitUsage;
    }
    if (const std::string error = DiscardPartial(options.output); !error.empty()) {
        Message(errFd, error);
        return ExitFault;
    }
    return -1;
}

// --recover FILE: FILE made of what FILE.part holds.
int Recover(const std::string& path, int errFd) {
    const std::string partial = PartialPath(path);
    Recovered recovered;
    switch (FindPartial(path)) {
    case Partial::None:
        Message(errFd, "nothing to recover: there is no " + partial);
        return ExitFault;
    case Partial::Other:
        Message(errFd, partial + ": not a partial recording: neither a file nor a folder");
        return ExitFault;
    case Partial::Stray:
        Message(errFd, "nothing to recover: " + StrayText(path));
        return ExitFault;
    case Partial::Lines:
        recovered = RecoverLines(path);
        break;
    case Partial::Session:
        recovered = RecoverSession(path);
        break;
    }
    if (!recovered.error.empty()) {
        Message(errFd, recovered.error);
        return ExitFault;
    }
    std::string what = "recovered " + std::to_string(recovered.count);
    if (recovered.rate == 0) {
        what += " whole lines";
        if (recovered.cut)
            what += " (a cut last line left out)";
    } else {
        std::array<char, 32> seconds{};
        std::snprintf(seconds.data(), seconds.size(), "%.3f",
                      static_cast<double>(recovered.count) / static_cast<double>(recovered.rate));
        what += " samples, " + std::string(seconds.data()) + " s at " +
                SampleRateText(recovered.rate) + ",";
    }
    Message(errFd, path + ": " + what + " from " + partial);
    if (!recovered.warning.empty())
        Message(errFd, recovered.warning);
    return ExitSuccess;
}

// -f sr: the file is written once the device is stopped, and only if it
// was started, so that an old FILE stays when there is nothing to record.
int Record(const Options& options, int errFd) {
    SessionFile file(options.rate);
    if (const SessionFile::Opened opened = file.Open(options.output); !opened.error.empty()) {
        if (opened.partial) {
            Message(errFd, PartialLeft(options.output));
            return ExitUsage;
        }
        if (opened.usage)
            return UsageError(errFd, opened.error);
        Message(errFd, opened.error);
        return ExitFault;
    }
    bool started = false;
    // The escape writes the file from what was appended, as an end does.
    SetFinish([&]() -> std::string {
        if (!started) {
            file.Discard();
            return {};
        }
        const std::string error = file.Commit();
        if (error.empty() && !file.Warning().empty())
            Message(errFd, file.Warning());
        return error.empty() ? error : error + Kept(options.output);
    });
    End end = Session(options, errFd, started, [&] { return RecordLoop(options, file, errFd); });
    if (!started) {
        file.Discard();
    } else if (const std::string error = file.Commit(); !error.empty()) {
        Message(errFd, error + Kept(options.output));
        end = End::Fault;
    } else if (!file.Warning().empty()) {
        Message(errFd, file.Warning());
    }
    return Status(end, options);
}

std::string OutputError(const Options& options, const LineWriter& out, bool toFile) {
    return (options.output.empty() ? std::string("standard output") : options.output) + ": " +
           std::strerror(out.Error()) + (toFile ? Kept(options.output) : std::string());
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
    if (!options.recover.empty())
        return Recover(options.recover, errFd);
    if (const int status = ClearPartial(options, errFd); status >= 0)
        return status;
    if (options.format == Format::Sr)
        return Record(options, errFd);

    // A regular FILE: written as FILE.part, put at FILE at the end.
    OutputFile file;
    if (!options.output.empty()) {
        const std::string error = file.Open(options.output, PartialPath(options.output));
        if (!error.empty()) {
            Message(errFd, error);
            return ExitFault;
        }
        outFd = file.Fd();
    }
    const bool toFile = !options.output.empty() && !file.InPlace();
    // Lines go out as they are read where someone may be watching; a new
    // file is only read once it is in place.
    const bool live = !toFile && (options.continuous || ::isatty(outFd) == 1);
    LineWriter out(outFd, live);
    if (!HeaderLine(options.format).empty())
        out.AppendLine(HeaderLine(options.format));

    bool started = false;
    // The escape puts FILE in place with the whole lines read; what goes
    // elsewhere has gone out at least once a second.
    SetFinish([&]() -> std::string {
        if (!toFile)
            return {};
        if (!started) {
            file.Discard();
            return {};
        }
        if (!out.Flush())
            return OutputError(options, out, toFile);
        return file.Commit();
    });
    // The lines are out before StopDevice; the header alone, if it never ran.
    End end = Session(options, errFd, started, [&] {
        const End read = ReadLoop(options, out, errFd);
        const std::lock_guard lock(OutputLock);
        out.Flush();
        return read;
    });
    out.Flush();
    const bool failed = out.Status() == LineWriter::State::Failed;
    if (failed) {
        Message(errFd, OutputError(options, out, toFile && started));
        end = End::Fault;
    }
    // An existing file is kept when the device never started or the output
    // failed; otherwise it holds every sample read. A failed FILE.part stays
    // for --recover.
    if (!options.output.empty()) {
        if (!started) {
            file.Discard();
        } else if (!failed) {
            if (const std::string error = file.Commit(); !error.empty()) {
                Message(errFd, error + (toFile ? Kept(options.output) : std::string()));
                end = End::Fault;
            }
        }
    }
    return Status(end, options);
}
