#pragma once

#include "Fault.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

// A DeviceError for the fault, carrying the samples read before it (or None).
py::object NewDeviceError(const Fault& fault, const py::object& samples = py::none());

// A note (PEP 678) for another exception, telling of this fault: raised by
// its function, then the circumstance, e.g. "on leaving the with block".
py::str FaultNote(const Fault& fault, const std::string& when);

// Raises the error in Python and unwinds to pybind11, which passes it on.
[[noreturn]] void Raise(const py::object& error);
