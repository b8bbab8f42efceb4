#include "Reader.h"

#include "DeviceFacts.h"
#include "Ending.h"
#include "FaultText.h"
#include "Formats.h"
#include "GainSelect.h"
#include "Host.h"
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
#include <optional>
#include <string>
#include <string_view>

namespace {

using tarvikd::Function;

enum class End { Done, Interrupted, Fault, Died };

bool StopRequested() {
    return StopSignal.load(std::memory_order_relaxed) != 0;
}

// The six functions as the session calls them: here, or in the library
// host. A fault is reported as the window reports it; a host that ends is
// reported once, in words, and nothing is asked of it after.
class Device {
public:
    Device(int errFd, LibraryHost* host) : errFd_(errFd), host_(host) {}

    // The host started, if there is to be one.
    bool Open() {
        if (host_ == nullptr)
            return true;
        if (const std::string error = host_->Start(); !error.empty()) {
            Message(errFd_, error);
            return false;
        }
        return true;
    }
    void Close() {
        if (host_ == nullptr)
            return;
        host_->End();
    }
    bool Died() const { return died_; }

    bool Start() {
        return Call(
            Function::StartDevice, [] { StartDevice(); },
            [&] { return host_->Call(Function::StartDevice); });
    }
    bool Stop() {
        return Call(
            Function::StopDevice, [] { StopDevice(); },
            [&] { return host_->Call(Function::StopDevice); });
    }
    bool Gain(int32_t channel, int item) {
        return Call(
            Function::SetGain, [&] { SelectGain(channel, item); },
            [&] { return host_->SetGain(channel, GainSteps[item]); });
    }
    bool Led(bool on) {
        return Call(
            on ? Function::LEDon : Function::LEDoff, [&] { SwitchRecordLed(on); },
            [&] { return host_->Led(on); });
    }

    // Reads the samples, each handed to each (false: the output takes no
    // more), until the count, a signal, a closed output or a fault.
    template <class Each> End Read(const Options& options, Each each) {
        if (host_ != nullptr)
            return HostRead(options, each);
        for (uint64_t i = 0; options.continuous || i < options.samples; ++i) {
            if (StopRequested())
                return End::Interrupted;
            const int32_t* sample = nullptr;
            if (!Call(
                    Function::ReadData, [&] { sample = ReadSample(); }, [] { return Outcome{}; }))
                return End::Fault;
            if (!each(sample))
                return End::Done;
        }
        return End::Done;
    }

private:
    // Runs one device call, named for the escape.
    template <class Here, class There> bool Call(Function call, Here here, There there) {
        if (died_)
            return false;
        CallUnderWay.store(tarvikd::FunctionName(call), std::memory_order_relaxed);
        bool done = false;
        if (host_ != nullptr) {
            done = Told(there());
        } else {
            try {
                here();
                done = true;
            } catch (...) {
                Message(errFd_, FaultText(CaughtFault({}).message));
            }
        }
        CallUnderWay.store(nullptr, std::memory_order_relaxed);
        return done;
    }

    // Whether the host's call returned; what else it came to, said.
    bool Told(const Outcome& outcome) {
        switch (outcome.kind) {
        case Outcome::Kind::Returned:
            return true;
        case Outcome::Kind::Fault:
            Message(errFd_, FaultText(outcome.fault.message));
            return false;
        case Outcome::Kind::Ended:
        case Outcome::Kind::Broken:
            break;
        }
        Message(errFd_, outcome.text);
        died_ = true;
        return false;
    }

    // The samples come in batches; every one the host delivered is handed
    // on, those after a stop too.
    template <class Each> End HostRead(const Options& options, Each each) {
        if (!options.continuous && options.samples == 0)
            return End::Done; // the settings alone: the host's 0 reads for ever
        CallUnderWay.store(tarvikd::FunctionName(Function::ReadData), std::memory_order_relaxed);
        if (!Told(host_->BeginReading(options.continuous ? 0 : options.samples)))
            return died_ ? End::Died : End::Fault;
        bool stopped = false;
        bool closed = false;
        LibraryHost::Batch batch;
        for (;;) {
            if (!stopped && StopRequested()) {
                host_->RequestStop();
                stopped = true;
            }
            host_->Take(batch, std::chrono::milliseconds(50));
            for (const HostSample& sample : batch.samples) {
                if (!closed && !each(sample.data())) {
                    closed = true;
                    host_->RequestStop();
                }
            }
            if (!batch.end)
                continue;
            CallUnderWay.store(nullptr, std::memory_order_relaxed);
            if (!Told(*batch.end))
                return died_ ? End::Died : End::Fault;
            return !closed && stopped ? End::Interrupted : End::Done;
        }
    }

