#include "DeviceError.h"

namespace {

// The library promises UTF-8; a stray byte is shown, not turned into a second error.
py::str Text(const std::string& text) {
    PyObject* str =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (str == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
}

} // namespace

py::object NewDeviceError(const Fault& fault, const py::object& samples) {
    // The class is the package's own Python class (tarvikd/__init__.py),
    // imported by the time any device call can fail.
    const py::object type = py::module_::import("tarvikd").attr("DeviceError");
    return type(Text(fault.message), fault.function, Text(fault.typeName), samples);
}

py::str FaultNote(const Fault& fault, const std::string& when) {
    return Text("tarvikd.DeviceError from " + fault.function + " (" + fault.typeName + ") " + when +
                ": " + fault.message);
}

void Raise(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}
