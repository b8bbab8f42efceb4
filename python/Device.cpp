#include "Device.h"

#include "DeviceError.h"
#include "DeviceFacts.h"
#include "GainSelect.h"
#include "ReadSamples.h"
#include "RecordLed.h"
#include "tarvikd.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace {

using tarvikd::Function;

// The library drives one device per process.
Device* Opened = nullptr;

// How often a long read takes the interpreter lock back to let Python handle
// a signal: Ctrl+C ends it within about this.
constexpr auto SignalCheckInterval = std::chrono::milliseconds(20);
// Rows read between two looks at the clock grow or shrink so that a look
// comes about every millisecond, whether a sample takes nanoseconds (the
// simulation) or a millisecond (a device at 1 kHz).
constexpr auto ChunkTime = std::chrono::milliseconds(1);
constexpr std::size_t MaxChunk = std::size_t{1} << 20;

// Sets a flag for the time of a call, so that Python code run during it (a
// signal handler) cannot make a second call into the library.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : busy_(busy) { busy = true; }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    BusyScope(BusyScope&&) = delete;
    BusyScope& operator=(BusyScope&&) = delete;

private:
    bool& busy_;
};

// An integer argument as operator.index() takes it (int, numpy integers),
// saturated to long long, so that a huge one is out of range rather than a
// TypeError.
long long IntegerArgument(const py::handle& value) {
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index)
        throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0)
        return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return v;
}

// The Python type of value, as a message names it: "int".
std::string PythonTypeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__qualname__"));
}

py::array_t<int32_t> Rows(py::ssize_t count) {
    return py::array_t<int32_t>({count, py::ssize_t{ValuesPerLine}});
}

struct ReadEnd {
    std::size_t rows = 0;
    std::optional<Fault> fault;
    bool interrupted = false;
};

// Fills out with count samples through ReadSample, the lock released.
ReadEnd ReadRows(int32_t* out, std::size_t count) {
    using Clock = std::chrono::steady_clock;
    py::gil_scoped_release release;
    ReadEnd end;
    std::size_t chunk = 16;
    auto lastCheck = Clock::now();
    while (end.rows < count) {
        const auto chunkStart = Clock::now();
        const std::size_t stop = std::min(count, end.rows + chunk);
        try {
            for (; end.rows < stop; ++end.rows)
                std::memcpy(out + end.rows * ValuesPerLine, ReadSample(),
                            sizeof(int32_t) * ValuesPerLine);
        } catch (...) {
            end.fault = CaughtFault(tarvikd::FunctionName(Function::ReadData));
            return end;
        }
        const auto now = Clock::now();
        if (now - chunkStart < ChunkTime)
            chunk = std::min(chunk * 2, MaxChunk);
        else if (chunk > 1)
            chunk /= 2;
        if (now - lastCheck >= SignalCheckInterval) {
            const py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                end.interrupted = true;
                return end;
            }
            lastCheck = Clock::now();
        }
    }
    return end;
}

} // namespace

template <class Work> std::optional<Fault> Device::Call(tarvikd::Function function, Work work) {
    const BusyScope busy(busy_);
    const py::gil_scoped_release release;
    try {
        work();
        return std::nullopt;
    } catch (...) {
        return CaughtFault(tarvikd::FunctionName(function));
    }
}

Device::Device() : thread_(std::this_thread::get_id()) {
    if (Opened != nullptr)
        throw std::runtime_error("a tarvikd.Device is already open in this process, and the "
                                 "library drives one device: close that one first");
    // Taken before the lock is released for StartDevice.
    Opened = this;
    const std::optional<Fault> fault = Call(Function::StartDevice, [] { StartDevice(); });
    if (!fault) {
        started_ = true;
        return;
    }
    // StopDevice still follows, as after the window's failed start; the
    // caller never gets this Device, so the process may open another.
    const std::optional<Fault> stopFault = Call(Function::StopDevice, [] { StopDevice(); });
    Opened = nullptr;
    const py::object error = NewDeviceError(*fault);
    if (stopFault)
        error.attr("add_note")(FaultNote(*stopFault, "after the failed start"));
    Raise(error);
}

