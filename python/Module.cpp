// The Python module tarvikd._tarvikd: the device, through the same device
// actions as the window and tarvikd-read. tarvikd/__init__.py re-exports it.
#include "Device.h"
#include "ReadSamples.h"
#include "TimeStamps.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

// Each docstring opens with its signature in the form CPython reads for
// built-in functions (up to "--"), so help() and inspect.signature() show
// Python's parameters rather than pybind11's C++ types.
namespace doc {

// Opens with prose, not a signature: the constructor's own signature stands on __init__ (Init).
constexpr const char* Device = R"(A session with the Tarvik data-acquisition device.

Device() starts the device (StartDevice); close() stops it (StopDevice), and
so does leaving a with block, once, also on an exception:

    with tarvikd.Device() as dev:
        dev.set_gain(1, 10)
        dev.led = True
        samples = dev.read(1000)

The library drives one device per process: while a Device is open, opening
another raises RuntimeError. A closed Device raises ValueError when used.
All its calls come from the thread that opened it (RuntimeError otherwise),
as the library takes them.

A fault the library raises becomes tarvikd.DeviceError. Bad arguments raise
ValueError or TypeError before the library is called.

A Device dropped while open is stopped then, with a ResourceWarning; dropped
on another thread than its own, it is only warned of, since the library
takes its calls from one thread.
)";

constexpr const char* Init = R"(__init__(self)
--

Starts the device (StartDevice).

Raises RuntimeError while another Device of this process is open, and
DeviceError when StartDevice raises; StopDevice is then called once, as after
the demo window's failed start, and a fault of it is noted on the error.
)";

constexpr const char* Enter = R"(__enter__(self)
--

Returns the device itself; ValueError if it is closed.
)";

// The slash marks the three arguments positional only, as the binding names none of them with
// py::arg.
constexpr const char* Exit = R"(__exit__(self, exc_type, exc, tb, /)
--

Stops the device (close()). If the block raised, a fault of StopDevice is
added to the block's exception as a note (PEP 678) and the block's exception
goes on; if it raised nothing, the fault is raised as DeviceError. Either
way the device then counts as still started, and close() may try again.
)";

constexpr const char* Close = R"(close(self)
--

Stops the device (StopDevice). Does nothing when it is already closed.

Raises DeviceError when StopDevice raises; the device then stays open, and
close() may be called again.
)";

// No signature here, nor on Gains and Led: these are properties, read without a call.
constexpr const char* Closed = "True once the device is stopped.";

// The parameter names in this first line must match the py::arg names of the binding. help() shows
// these, while a keyword call goes by the others.
constexpr const char* SetGain = R"(set_gain(self, channel, gain)
--

Chooses a channel's amplifier gain, as the demo window's gain groups do.

channel is 1, 2, 3 or 4 and gain is 1, 2, 5 or 10; other values raise
ValueError before the library is called. SetGain is called only when the
choice changes: every channel starts at gain 1, and choosing the gain a
channel already has calls nothing. After a DeviceError the new gain counts
as chosen, as the window's group keeps showing it.
)";

constexpr const char* Gains =
    "The gain chosen for channels 1 to 4, as a tuple; (1, 1, 1, 1) at start.";

constexpr const char* Led = R"(The record LED's switch: False at start.

Setting it to True calls LEDon, to False LEDoff, once per change; setting
the value it already has calls nothing. It takes a bool only (TypeError
otherwise). After a DeviceError the new value stands, as the window's check
box keeps it.
)";

// The default of 20 is plain text here; the one that takes effect is SamplesPerRead in the
// binding. Change both together.
constexpr const char* Read = R"(read(self, count=20)
--

Reads count consecutive samples (ReadData), by default 20, one press of the
demo window's Read Data.

Returns a numpy.ndarray of int32, shape (count, 6): one row per sample, its
entries 0 to 5 as the window lists them,

    0 time stamp, low word     2 channel 1     4 channel 3
    1 time stamp, high word    3 channel 2     5 channel 4