    int errFd_;
    LibraryHost* host_;
    bool died_ = false;
};

// The samples as lines, until the count, a signal, a closed output or a
// fault. One copy of the loop per format, each with its line writer
// inlined. The output is the escape's between two library calls.
template <class WriteLine>
End ReadLoop(Device& device, const Options& options, LineWriter& out, WriteLine writeLine) {
    return device.Read(options, [&](const int32_t* sample) {
        const std::lock_guard lock(OutputLock);
        char* line = out.LineSpace(MaxLineSize);
        if (line == nullptr)
            return false;
        out.EndLine(writeLine(sample, line));
        return true;
    });
}

End ReadLoop(Device& device, const Options& options, LineWriter& out) {
    switch (options.format) {
    case Format::Tsv:
        return ReadLoop(device, options, out,
                        [](const int32_t* s, char* o) { return WriteSampleLine(s, o); });
    case Format::Csv:
        return ReadLoop(device, options, out,
                        [](const int32_t* s, char* o) { return WriteCsvLine(s, o); });
    case Format::Jsonl:
    case Format::Sr: // not lines: RecordLoop
        break;
    }
    return ReadLoop(device, options, out,
                    [](const int32_t* s, char* o) { return WriteJsonLine(s, o); });
}

// The samples into a session file, their time stamps checked on the way.
End RecordLoop(Device& device, const Options& options, SessionFile& file, int errFd) {
    TimeStampCheck stamps;
    return device.Read(options, [&](const int32_t* sample) {
        if (const std::string note = stamps.Next(sample); !note.empty())
            Message(errFd, note);
        const std::lock_guard lock(OutputLock);
        return file.Append(sample);
    });
}

// StartDevice, the settings, the samples (readLoop), StopDevice: StopDevice
// runs once on every way out, after a failed start too, as the window does,
// unless the library has ended its process. Until it has returned, a later
// signal's escape may finish the output.
template <class Loop>
End Session(Device& device, const Options& options, bool& started, Loop readLoop) {
    if (!device.Open())
        return End::Fault;
    const bool startedNow = device.Start();
    {
        const std::lock_guard lock(OutputLock);
        started = startedNow;
    }
    End end = End::Fault;
    if (started) {
        bool set = true;
        for (const auto& gain : options.gains)
            set = set && device.Gain(gain.first, gain.second);
        if (set && options.led)
            set = device.Led(*options.led);
        if (set)
            end = readLoop();
    }
    if (!device.Died() && !device.Stop())
        end = End::Fault;
    if (device.Died())
        end = End::Died;
    SetEnding();
    device.Close();
    return end;
}

int Status(End end, const Options& options) {
    switch (end) {
    case End::Done:
        return ExitSuccess;
    case End::Interrupted:
        return options.continuous ? ExitSuccess : 128 + StopSignal.load();
    case End::Died:
        return ExitLibraryDied;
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
int Record(const Options& options, int errFd, Device& device) {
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
    End end =
        Session(device, options, started, [&] { return RecordLoop(device, options, file, errFd); });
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

int ReaderMain(int argc, char* argv[], int outFd, int errFd, const LibraryPlace& place) {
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
    std::optional<LibraryHost> host;
    if (place.hosted && !options.inProcess)
        host.emplace(LibraryHost::Settings{place.program, errFd});
    Device device(errFd, host ? &*host : nullptr);
    if (options.format == Format::Sr)
        return Record(options, errFd, device);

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
    End end = Session(device, options, started, [&] {
        const End read = ReadLoop(device, options, out);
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