Device::~Device() {
    if (!started_)
        return;
    // Python is not to be left with an error here: each goes to the
    // interpreter's hook for errors nobody can catch.
    const auto warn = [](const char* text) {
        if (PyErr_WarnEx(PyExc_ResourceWarning, text, 1) != 0)
            PyErr_WriteUnraisable(nullptr);
    };
    // The library takes its calls from one thread: dropped on another, the
    // device is left as it is rather than called from there.
    Opened = nullptr;
    if (std::this_thread::get_id() != thread_) {
        warn("tarvikd.Device dropped while open, on another thread than the one that opened it; "
             "the library takes its calls from that thread only, so the device is not stopped "
             "(use with, or close())");
        return;
    }
    warn("tarvikd.Device dropped while open; stopping it (use with, or close())");
    try {
        const auto fault = Call(Function::StopDevice, [] { StopDevice(); });
        if (!fault)
            return;
        try {
            const py::object error = NewDeviceError(*fault);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        } catch (py::error_already_set& e) {
            e.restore();
        }
        PyErr_WriteUnraisable(nullptr);
    } catch (...) {
        // Out of memory while describing the fault: nothing may leave a
        // destructor, and there is nothing left to say it with.
    }
}

void Device::RequireUsable() const {
    if (!started_)
        throw py::value_error("the device is closed");
    if (std::this_thread::get_id() != thread_)
        throw std::runtime_error("a tarvikd.Device is used only from the thread that opened it: "
                                 "the library takes all its calls from one thread");
    if (busy_)
        throw std::runtime_error("the device is busy with another call; a signal handler "
                                 "cannot use it during a read");
}

std::optional<Fault> Device::Stop() {
    RequireUsable();
    auto fault = Call(Function::StopDevice, [] { StopDevice(); });
    if (!fault) {
        started_ = false;
        Opened = nullptr;
    }
    return fault;
}

void Device::Close() {
    if (!started_)
        return;
    if (const auto fault = Stop())
        Raise(NewDeviceError(*fault));
}

void Device::Exit(const py::handle& exception) {
    if (exception.is_none()) {
        Close();
        return;
    }
    if (!started_)
        return;
    // The block's own exception goes on, telling of this one.
    if (const auto fault = Stop())
        exception.attr("add_note")(
            FaultNote(*fault, "on leaving the with block; the device is still started"));
}

void Device::SetGain(const py::handle& channel, const py::handle& gain) {
    RequireUsable();
    const long long ch = IntegerArgument(channel);
    const long long g = IntegerArgument(gain);
    if (ch < 1 || ch > tarvikd::Channels)
        throw py::value_error("channel must be 1, 2, 3 or 4, not " + std::to_string(ch));
    const int item = GainItem(g);
    if (item < 0)
        throw py::value_error("gain must be 1, 2, 5 or 10, not " + std::to_string(g));
    int& chosen = gainItems_[static_cast<std::size_t>(ch - 1)];
    if (chosen == item)
        return;
    chosen = item;
    if (const auto fault =
            Call(Function::SetGain, [&] { SelectGain(static_cast<int32_t>(ch), item); }))
        Raise(NewDeviceError(*fault));
}

py::tuple Device::Gains() const {
    py::tuple gains(tarvikd::Channels);
    for (std::size_t c = 0; c < gainItems_.size(); ++c)
        gains[c] = GainSteps[static_cast<std::size_t>(gainItems_[c])];
    return gains;
}

void Device::SetLed(const py::handle& on) {
    RequireUsable();
    if (!PyBool_Check(on.ptr()))
        throw py::type_error("led takes a bool (True or False), not " + PythonTypeName(on));
    const bool ticked = on.ptr() == Py_True;
    if (ticked == led_)
        return;
    led_ = ticked;
    if (const auto fault =
            Call(ticked ? Function::LEDon : Function::LEDoff, [&] { SwitchRecordLed(ticked); }))
        Raise(NewDeviceError(*fault));
}

py::ssize_t Device::CheckedCount(const py::handle& count, long long min) const {
    RequireUsable();
    const long long n = IntegerArgument(count);
    if (n < min)
        throw py::value_error("the count must be " + std::to_string(min) + " or more, not " +
                              std::to_string(n));
    if (n > PY_SSIZE_T_MAX / ValuesPerLine)
        throw py::value_error("the count " + std::to_string(n) + " is too large for an array");
    return static_cast<py::ssize_t>(n);
}

py::array_t<int32_t> Device::Read(const py::handle& count) {
    const py::ssize_t n = CheckedCount(count, 0);
    py::array_t<int32_t> samples = Rows(n);
    ReadEnd end;
    {
        const BusyScope busy(busy_);
        end = ReadRows(samples.mutable_data(), static_cast<std::size_t>(n));
    }
    if (end.interrupted)
        throw py::error_already_set();
    if (end.fault) {
        // The rows read are kept, in an array of their own size.
        const auto rows = static_cast<py::ssize_t>(end.rows);
        py::array_t<int32_t> kept = Rows(rows);
        std::memcpy(kept.mutable_data(), samples.data(),
                    sizeof(int32_t) * ValuesPerLine * end.rows);
        Raise(NewDeviceError(*end.fault, kept));
    }
    return samples;
}