(tarvikd.time_stamps() joins the two words). A negative count raises
ValueError. A fault raises DeviceError, whose samples hold the rows read
before it.

Other Python threads run during the read. Ctrl+C ends it within a few tens
of milliseconds with KeyboardInterrupt; the rows read are then dropped.
)";

constexpr const char* Module = R"(The Tarvik device's driver library, libtarvikd.so.1, from Python.

Import tarvikd rather than this module.
)";

} // namespace doc

PYBIND11_MODULE(_tarvikd, m) {
    // Arrays come from NumPy; said at import rather than at the first read.
    py::module_::import("numpy");

    // The setting lasts as long as this object, so it comes before the first def and stays in
    // scope to the end of the module's setup. Without it pybind11 would put its own signature line
    // ahead of each docstring, and CPython would no longer find the form it parses.
    py::options options;
    options.disable_function_signatures();
    m.doc() = doc::Module;

    // The Python object owns its Device through pybind11's default holder, a std::unique_ptr, so
    // ~Device runs when the last reference to the object goes. Device can be neither copied nor
    // moved; py::init builds it in place on the heap.
    py::class_<Device>(m, "Device", doc::Device)
        .def(py::init<>(), doc::Init)
        .def(
            "__enter__",
            [](py::object self) {
                // The cast gives a reference to the Device inside self, not a copy.
                // py::value_error reaches Python as ValueError.
                if (self.cast<Device&>().Closed())
                    throw py::value_error("the device is closed");
                // The same Python object goes back, so the name after "as" is the Device that
                // __exit__ will stop.
                return self;
            },
            doc::Enter)
        .def(
            "__exit__",
            [](Device& device, const py::object&, const py::object& exception, const py::object&) {
                // The lambda returns nothing, which Python sees as None, a false value: an
                // exception of the block is never swallowed. The exception's type and traceback
                // are not passed on, as the exception object carries both.
                device.Exit(exception);
            },
            doc::Exit)
        .def("close", &Device::Close, doc::Close)
        .def_property_readonly("closed", &Device::Closed, doc::Closed)
        .def("set_gain", &Device::SetGain, py::arg("channel"), py::arg("gain"), doc::SetGain)
        .def_property_readonly("gains", &Device::Gains, doc::Gains)
        .def_property("led", &Device::Led, &Device::SetLed, doc::Led)
        .def("read", &Device::Read, py::arg("count") = SamplesPerRead, doc::Read)
        // For stream() (tarvikd/__init__.py): its block checked at the call,
        // as read() checks its count.
        .def("_block", [](const Device& device, const py::handle& block) {
            // The least block is 1, so 0 is refused here, though read() takes a count of 0. The
            // checked number is returned for the caller to use.
            return device.CheckedCount(block, 1);
        });

    // For time_stamps() (tarvikd/__init__.py), which checks the rows' shape.
    m.def("_time_stamps", [](const py::array_t<int32_t, py::array::c_style>& rows) {
        // The c_style flag has NumPy hand over one contiguous run, copying the caller's array if
        // it is laid out otherwise, so a plain pointer can walk it. As forcecast is not given, an
        // int16 array is converted but an int64 array is refused with TypeError. The rows must be
        // ValuesPerLine wide, since the loop steps by that width.
        const py::ssize_t n = rows.shape(0);
        py::array_t<uint64_t> stamps(n);
        const int32_t* row = rows.data();
        uint64_t* out = stamps.mutable_data();
        // A stamp needs just the first two entries of its row, low word then high word. With six
        // values to a row, i = 2 reads elements 12 and 13. No rows give an empty array.
        for (py::ssize_t i = 0; i < n; ++i, row += ValuesPerLine)
            out[i] = TimeStamp(row[0], row[1]);
        return stamps;
    });
}
